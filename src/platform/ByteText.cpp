/*
 * Converts bytes to and from lowercase hex and standard padded base64. Encoding never refuses
 * input; decoding returns nothing for text of the wrong length or with any other byte, and base64
 * decoding also refuses misplaced padding or non-zero leftover bits, so each byte string has one
 * accepted spelling.
 */
#include "platform/ByteText.hpp"

#include <cstring>

namespace platform {

namespace {

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  // strchr would match the terminating NUL and give 64, so NUL is refused before the search.
  const char* at = c == '\0' ? nullptr : std::strchr(kBase64Digits, c);
  return at ? static_cast<int>(at - kBase64Digits) : -1;
}

// Right only for '0' to '9' and 'a' to 'f', which IsLowerHex checks before any call: 'c' gives 12.
int HexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

}  // namespace

std::string HexText(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

bool IsLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<std::string> BytesFromLowerHex(std::string_view text) {
  if (text.size() % 2 != 0 || !IsLowerHex(text)) return {};
  std::string bytes(text.size() / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(HexValue(text[2 * i]) * 16 + HexValue(text[2 * i + 1]));
  }
  return bytes;
}

std::string Base64(std::string_view bytes) {
  std::string text;
  // Four digits for each started group of three bytes: 64 bytes give 22 groups, 88 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<std::uint8_t>(bytes[i + 2]);
    text += kBase64Digits[(group >> 18) & 63];
    text += kBase64Digits[(group >> 12) & 63];
    // A short last group pads with '=': one byte left gives two digits and "==", two bytes give
    // three digits and "=".
    text += left > 1 ? kBase64Digits[(group >> 6) & 63] : '=';
    text += left > 2 ? kBase64Digits[group & 63] : '=';
  }
  return text;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return {};
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // '=' counts as padding only at the end of the last group, one or two of them; any other '='
    // (as in "ab=c") gets -1 from Base64Value and refuses the text.
    const int padding =
        last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    std::uint32_t group = 0;
    for (int j = 0; j < 4; ++j) {
      const int value = j >= 4 - padding ? 0 : Base64Value(text[i + j]);
      if (value < 0) return {};
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    // Canonical only: the bits that padding leaves over are zero.
    if ((padding == 1 && (group & 0xff) != 0) || (padding == 2 && (group & 0xffff) != 0)) return {};
    bytes += static_cast<char>(group >> 16);
    if (padding < 2) bytes += static_cast<char>(group >> 8 & 0xff);
    if (padding < 1) bytes += static_cast<char>(group & 0xff);
  }
  return bytes;
}

}  // namespace platform
