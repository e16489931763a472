#pragma once
// Which desktop the program runs on, as the session itself tells: Windows,
// an X11 session, or a Wayland session (where the card runs through XWayland
// and only X11 programs are within reach). Read once; the State carries it so
// the page can say what works where.
#include <string>

namespace dp {

// "windows", "x11" or "wayland" from the session's variables: an explicit
// XDG_SESSION_TYPE of "x11" or "wayland" decides; otherwise a
// WAYLAND_DISPLAY that is set means Wayland; otherwise X11.
std::string sessionFromVariables(const char* xdgSessionType, const char* waylandDisplay);

// This process's session, read from the environment at the first call.
const std::string& desktopSession();

// Writes the session and the variables it was told by to the log.
void logDesktopSession();

}  // namespace dp
