#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "app/app_state.hpp"

// The window's drawing: plain functions over AppState, called every frame.
namespace tovask::ui {

// Values derived from the edited settings on every frame, never stored.
struct FrameValues {
  float width = 0;             // W: points available to the window's root area
  std::string access_address;  // "ftp://{host}:{port}"
  std::size_t active_users = 0;
  std::string root_text;  // root_dir trimmed
};
FrameValues frame_values(const AppState& app, float width);

// Last component of the root text read as a Windows path; the whole text when
// it has no final name.
std::string root_folder_name(std::string_view root_text);

void draw_main_window(AppState& app);
void settings_panel(AppState& app);
void users_panel(AppState& app);
void control_panel(AppState& app);
void activity_panel(AppState& app, const std::string& access_address, std::size_t active_users,
                    const std::string& root_text);
// The connected sessions and their running transfers, from this frame's view.
void sessions_panel(AppState& app);
void tovask_footer_link();

}  // namespace tovask::ui
