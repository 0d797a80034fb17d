// LowerCaseAfterFirst: CharLowerBuffA, the system's lowering by the rules of
// the ANSI code page, after the first character as CharNextA finds it.
#include <windows.h>

#include "ui/Application.hpp"

namespace ui {

// The name is in the ANSI code page, as GetModuleFileNameA gave it: the
// system's own lowering knows which bytes form one character there (under
// code page 936 a double-byte character is passed over whole), and
// CharNextA steps over a first character of two bytes.
std::string LowerCaseAfterFirst(std::string_view name) {
  std::string title(name);
  if (title.empty()) return title;
  const char* rest = ::CharNextA(title.c_str());
  const auto first_length = static_cast<std::size_t>(rest - title.c_str());
  if (first_length < title.size()) {
    ::CharLowerBuffA(title.data() + first_length, static_cast<DWORD>(title.size() - first_length));
  }
  return title;
}

}  // namespace ui
