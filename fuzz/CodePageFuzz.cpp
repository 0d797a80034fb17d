// The code-page rules on any bytes: names and versions from the manifest are
// walked with them, never converted.
//
// Input: the first byte's bit 0 picks the code page (936 or single-byte);
// the rest is the text.
//
// Properties:
// - characters are walked by the rule of CodePage.hpp: a lead byte and a
//   second byte (0x40 to 0xFE but 0x7F) form one, every other byte is one;
// - BackslashesToSlashes keeps the length and changes only backslashes into
//   "/"; each one left is the second byte of a double-byte character;
// - the file-name part is a suffix of the text that holds no "/" or ":",
//   and it is the same part, by length, before and after the backslashes are
//   turned (the turn keeps every character's start);
// - AsciiUpperCase keeps the length, leaves no "a" to "z", changes nothing
//   else and gives the same text when applied twice;
// - a lead byte is one from 0x81 to 0xFE under 936, none under a single-byte
//   code page;
// - CodePageFromCharset does not depend on the case of the name.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.hpp"
#include "platform/CodePage.hpp"

namespace {

using platform::CodePage;

// The indexes at which characters begin under code page 936's rule: a byte
// from 0x81 to 0xFE and a second byte from 0x40 to 0xFE but 0x7F form one
// character; every other byte is one.
std::vector<bool> CharacterStarts(std::string_view text, CodePage code_page) {
  std::vector<bool> starts(text.size(), false);
  for (std::size_t i = 0; i < text.size(); ++i) {
    starts[i] = true;
    if (code_page != CodePage::kDoubleByte936 || i + 1 == text.size()) continue;
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (lead >= 0x81 && lead <= 0xFE && second >= 0x40 && second <= 0xFE && second != 0x7F) ++i;
  }
  return starts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const CodePage code_page = (data[0] & 1) != 0 ? CodePage::kDoubleByte936 : CodePage::kSingleByte;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(platform::IsLeadByte(code_page, byte) ==
               (code_page == CodePage::kDoubleByte936 && byte >= 0x81 && byte <= 0xFE));
  }

  const std::string slashed = platform::BackslashesToSlashes(text, code_page);
  FUZZ_CHECK(slashed.size() == text.size());
  const std::vector<bool> starts = CharacterStarts(text, code_page);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (slashed[i] != text[i]) FUZZ_CHECK(text[i] == '\\' && slashed[i] == '/');
    // Only the second byte of a character stays a backslash.
    if (slashed[i] == '\\') FUZZ_CHECK(!starts[i]);
    if (starts[i]) {
      const std::size_t length = i + 1 < text.size() && !starts[i + 1] ? 2 : 1;
      FUZZ_CHECK(platform::CharacterLength(text, i, code_page) == length);
    }
  }

  const std::string_view part = platform::FileNamePart(text, "\\/:", code_page);
  FUZZ_CHECK(std::string_view(text).ends_with(part));
  FUZZ_CHECK(part.find_first_of("/:") == std::string_view::npos);
  FUZZ_CHECK(platform::FileNamePart(slashed, "/:", code_page).size() == part.size());

  const std::string upper = platform::AsciiUpperCase(text);
  FUZZ_CHECK(upper.size() == text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    FUZZ_CHECK(!(upper[i] >= 'a' && upper[i] <= 'z'));
    if (upper[i] != text[i])
      FUZZ_CHECK(text[i] >= 'a' && text[i] <= 'z' && upper[i] == text[i] - 0x20);
  }
  FUZZ_CHECK(platform::AsciiUpperCase(upper) == upper);

  FUZZ_CHECK(platform::CodePageFromCharset(text) == platform::CodePageFromCharset(upper));
  return 0;
}
