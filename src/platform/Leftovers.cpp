#include "platform/Leftovers.hpp"

#include "platform/AsciiText.hpp"

namespace platform {

std::string WriterMark(std::uint64_t process, unsigned n) {
  return std::to_string(process) + "-" + std::to_string(n);
}

std::uint64_t WriterInMark(std::string_view mark, std::uint64_t largest) {
  const std::size_t dash = mark.find('-');
  if (dash == std::string_view::npos || !SaturatingDecimal(mark.substr(dash + 1), 0)) return 0;
  // Held one above the largest, so that a larger number reads as no writer.
  const std::optional<std::uint64_t> process = SaturatingDecimal(mark.substr(0, dash), largest + 1);
  return process && *process <= largest ? *process : 0;
}

}  // namespace platform
