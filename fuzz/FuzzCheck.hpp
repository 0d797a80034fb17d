// What the fuzz targets share: a check that ends the run as a finding, so
// that libFuzzer keeps the input that broke a property, and the blank rules
// that the properties are stated in.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

/// Prints `what` with the place it was found and aborts: libFuzzer then
/// saves the input as a crash file and reports it.
[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "property broken at %s:%d: %s\n", file, line, what);
  std::abort();
}

/// Bytes of `text` as C escapes, for the messages of a finding.
inline std::string Escaped(std::string_view text) {
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      shown += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    }
  }
  return shown;
}

}  // namespace fuzz

/// A property of the code under test: its failure is a finding.
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::Fail(#condition, __FILE__, __LINE__))
