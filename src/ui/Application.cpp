#include "ui/Application.hpp"

#include <exception>

#include "platform/CodePage.hpp"

namespace ui {

std::string TitleFromExecutable(std::string_view executable_path) {
  std::string_view name =
      platform::FileNamePart(executable_path, "/\\", platform::SystemCodePage());
  name = name.substr(0, name.find('.'));
  if (name.empty()) return {};
  return LowerCaseAfterFirst(name);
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
