#pragma once
// Small file operations on UTF-8 paths, shared by the log and the preferences
// file. They never throw; an error answer means nothing (or not everything)
// was written or read.
#include <cstddef>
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

enum class ReadStatus {
  ok,
  missing,     // no such file (or folder)
  cannotOpen,  // it may exist, but opening failed (no access, shared away)
  tooLarge,    // longer than the limit; only limit + 1 bytes were read
  failed,      // a read failed part way
};

// Reads the file when it holds at most `limit` bytes; `out` is set only then.
// Never holds more than limit + 1 bytes of it in memory.
ReadStatus readAtMost(const std::string& path, std::size_t limit, std::string& out);

// A new file written in separate steps, so that a caller can stop between
// them (and tests can fail or kill any one of them). Each step answers 0, or
// the system's error number (errno; the Windows error code under Windows).
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { close(); }

  int create(const std::string& path, int mode);  // create or truncate, write only
  int write(std::string_view bytes);                // all of them, or an error
  int flush();                                      // to the disk, not just to the system
  int close();

 private:
  int fd_ = -1;
};

// Puts `from` in the place of `to` in one step, replacing it; under Windows
// written through to the disk before it answers. 0 or the error number.
int replaceFile(const std::string& from, const std::string& to);

// 0 or the error number; a file that is not there counts as removed.
int removeFile(const std::string& path);

}  // namespace dp
