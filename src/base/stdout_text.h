// Text for whoever started the program from a terminal or through a pipe.
#pragma once

#include <string_view>

namespace dp {

// Writes `text` to standard output and flushes it. A Windows program of the
// GUI subsystem has no console of its own: it writes to the handle it was
// given (a pipe, a file) or else to its parent's console. False when there
// is nowhere to write.
bool writeStdout(std::string_view text);

}  // namespace dp
