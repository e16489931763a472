#include "app/session.h"

#include <cstdlib>
#include <cstring>

#include "base/log.h"

namespace dp {

std::string sessionFromVariables(const char* xdgSessionType, const char* waylandDisplay) {
  const std::string type = xdgSessionType ? xdgSessionType : "";
  if (type == "wayland" || type == "x11") return type;
  // "tty", "unspecified" or nothing at all (a session started by hand): a
  // compositor's socket is the one sign left.
  if (waylandDisplay && *waylandDisplay) return "wayland";
  return "x11";
}

const std::string& desktopSession() {
#ifdef _WIN32
  static const std::string s = "windows";
#else
  static const std::string s = sessionFromVariables(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
#endif
  return s;
}

void logDesktopSession() {
#ifdef _WIN32
  logf("session: windows");
#else
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  logf("session: %s (XDG_SESSION_TYPE=%s, WAYLAND_DISPLAY=%s)", desktopSession().c_str(), type ? type : "",
       wl ? wl : "");
#endif
}

}  // namespace dp
