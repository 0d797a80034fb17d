#include "platform/AsciiText.hpp"

#include <algorithm>

namespace platform {

std::string AsciiLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiLower(c);
  return result;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

std::optional<std::uint64_t> SaturatingDecimal(std::string_view digits, std::uint64_t ceiling) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Compared before multiplying, so that no ceiling, however close to the
    // type's limit, can let the step overflow.
    value = digit > ceiling || value > (ceiling - digit) / 10 ? ceiling : value * 10 + digit;
  }
  return value;
}

}  // namespace platform
