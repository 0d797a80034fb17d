// Text rules of the system code page. Names, versions and profile files are
// bytes in the system's code page; they are never converted, only walked
// with the rules below, so that a byte that belongs to a double-byte
// character is never taken for a separator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/// The code pages whose rules differ for the updater.
enum class CodePage {
  /// Single-byte sets and UTF-8: every byte below 0x80 is a character of its own
  /// (a UTF-8 sequence never holds a byte below 0x80), so no byte is skipped.
  kSingleByte,
  /// Code page 936 (GBK and GB18030): a byte from 0x81 to 0xFE starts a
  /// double-byte character whose second byte may be 0x40 to 0xFE but 0x7F,
  /// the backslash 0x5C included. A lead byte followed by any other byte (a
  /// "/" or a ":", say) is a character of its own, and so is one at the end.
  kDoubleByte936,
};

/// The code page for a character-set name as the system reports it: "GBK",
/// "GB18030", "CP936" (any case, "GB2312" and "EUC-CN" too) give
/// kDoubleByte936; every other name gives kSingleByte. Never fails.
CodePage CodePageFromCharset(std::string_view charset);

/// The system's code page: the one it uses for the text of programs that do
/// not use Unicode, as it is set for this process now. Never fails; an
/// unknown one counts as single-byte.
CodePage SystemCodePage();

/// True when `byte` starts a double-byte character in `code_page`, given a
/// second byte after it.
bool IsLeadByte(CodePage code_page, unsigned char byte);

/// The number of bytes, 1 or 2, of the character that begins at `text[at]`
/// (`at` below the size): 2 for a lead byte followed by a byte that can be a
/// second byte, 1 otherwise. Every walk over a text goes by it.
std::size_t CharacterLength(std::string_view text, std::size_t at, CodePage code_page);

/// `text` with every backslash turned into '/', except a backslash that is
/// the second byte of a double-byte character. Other bytes are kept as they are.
std::string BackslashesToSlashes(std::string_view text, CodePage code_page);

/// The part of `text` after its last separator; `separators` lists the
/// separator bytes (all below 0x80). A separator byte that is the second
/// byte of a double-byte character does not count. Text without a separator
/// is its own file-name part.
std::string_view FileNamePart(std::string_view text, std::string_view separators,
                              CodePage code_page);

/// The part of `text` up to and with its last separator, as FileNamePart
/// tells it: what is left of `text` without its file-name part. Empty for
/// text without a separator.
std::string_view FolderPart(std::string_view text, std::string_view separators, CodePage code_page);

/// `text` with each byte from 'a' to 'z' turned into its capital, wherever
/// it stands (also as the second byte of a double-byte character); every
/// other byte kept. No locale rules apply.
std::string AsciiUpperCase(std::string_view text);

}  // namespace platform
