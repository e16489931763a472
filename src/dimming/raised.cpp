/*
 * Keeps the hold file's list of windows raised into the always-on-top band, so a later start can
 * lower them. recordRaising adds entries before a first raise, forgetRaised drops them by id or
 * all at once, and restoreStaleRaisedWith lowers what the file holds through the caller's look and
 * lower functions, then clears it. notRaisedYet filters by the in-memory raisedWasTopmost map.
 */
#include "dimming/raised.h"

#include <algorithm>

#include "base/log.h"

namespace dp {

int lowerLeftovers(const std::vector<RaisedEntry>& recorded,
                   const std::function<std::optional<WindowNow>(std::uint64_t)>& look,
                   const std::function<void(std::uint64_t)>& lower) {
  int n = 0;
  for (const RaisedEntry& e : recorded) {
    std::optional<WindowNow> now = look(e.id);
    // Another program's window under a reused id, or one the user (or its
    // own program) has put above since: neither is ours to lower.
    if (!now || now->pid != e.pid || now->cls != e.cls || !now->above) continue;
    lower(e.id);
    ++n;
  }
  return n;
}

std::vector<hwnd_t> notRaisedYet(const std::vector<hwnd_t>& list) {
  std::vector<hwnd_t> fresh;
  std::lock_guard<std::mutex> lk(raisedMu);
  // A handle present in the map counts as raised whether its value is true or false.
  for (hwnd_t h : list)
    if (!raisedWasTopmost.count(h)) fresh.push_back(h);
  return fresh;
}

void recordRaising(const std::vector<RaisedEntry>& entries) {
  if (entries.empty()) return;
  holdFile().update([&](HoldRecord& r) {
    for (const RaisedEntry& e : entries) {
      // Keyed by id: a repeated id overwrites the older owner and class, so each id appears at
      // most once.
      auto same = std::find_if(r.raised.begin(), r.raised.end(), [&](const RaisedEntry& x) { return x.id == e.id; });
      if (same == r.raised.end())
        r.raised.push_back(e);
      else
        *same = e;
    }
  });
}

void forgetRaised(const std::vector<hwnd_t>& ids, bool all) {
  // Nothing to forget means no write to the hold file at all.
  if (ids.empty() && !all) return;
  holdFile().update([&](HoldRecord& r) {
    if (all) {
      r.raised.clear();
      return;
    }
    std::erase_if(r.raised, [&](const RaisedEntry& x) {
      return std::find(ids.begin(), ids.end(), static_cast<hwnd_t>(x.id)) != ids.end();
    });
  });
}

void restoreStaleRaisedWith(HoldFile& file, const std::function<std::optional<WindowNow>(std::uint64_t)>& look,
                            const std::function<void(std::uint64_t)>& lower) {
  HoldRecord r = file.read();
  if (r.raised.empty()) return;
  int n = lowerLeftovers(r.raised, look, lower);
  logf("lowered %d of %zu window(s) a previous run left always-on-top", n, r.raised.size());
  // Cleared even for entries left standing: those were gone or no longer ours, so none is kept for
  // another start.
  file.update([](HoldRecord& h) { h.raised.clear(); });
}

}  // namespace dp
