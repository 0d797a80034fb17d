// Bytes written as text: each reader takes its one spelling and nothing
// else, and gives back the bytes its writer spelled.
#include "platform/ByteText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lengths 0 to 4 reach each Base64 padding case, and the last entry holds a zero byte and a byte
// above 0x7F.
const std::vector<std::string> kBytes = {"",    "a",    "ab",
                                         "abc", "abcd", std::string("\0\xff\x10", 3)};

TEST(ByteTextBase64, RoundTripsAndTakesOnlyTheCanonicalSpelling) {
  for (const std::string& bytes : kBytes) {
    EXPECT_EQ(platform::DecodeBase64(platform::Base64(bytes)), bytes);
  }
  EXPECT_EQ(platform::Base64("ab"), "YWI=");
  // Each refused text breaks one rule: missing padding, unused bits set, padding in the middle, a
  // blank or line end, padding alone, data after padding, or a byte outside the alphabet.
  for (const char* text :
       {"YWI", "YWJ=", "YQ=A", "Y WI=", "YWI=\r\n", "====", "YQ==YQ==", "YW!="}) {
    EXPECT_FALSE(platform::DecodeBase64(text)) << text;
  }
}

TEST(ByteTextHex, RoundTripsAndTakesOnlyLowercaseDigits) {
  for (const std::string& bytes : kBytes) {
    const std::string text =
        platform::HexText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(platform::BytesFromLowerHex(text), bytes) << text;
  }
  EXPECT_EQ(platform::BytesFromLowerHex("00ff10"), std::string("\0\xff\x10", 3));
  // Refused: odd length, capitals, a non-digit, blanks and a sign.
  for (const char* text : {"0", "0F", "0g", " 00", "00 ", "+1"}) {
    EXPECT_FALSE(platform::BytesFromLowerHex(text)) << text;
  }
}

}  // namespace
