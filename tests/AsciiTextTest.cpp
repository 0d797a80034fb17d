// The ASCII text rules shared by the HTTP, cookie and profile-file parsers.
#include "platform/AsciiText.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using platform::EqualsNoCase;
using platform::SaturatingDecimal;

TEST(AsciiText, FoldsTheLettersAToZOnly) {
  // '@' and '[' border the capitals; 0xC1 and 0xE1 are the Latin-1 A-acute
  // pair and a GBK lead byte; 0x41 also stands as a GBK trail byte.
  EXPECT_EQ(platform::AsciiLower(std::string("@AZ[az`{\xC1\xE1\xB1\x41 Content-LENGTH")),
            "@az[az`{\xC1\xE1\xB1\x61 content-length");
  EXPECT_EQ(platform::AsciiLower(std::string()), "");
}

TEST(AsciiText, EqualsNoCase) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const std::array<Case, 8> cases{{
      {"Content-Length", "content-length", true},
      {"CHUNKED", "chunked", true},
      {"", "", true},
      {"http", "http:", false},
      {"a", "", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are no letters
      {"[", "{", false},
      {"\xC1", "\xE1", false},  // above ASCII nothing folds
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal);
  }
}

TEST(AsciiText, SaturatingDecimal) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::string_view digits;
    std::uint64_t ceiling;
    std::optional<std::uint64_t> value;
  };
  const std::array<Case, 13> cases{{
      {"0", 100, 0},
      {"007", 100, 7},
      {"100", 100, 100},
      {"101", 100, 100},
      {"99999999999999999999999999", 65535, 65535},
      {"18446744073709551615", kMax, kMax},
      {"18446744073709551616", kMax, kMax},
      {"99999999999999999999999999", kMax, kMax},
      {"5", 0, 0},
      {"", 100, std::nullopt},
      {"-1", 100, std::nullopt},
      {" 1", 100, std::nullopt},
      {"1x", 100, std::nullopt},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.digits) + " ceiling " + std::to_string(c.ceiling));
    EXPECT_EQ(SaturatingDecimal(c.digits, c.ceiling), c.value);
  }
}

}  // namespace
