/*
 * Converts between UTF-8 and UTF-16 with the system's conversion calls, each in two passes: a
 * first call with no buffer measures the output length, and a second fills a string of exactly
 * that size.
 */
#pragma once
// UTF-8 inside, UTF-16 only where Windows is called.
#include <windows.h>

#include <string>
#include <string_view>

namespace dp::wv2 {

inline std::wstring wide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  // A length of zero or less from the measuring call yields an empty string, and the filling call
  // is skipped.
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

inline std::string utf8(std::wstring_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace dp::wv2
