#pragma once
// The installed runtime's version, read from the last component of its
// version folder ("…\Application\94.0.992.31"), and the oldest one we run on.
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dp::wv2 {

using RuntimeVersion = std::array<std::uint32_t, 4>;

inline constexpr RuntimeVersion kMinRuntimeVersion{94, 0, 992, 31};
inline constexpr char kMinRuntimeVersionText[] = "94.0.992.31";

// Exactly four dot-separated decimal numbers; anything else is not a version.
inline std::optional<RuntimeVersion> parseRuntimeVersion(std::string_view s) {
  RuntimeVersion v{};
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (s.empty()) return std::nullopt;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v[i]);
    if (ec != std::errc{} || p == s.data()) return std::nullopt;
    s.remove_prefix(static_cast<std::size_t>(p - s.data()));
    if (i + 1 < v.size()) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  return v;
}

// The version named by a version folder path (either separator, trailing one allowed).
inline std::string_view versionFolderName(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  auto cut = folder.find_last_of("\\/");
  return cut == std::string_view::npos ? folder : folder.substr(cut + 1);
}

// A stale registration can name 0.0.0.0; that, like anything below the
// minimum, counts as no runtime at all.
inline bool runtimeUsable(std::string_view versionFolder) {
  auto v = parseRuntimeVersion(versionFolderName(versionFolder));
  return v && *v >= kMinRuntimeVersion;
}

}  // namespace dp::wv2
