// The runner's users file: any bytes give users or a clear error, and every
// user read has the fields a login relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "program/users_file.hpp"

using namespace tovask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto users = parse_users_file(text);
  if (!users) {
    if (users.error().text().empty()) std::abort();
    return 0;
  }
  for (const auto& row : *users) {
    // One line is one user: no field may carry a line break or a tab.
    for (const std::string* field : {&row.username, &row.password, &row.folder}) {
      if (field->find_first_of("\t\n") != std::string::npos) std::abort();
    }
  }
  return 0;
}
