#pragma once
// What the program must put back on the desktop if it dies while dimming,
// kept in "duskpane-hold.json" in the state folder: the windows it raised
// into the always-on-top band (found again by id, process and class), and on
// Linux the banner holds (which notification daemon, the value found before
// muting, the value written). Under Windows the banner hold stays in the
// preferences file, in its stored form; this file carries the windows only.
//
// {"banners":[{"place":"dunst","orig":1,"written":0}],
//  "raised":[{"id":4194317,"pid":4242,"class":"xterm\u0000XTerm"}]}
//
// Every change is written through to the disk (the atomic write of the
// preferences) before it answers, so a kill at any moment leaves either the
// record before it or the one after.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dp {

struct BannerHoldEntry {
  std::string place;          // the daemon it was taken on; empty: not known (an older version's hold)
  std::int64_t orig = 0;      // as ToastHold::orig: the value before muting, or -1 for none
  std::int64_t written = 0;   // what muting wrote
  bool operator==(const BannerHoldEntry&) const = default;
};

struct RaisedEntry {
  std::uint64_t id = 0;   // the window handle (Windows) or window id (X11)
  std::int64_t pid = 0;   // its owner's process id; 0 when the window does not say
  std::string cls;        // its class: the window class, or WM_CLASS as it is stored
  bool operator==(const RaisedEntry&) const = default;
};

struct HoldRecord {
  std::vector<BannerHoldEntry> banners;
  std::vector<RaisedEntry> raised;
  bool empty() const { return banners.empty() && raised.empty(); }
  bool operator==(const HoldRecord&) const = default;
};

// All or nothing: false (and `out` untouched) for anything but that shape.
bool decodeHold(std::string_view bytes, HoldRecord& out);
std::string encodeHold(const HoldRecord& r);

std::string holdPath();

// The file, read afresh for every question and change (it is small and
// rarely touched), under one lock so that changes from several threads each
// see the one before. Nests inside bannerMu; nothing is taken inside it.
class HoldFile {
 public:
  // Empty path: holdPath(), worked out anew each time.
  explicit HoldFile(std::string path = {});

  HoldRecord read();
  // Applies `change` to the record as the file holds it and writes the result
  // when it differs. False when it differed and could not be written.
  bool update(const std::function<void(HoldRecord&)>& change);

 private:
  std::string path() const;
  HoldRecord readLocked();

  std::mutex mu_;
  std::string path_;
};

// The program's one.
HoldFile& holdFile();

}  // namespace dp
