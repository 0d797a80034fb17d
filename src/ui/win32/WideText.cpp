#include "ui/win32/WideText.hpp"

#include <windows.h>

namespace ui::win32 {

namespace {

std::wstring Convert(UINT code_page, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), length);
  return wide;
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when there is none there: no overlong forms, no surrogates, nothing past
// U+10FFFF. The strictness matters, since a double-byte ANSI character can
// look like the start of a UTF-8 sequence.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::wstring WideText(std::string_view text) {
  std::wstring wide;
  std::size_t run_start = 0;
  bool run_is_utf8 = true;
  std::size_t at = 0;
  const auto flush = [&](std::size_t end) {
    wide += Convert(run_is_utf8 ? CP_UTF8 : CP_ACP, text.substr(run_start, end - run_start));
    run_start = end;
  };
  while (at < text.size()) {
    std::size_t length = Utf8SequenceLength(text.substr(at));
    const bool is_utf8 = length > 0;
    if (!is_utf8) {
      const bool lead = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(text[at])) != 0;
      length = lead && at + 1 < text.size() ? 2 : 1;
    }
    // ASCII reads the same both ways and so never splits a run.
    const bool ascii = static_cast<unsigned char>(text[at]) < 0x80;
    if (!ascii && is_utf8 != run_is_utf8) {
      flush(at);
      run_is_utf8 = is_utf8;
    }
    at += length;
  }
  flush(text.size());
  return wide;
}

std::wstring WideFromAnsi(std::string_view text) { return Convert(CP_ACP, text); }

std::wstring WideFromUtf8(std::string_view text) { return Convert(CP_UTF8, text); }

}  // namespace ui::win32
