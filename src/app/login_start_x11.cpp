// The Linux program's autostart entry: $XDG_CONFIG_HOME/autostart (else
// ~/.config/autostart), starting the program at the path it runs from now.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/login_start.h"

namespace dp {

namespace {

std::string autostartDir() {
  // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return std::string(x) + "/autostart";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  std::string dir = home;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return (dir == "/" ? std::string() : dir) + "/.config/autostart";
}

std::string runningProgram() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<std::size_t>(n));
  // A program replaced while it runs (a package update) reads "… (deleted)":
  // the new file at the same path is the one to start next time.
  constexpr std::string_view kDeleted = " (deleted)";
  if (buf.size() > kDeleted.size() && buf.compare(buf.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    buf.resize(buf.size() - kDeleted.size());
  }
  return buf;
}

}  // namespace

LoginStart& platformLoginStart() {
  // Worked out once: the session's folder and the program's place do not
  // change while it runs.
  static AutostartFile keeper(autostartDir(), runningProgram());
  return keeper;
}

}  // namespace dp
