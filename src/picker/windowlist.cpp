/*
 * Portable rules for the window picker: ASCII folding, a shell-class blocklist, the filter that
 * questions a windowFacts, ordering by folded title, and the decimal id. pickable returns at the
 * first answer that rules a window out, so the later questions, cloaking last, are asked only of
 * windows that passed the earlier ones.
 */
#include "picker/windowlist.h"

#include <algorithm>
#include <array>

namespace dp {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool skipShellClass(std::string_view name) {
  // Entries are all lowercase because the name is folded before lookup, so "Progman" and "PROGMAN"
  // both match.
  static constexpr std::array<std::string_view, 6> kShellClasses = {
      "progman",
      "workerw",
      "shell_traywnd",
      "shell_secondarytraywnd",
      "notifyiconoverflowwindow",
      "windows.ui.core.corewindow",
  };
  std::string folded = lower(name);
  return std::find(kShellClasses.begin(), kShellClasses.end(), folded) != kShellClasses.end();
}

bool pickable(windowFacts& facts, std::string& title) {
  if (!facts.visible()) return false;
  if (facts.ours()) return false;
  std::string t = facts.title();
  if (t.empty()) return false;
  std::uint32_t ex = facts.exStyle();
  bool owned = facts.hasOwner();
  bool app = (ex & kWsExAppWindow) != 0;
  // An owned or tool window stays only with the app-window bit: exStyle 0x40080 passes both tests,
  // 0x80 alone fails.
  if (owned && !app) return false;
  if ((ex & kWsExToolWindow) != 0 && !app) return false;
  if (facts.cloaked()) return false;
  title = std::move(t);
  return true;
}

void sortWindows(std::vector<WindowInfo>& list) {
  // Fold once per entry rather than once per comparison.
  std::vector<std::pair<std::string, WindowInfo>> keyed;
  keyed.reserve(list.size());
  // Titles are moved out of list here, so list is cleared and refilled from keyed after sorting.
  for (auto& w : list) keyed.emplace_back(lower(w.title), std::move(w));
  // std::string compares through char_traits<char>, which orders as unsigned char.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  list.clear();
  for (auto& k : keyed) list.push_back(std::move(k.second));
}

std::string windowId(std::uintptr_t hwnd) { return std::to_string(hwnd); }

}  // namespace dp
