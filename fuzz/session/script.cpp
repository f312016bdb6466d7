/*
 * Splits a control stream at its mark bytes into steps: the bytes between marks become Send steps,
 * and a known letter after a mark becomes its operation.
 */
#include "session/script.hpp"

#include <optional>

namespace tovask::fuzz {

namespace {

std::optional<Op> op_of(char letter) {
  switch (letter) {
    case 'a':
      return Op::First;
    case 'b':
      return Op::Second;
    case 'x':
      return Op::Cross;
    case 'k':
      return Op::CutOff;
    case 's':
      return Op::Stop;
    case 'z':
      return Op::StallShort;
    case 'Z':
      return Op::StallLong;
    case 'w':
      return Op::Wait;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<Step> read_script(std::string_view stream) {
  std::vector<Step> steps;
  std::size_t start = 0;
  while (start < stream.size()) {
    const std::size_t mark = stream.find(kOpMark, start);
    const std::size_t end = mark == std::string_view::npos ? stream.size() : mark;
    // The step views the caller's buffer, which must outlive it. Adjacent operations leave no
    // empty Send between them.
    if (end > start) steps.push_back({Op::Send, stream.substr(start, end - start)});
    // A mark at the very end has no letter and is dropped.
    if (mark == std::string_view::npos || mark + 1 >= stream.size()) break;
    if (auto op = op_of(stream[mark + 1])) steps.push_back({*op, {}});
    start = mark + 2;
  }
  return steps;
}

}  // namespace tovask::fuzz
