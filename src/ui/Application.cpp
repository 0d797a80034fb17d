#include "ui/Application.hpp"

#include <exception>

#include "platform/CodePage.hpp"
#include "platform/Utf8Text.hpp"

namespace ui {

namespace {

// The bytes of the UTF-8 character that `lead` begins; only for text already
// known to be well-formed, where the lead byte alone tells.
std::size_t Utf8CharacterLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::string TitleFromExecutable(std::string_view executable_path) {
  std::string_view name =
      platform::FileNamePart(executable_path, "/\\", platform::SystemCodePage());
  name = name.substr(0, name.find('.'));
  if (name.empty()) return {};

  if (platform::IsUtf8(name)) {
    const std::size_t first_length = Utf8CharacterLength(static_cast<unsigned char>(name[0]));
    return std::string(name.substr(0, first_length)) +
           platform::Utf8LowerCase(name.substr(first_length));
  }
  std::string title(name);
  for (std::size_t i = 1; i < title.size(); ++i) {
    if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] + 0x20);
  }
  return title;
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (text.empty()) return text;
  // The last character's first byte decides: a multi-byte character begins
  // with a byte of 0x80 or above and so always sorts after ".".
  std::size_t last = text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  if (static_cast<unsigned char>(text[last]) > static_cast<unsigned char>('.')) text += '.';
  return text;
}

void RunHandler(TApplication& application, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    application.ShowErrorBox(ErrorBoxText(error.what()));
  } catch (...) {
    application.ShowErrorBox(ErrorBoxText("Unknown error"));
  }
}

}  // namespace ui
