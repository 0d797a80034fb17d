/*
 * Finds backslashes and separators in system code-page text only at the byte where a character
 * begins, never inside a double-byte character. CharacterLength sets each step of that walk from
 * IsLeadByte and the second-byte range. ForEachCharacterStart drives BackslashesToSlashes and
 * FileNamePart, and FolderPart is what FileNamePart leaves. CodePageFromCharset upper-cases a
 * charset name and looks it up among the code-page 936 names.
 */
#include "platform/CodePage.hpp"

#include <algorithm>
#include <array>

namespace platform {

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// Calls `visit(index)` for every byte that begins a character, so that the
// trail byte of a double-byte character is never seen as a character itself.
template <typename Visit>
void ForEachCharacterStart(std::string_view text, CodePage code_page, Visit visit) {
  // In kDoubleByte936, "\x81\x5C/" is visited at 0 and 2 only, so the 0x5C there is never seen as
  // a backslash.
  for (std::size_t i = 0; i < text.size(); i += CharacterLength(text, i, code_page)) visit(i);
}

// No separator (0x2F "/", 0x3A ":") is among these, so none is ever taken
// for the second half of a character.
bool IsSecondByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

}  // namespace

CodePage CodePageFromCharset(std::string_view charset) {
  std::string name(charset);
  // The name list holds only capitals, so "gbk" matches once upper-cased.
  std::transform(name.begin(), name.end(), name.begin(), AsciiUpper);
  static constexpr std::array<std::string_view, 6> kDoubleByte936Names = {
      "GBK", "GB18030", "CP936", "GB2312", "EUC-CN", "WINDOWS-936"};
  return std::find(kDoubleByte936Names.begin(), kDoubleByte936Names.end(), name) !=
                 kDoubleByte936Names.end()
             ? CodePage::kDoubleByte936
             : CodePage::kSingleByte;
}

bool IsLeadByte(CodePage code_page, unsigned char byte) {
  return code_page == CodePage::kDoubleByte936 && byte >= 0x81 && byte <= 0xFE;
}

std::size_t CharacterLength(std::string_view text, std::size_t at, CodePage code_page) {
  // A lead byte in the last position has no second byte and counts as one character.
  const bool pair = at + 1 < text.size() &&
                    IsLeadByte(code_page, static_cast<unsigned char>(text[at])) &&
                    IsSecondByte(static_cast<unsigned char>(text[at + 1]));
  return pair ? 2 : 1;
}

std::string BackslashesToSlashes(std::string_view text, CodePage code_page) {
  std::string result(text);
  ForEachCharacterStart(text, code_page, [&](std::size_t i) {
    if (result[i] == '\\') result[i] = '/';
  });
  return result;
}

std::string_view FileNamePart(std::string_view text, std::string_view separators,
                              CodePage code_page) {
  std::size_t start = 0;
  ForEachCharacterStart(text, code_page, [&](std::size_t i) {
    // Each separator seen moves `start` past it, so it ends after the last one: "a/b:c" with "/:"
    // gives 4, "c"; none leaves 0.
    if (separators.find(text[i]) != std::string_view::npos) start = i + 1;
  });
  return text.substr(start);
}

std::string_view FolderPart(std::string_view text, std::string_view separators,
                            CodePage code_page) {
  // "a/b" has file-name part "b" (size 1), so this returns "a/".
  return text.substr(0, text.size() - FileNamePart(text, separators, code_page).size());
}

std::string AsciiUpperCase(std::string_view text) {
  std::string result(text);
  // Changes second bytes too, since it does not walk by characters.
  std::transform(result.begin(), result.end(), result.begin(), AsciiUpper);
  return result;
}

}  // namespace platform
