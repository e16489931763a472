#pragma once
// The page protocol as JSON lines between the pipe host and its harness.
//
// In (one object per line):
//   {"id":N,"method":"Start","args":[...]}    a bound-method call
//   {"id":N,"asset":"/assets/index.js"}        a file of the embedded page
//   {"drag":[dx,dy]}                           move the card by CSS pixels
//   {"ghost":true}                             the card window keeps its place but is
//                                              not drawn (a browser window shows the
//                                              page on top of it, as in `./dev run`)
// Out:
//   {"id":N,"result":...} | {"id":N,"error":"..."}        call answers (N exactly as it came)
//   {"id":N,"mime":"...","base64":"..."}                  asset bodies
//   {"event":"state","data":...}                          events
//   {"window":{"hwnd":"..","x":..,"y":..,"w":..,"h":..,"visible":..,"iconic":..}}
//                                                         the card's place, physical pixels
// Portable: no Win32 here, so the framing can be checked anywhere.
#include <cstdint>
#include <string>
#include <string_view>

#include "webview/call_id.h"

namespace dp::pipe {

struct Inbound {
  enum class Kind { Invalid, Call, Asset, Drag, Ghost };
  Kind kind = Kind::Invalid;
  CallId id;          // any JSON number, kept as written
  bool hasId = false;
  std::string method;          // Call
  std::string argsJson = "[]"; // Call: always a JSON array
  std::string path;            // Asset
  double dx = 0, dy = 0;       // Drag
  bool ghost = false;          // Ghost
  std::string error;           // Invalid: why
};

Inbound parseInbound(std::string_view line);

// The result text goes out as the program wrote it (key order and all),
// folded onto one line; text that is not JSON goes out as null.
std::string resultLine(const CallId& id, std::string_view resultJson);
std::string errorLine(const CallId& id, std::string_view message);
std::string eventLine(std::string_view event, std::string_view payloadJson);
std::string assetLine(const CallId& id, std::string_view mime, std::string_view body);

struct WindowPlace {
  std::uint64_t hwnd = 0;
  int x = 0, y = 0, w = 0, h = 0;
  bool visible = false, iconic = false;
  bool operator==(const WindowPlace&) const = default;
};
std::string windowLine(const WindowPlace& p);

std::string base64(std::string_view bytes);

}  // namespace dp::pipe
