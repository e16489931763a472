// Which desktop the card runs on, from the session's own variables.
#include <gtest/gtest.h>

#include "app/session.h"

namespace dp {
namespace {

TEST(DesktopSession, TheSessionTypeDecidesElseAWaylandSocketElseX11) {
  struct Case {
    const char* type;
    const char* wayland;
    const char* want;
  } cases[] = {
      {"wayland", "wayland-0", "wayland"},
      {"wayland", nullptr, "wayland"},  // XWayland without the socket's name passed on
      {"x11", nullptr, "x11"},
      {"x11", "wayland-1", "x11"},      // a nested compositor inside an X11 session
      {nullptr, "wayland-0", "wayland"},
      {"tty", "wayland-0", "wayland"},  // started from a console into a compositor
      {"tty", nullptr, "x11"},
      {nullptr, "", "x11"},
      {nullptr, nullptr, "x11"},
      {"", nullptr, "x11"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sessionFromVariables(c.type, c.wayland), c.want)
        << (c.type ? c.type : "(unset)") << " / " << (c.wayland ? c.wayland : "(unset)");
}

}  // namespace
}  // namespace dp
