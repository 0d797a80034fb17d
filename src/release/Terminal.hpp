// What the tool needs to know of the terminal it writes to.
#pragma once

namespace release {

/// True when standard output is a terminal, not a file or a pipe. Never fails.
bool StandardOutputIsTerminal();

/// The width of the terminal on standard output, in columns; 80 when it
/// cannot be told. Never fails.
int StandardOutputColumns();

}  // namespace release
