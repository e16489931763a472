#pragma once
// Where the program's files live. Under Windows all of them lie directly in
// %LOCALAPPDATA% (else the temporary folder), as they always have. On Linux
// they follow the XDG base directories: the settings in
// $XDG_CONFIG_HOME/duskpane, what the program keeps of its own (the history,
// the hold it must give back after a crash, the log) in
// $XDG_STATE_HOME/duskpane. Earlier versions kept everything in the cache
// folder, which cleaners empty; moveDataFilesOnce brings such files over.
//
// Every path is worked out anew on each call: the folders follow the
// environment as it is then. LOCALAPPDATA, when set, stands for every folder
// on Linux too (no "duskpane" folder beneath it): the portable tests point
// the files with it, and a Linux session never sets it.
#include <string>
#include <vector>

namespace dp {

// Per-user local cache folder: LOCALAPPDATA, else (Linux) $XDG_CACHE_HOME or
// ~/.cache, else the user's temporary folder. No trailing separator. On
// Linux only the place earlier versions kept their files.
std::string localCacheDir();
// The folder for the settings: $XDG_CONFIG_HOME/duskpane or
// ~/.config/duskpane on Linux (made owner-only when missing).
std::string configDir();
// The folder for the history, the hold and the log: $XDG_STATE_HOME/duskpane
// or ~/.local/state/duskpane on Linux (made owner-only when missing).
std::string stateDir();

enum class DataFile { prefs, history, hold, log };
// The file's path: its folder joined with its name; the place an earlier
// version used while a move from there failed in this process.
std::string dataFilePath(DataFile f);
std::string joinPath(const std::string& dir, const char* name);

// Moves one file to a new place without ever being without a whole copy:
// copied to `to` + ".tmp", flushed, renamed onto `to`, and only then is
// `from` removed. A file already at `to` wins: both are left as they are.
enum class MoveOutcome { nothing, moved, keptNew, failed };
MoveOutcome moveFileOnce(const std::string& from, const std::string& to, int mode);

// At start, before anything reads a file: brings the files an earlier
// version left at the old place (Linux: the cache folder) to their new
// folders, logging each move. A move that fails leaves the old file in use
// for the rest of the process, and is tried again at the next start.
// Answers the lines it wants logged; logs them itself when `log` is set.
std::vector<std::string> moveDataFilesOnce(bool log = true);

}  // namespace dp
