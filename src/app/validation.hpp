#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "activity/channel.hpp"
#include "base/config.hpp"
#include "base/error.hpp"
#include "platform/paths.hpp"

namespace tovask {

// Parses an unsigned 16-bit decimal with an optional leading "+"; the error is
// the cause text ("cannot parse integer from empty string", ...).
Result<std::uint16_t> parse_port(std::string_view text);

// Reads the working directory; replaceable so that relative roots can be tested.
using WorkingDirFn = std::function<Result<std::string>()>;
Result<std::string> current_working_dir();

Result<ValidatedConfig> validate_config(const ServerConfig& config,
                                        platform::PathStyle style = platform::native_path_style(),
                                        const WorkingDirFn& working_dir = current_working_dir);

// Creates the root and every user's folder, then reports them as activity lines.
Status prepare_folders(const ValidatedConfig& config, const ActivitySender& tx);

}  // namespace tovask
