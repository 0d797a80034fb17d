/*
 * Asks standard output itself: isatty for a terminal, the TIOCGWINSZ ioctl for its width, 80 when
 * unknown or zero.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "release/Terminal.hpp"

namespace release {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

int StandardOutputColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace release
