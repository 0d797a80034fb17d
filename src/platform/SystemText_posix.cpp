// The system's code page on Linux is the character set of the LC_CTYPE
// locale (nl_langinfo(CODESET)), read at each call since the process may
// change its locale; iconv, part of the C library, converts from it.
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

#include "platform/SystemText.hpp"

namespace platform {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The C locale's character set: Linux file names in it are UTF-8 by
// convention, and ASCII is a part of UTF-8.
bool IsPlainAscii(const char* charset) {
  return std::strcmp(charset, "ANSI_X3.4-1968") == 0 || std::strcmp(charset, "ASCII") == 0;
}

}  // namespace

std::string Utf8FromSystemText(std::string_view text) {
  const char* charset = ::nl_langinfo(CODESET);
  if (IsPlainAscii(charset)) charset = "UTF-8";
  const iconv_t converter = ::iconv_open("UTF-8", charset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);

  std::string utf8;
  // A character of any code page takes at most 4 bytes in UTF-8.
  std::string out(text.size() * 4 + 4, '\0');
  char* in_at = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  while (in_left > 0) {
    char* out_at = out.data();
    std::size_t out_left = out.size();
    const std::size_t result = ::iconv(converter, &in_at, &in_left, &out_at, &out_left);
    utf8.append(out.data(), out.size() - out_left);
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // EILSEQ or EINVAL: a byte that begins no character here, or a
      // character cut off at the end; it is shown as such and passed over.
      utf8 += kReplacement;
      ++in_at;
      --in_left;
    }
  }
  ::iconv_close(converter);
  return utf8;
}

}  // namespace platform
