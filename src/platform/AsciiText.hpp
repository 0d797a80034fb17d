// ASCII rules for text whose syntax is plain ASCII: HTTP headers, cookies,
// addresses and the names in profile files. Only the letters A to Z fold and
// only the digits 0 to 9 count; no locale and no code page take part, so the
// bytes of double-byte characters are left as they are (callers that must
// not fold a trail byte skip it themselves).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// `c` with 'A' to 'Z' turned into 'a' to 'z'; every other byte kept. Never fails.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// True for the bytes '0' to '9' only. Never fails.
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

/// `text` with AsciiLower applied to each byte. Fails only with std::bad_alloc.
std::string AsciiLower(std::string_view text);

/// True when `a` and `b` have the same length and the same bytes once ASCII
/// letters are folded. Never fails.
bool EqualsNoCase(std::string_view a, std::string_view b);

/// The value of `digits`, one or more bytes '0' to '9' and nothing else (no
/// sign, no blanks), held at `ceiling` when it is larger; a number of any
/// length is read without overflow. Returns nothing for empty text or any
/// other byte. Never fails.
std::optional<std::uint64_t> SaturatingDecimal(std::string_view digits, std::uint64_t ceiling);

}  // namespace platform
