#pragma once
// Thin layer over the Win32 API shared by every native piece: the card's own
// window, the virtual desktop, titles and class names as UTF-8, one-call
// window queries. Every operation may be called from any thread.
#include <atomic>
#include <cstdint>
#include <string>

#include "base/rect.h"

namespace dp {

// Text conversion is portable (tested natively): UTF-8 <-> UTF-16.
// Unpaired surrogates and invalid UTF-8 become U+FFFD.
std::string utf8FromUtf16(const char16_t* s, std::size_t n);
// One code point appended as UTF-8.
void appendUtf8(std::string& out, char32_t c);
// A NUL-terminated UTF-16 copy that owns its buffer; empty optional-like
// result (ok == false) when the text holds a NUL character.
struct Utf16 {
  bool ok = false;
  std::u16string text;  // without the terminator; c_str() adds it
  const char16_t* ptr() const { return ok ? text.c_str() : nullptr; }
};
Utf16 utf16ptr(const std::string& utf8);

// Win32 pieces (implemented in winapi_win32.cpp).
rect virtualDesktop();
// The decision of virtualDesktop from the four metrics (portable).
rect virtualDesktopFrom(int x, int y, int w, int h);

extern std::atomic<hwnd_t> mainHwndCache;
hwnd_t mainAppHwnd();
std::string windowTitle(hwnd_t h);
std::string className(hwnd_t h);
std::uint32_t windowPID(hwnd_t h);
std::uint32_t currentPID();
std::uint32_t currentThreadID();
bool visible(hwnd_t h);
bool iconic(hwnd_t h);
bool isTopmostWindow(hwnd_t h);

}  // namespace dp
