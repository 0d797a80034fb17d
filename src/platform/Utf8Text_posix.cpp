#include <glib.h>

#include "platform/Utf8Text.hpp"

namespace platform {

// GLib carries the Unicode tables of the desktop, so the title is lowered
// exactly as the toolkit would lower any text it shows.
bool IsUtf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

std::string Utf8LowerCase(std::string_view text) {
  gchar* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string result(lowered);
  g_free(lowered);
  return result;
}

}  // namespace platform
