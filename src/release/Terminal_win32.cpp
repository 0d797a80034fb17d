#include <windows.h>

#include "release/Terminal.hpp"

namespace release {

namespace {

HANDLE StandardOutput() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

}  // namespace

// Only a console has a console mode: a file or a pipe refuses the call.
bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  const HANDLE output = StandardOutput();
  return output != nullptr && output != INVALID_HANDLE_VALUE &&
         ::GetConsoleMode(output, &mode) != 0;
}

// The visible window of the console, not its buffer, which is usually far
// wider or longer than what shows.
int StandardOutputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(StandardOutput(), &info) != 0) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

}  // namespace release
