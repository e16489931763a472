#pragma once
// Small whole-file operations on UTF-8 paths, shared by the log and the
// preferences file. They never throw; a false answer means nothing (or not
// everything) was written or read.
#include <filesystem>
#include <string>
#include <string_view>

namespace dp {

// UTF-8 text <-> filesystem path (UTF-16 under Windows).
std::filesystem::path pathFromUtf8(const std::string& utf8);
std::string utf8FromPath(const std::filesystem::path& p);

// Opens for appending (created with `mode` when missing) and writes the bytes
// with one write call, so concurrent appenders never interleave inside them.
bool appendOnce(const std::string& path, std::string_view bytes, int mode);

// Creates or truncates the file (created with `mode`) and writes the bytes.
bool writeWhole(const std::string& path, std::string_view bytes, int mode);

// Reads the whole file; false when it cannot be opened or read.
bool readWhole(const std::string& path, std::string& out);

}  // namespace dp
