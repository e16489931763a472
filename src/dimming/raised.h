#pragma once
// The dimming code's process-wide records. Defined with the other
// process-wide objects in app/globals.cpp, in the order given there.
//
// A window we put into the always-on-top band stays there if the program
// dies before lowering it, and only the next start can take it out again: so
// before its first raise it is written to the hold file (by id, owner and
// class, so that a reused id of another program's window is never taken for
// it), every lowering takes it off, and at start-up what a dead run left is
// lowered and forgotten.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/oneshot.h"
#include "base/rect.h"
#include "dimming/hold_file.h"

namespace dp {

// Every window raised beneath the card and not yet lowered, with whether it
// was always-on-top before its first raise. Guarded by raisedMu.
extern std::map<std::uintptr_t, bool> raisedWasTopmost;
extern std::mutex raisedMu;
// Given once the controller thread has tried to create its window.
extern OneShot nativeReady;

// What the desktop says of a recorded window now; nullopt when it is gone.
struct WindowNow {
  std::int64_t pid = 0;
  std::string cls;
  bool above = false;  // in the always-on-top band
};

// Lowers each recorded window that is still the same window (same owner,
// same class) and still above; answers how many were lowered.
int lowerLeftovers(const std::vector<RaisedEntry>& recorded,
                   const std::function<std::optional<WindowNow>(std::uint64_t)>& look,
                   const std::function<void(std::uint64_t)>& lower);

// The record in the hold file (portable; each one write at most):
// the windows about to be raised for the first time, before they are;
void recordRaising(const std::vector<RaisedEntry>& entries);
// windows lowered (or given back) since, or with `all` every one.
void forgetRaised(const std::vector<hwnd_t>& ids, bool all = false);
// Lowers what a dead run left above and clears the record, with one log line
// when there was any. Once, at start-up, before the controller starts.
void restoreStaleRaisedWith(HoldFile& file, const std::function<std::optional<WindowNow>(std::uint64_t)>& look,
                            const std::function<void(std::uint64_t)>& lower);

// Those of `list` this run has not raised yet (the only ones a record can miss).
std::vector<hwnd_t> notRaisedYet(const std::vector<hwnd_t>& list);

// The desktop's side (targets_*.cpp raise through it; start-up calls the last).
// Records those of `list` not raised yet and not above by their own choice.
void noteFirstRaises(const std::vector<hwnd_t>& list);
void restoreStaleRaised();

}  // namespace dp
