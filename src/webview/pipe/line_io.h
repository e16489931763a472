#pragma once
// What the pipe hosts need of each desktop: the process's standard input and
// output, and threads nobody joins (line_io_win32.cpp, line_io_posix.cpp).
#include <cstddef>
#include <functional>

namespace dp::pipe::io {

// Up to `n` bytes of standard input; 0 at its end or when it cannot be read.
std::size_t readInput(char* buf, std::size_t n);
// All of it to standard output; false when the output is gone.
bool writeOutput(const char* data, std::size_t n);
// Runs `job` on a thread of its own that nobody joins (the input reader, the
// page calls); false when none could be made.
bool startThread(std::function<void()> job);

}  // namespace dp::pipe::io
