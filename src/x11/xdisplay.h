#pragma once
// The X11 ground every Linux piece of the desktop half stands on: a display
// connection that closes itself, atoms by name, window properties read
// whole, the names and places of top-level windows, and an error trap, so a
// window that goes away between two requests is an answer, not a crash.
//
// A connection belongs to one thread at a time: the controller owns its own,
// and a call on another thread opens one for as long as it needs it.
#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/rect.h"

namespace dp::x11 {

class Connection {
 public:
  // Opens the display named by DISPLAY; check with operator bool.
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ::Display* get() const { return d_; }
  explicit operator bool() const { return d_ != nullptr; }
  Window root() const;
  Atom atom(const char* name) const;

 private:
  ::Display* d_ = nullptr;
};

// While one lives on a thread, X errors raised by that thread's requests on
// one of our connections are counted here instead of ending the program.
// Errors on our connections outside a trap are logged and ignored; errors on
// connections that are not ours (the toolkit's) go to the handler that was
// there before ours.
class ErrorTrap {
 public:
  explicit ErrorTrap(::Display* d);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Answers whether any request since the trap was set failed; a round trip
  // only when the last request had no reply.
  bool failed();

 private:
  // Waits for the answers still due to the trap's requests.
  void settle();
  ::Display* d_;
  ErrorTrap* outer_;
  unsigned long first_ = 0;  // the serial of the trap's first request
  unsigned errors_ = 0;
  friend int onXError(::Display*, XErrorEvent*);
};

// A format-32 property as numbers (CARDINAL, WINDOW, ATOM...); empty when
// missing or of another format. `type` AnyPropertyType takes any type.
std::vector<unsigned long> longs(::Display* d, Window w, Atom prop, Atom type = AnyPropertyType);
// A text property (UTF8_STRING, STRING or COMPOUND_TEXT as Latin-1), without
// trailing NULs; empty when missing.
std::string text(::Display* d, Window w, Atom prop);
// The same two reads without a trap of their own, for a caller that holds one
// around many requests (no sync per read): `maxItems` bounds what is fetched,
// `utf8` is the UTF8_STRING atom.
std::vector<unsigned long> longsUntrapped(::Display* d, Window w, Atom prop, Atom type, long maxItems);
std::string textUntrapped(::Display* d, Window w, Atom prop, Atom utf8);
// What a window is called: _NET_WM_NAME, else WM_NAME.
std::string windowName(::Display* d, Window w);
// The window manager's client list (_NET_CLIENT_LIST_STACKING, bottom to
// top, else _NET_CLIENT_LIST); empty without a window manager that keeps one.
std::vector<Window> clientList(::Display* d, bool stacking);
// The client window's outer rectangle on the root, its frame included
// (_NET_FRAME_EXTENTS); false when the window is gone.
bool frameRect(::Display* d, Window w, rect& out);
// The client's own rectangle on the root, without the frame.
bool clientRect(::Display* d, Window w, rect& out);
// The process that owns a client (_NET_WM_PID), 0 when it does not say.
std::uint32_t windowPid(::Display* d, Window w);
// Whether the window is mapped (viewable or not, as the server sees it).
bool mapped(::Display* d, Window w);

// The whole X screen, all monitors, as the server has it now (one round trip).
rect screenRect(::Display* d);
// Our own card: the top-level window of this process named `title`; 0 when
// it is not (yet) there.
Window findOwnWindow(::Display* d, const std::string& title);

}  // namespace dp::x11
