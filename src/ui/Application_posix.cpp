// LowerCaseAfterFirst: a name that is valid UTF-8 is lowered by glib's
// g_utf8_strdown; any other name in its ASCII letters only.
#include <glib.h>

#include "ui/Application.hpp"

namespace ui {

// File names on Linux are UTF-8 by convention, so a name that is valid UTF-8
// is lowered as Unicode text; any other name is raw bytes, of which only the
// ASCII letters have a case that can be known.
std::string LowerCaseAfterFirst(std::string_view name) {
  if (name.empty()) return {};
  if (g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    const char* rest = g_utf8_next_char(name.data());
    const auto first_length = static_cast<std::size_t>(rest - name.data());
    gchar* lowered = g_utf8_strdown(rest, static_cast<gssize>(name.size() - first_length));
    std::string title = std::string(name.substr(0, first_length)) + lowered;
    g_free(lowered);
    return title;
  }
  std::string title(name);
  for (std::size_t i = 1; i < title.size(); ++i) {
    if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] + 0x20);
  }
  return title;
}

}  // namespace ui
