#pragma once
// Starting with the user's session. The setting is the system's own record,
// read each time it is asked for, never a copy in the preferences that could
// drift from it: under Windows the value "DuskPane" of the user's Run key
// (and Task Manager's verdict on it under StartupApproved\Run), on Linux the
// XDG autostart entry $XDG_CONFIG_HOME/autostart/duskpane.desktop.
//
// The decisions (how the command line and the entry are written and read
// back) are portable and live here; the autostart entry itself is plain file
// work, so its keeper is portable too. The registry keeper is in
// login_start_win32.cpp.
#include <optional>
#include <string>

namespace dp {

struct LoginStartStatus {
  bool on = false;  // the session will start the program
  // Under Windows: the user turned the entry off in Task Manager. Shown as
  // off with a note; the program never overrides that choice.
  bool blocked = false;
};

class LoginStart {
 public:
  virtual ~LoginStart() = default;
  virtual LoginStartStatus status() = 0;
  // Writes or removes the entry for the running executable; false when the
  // system refused (the reason is logged).
  virtual bool set(bool on) = 0;
  // At start: an entry that names another path (the program was moved), or
  // one written before entries said they start with the session, is written
  // again for this program. No entry, nothing written.
  virtual void followExecutable() = 0;
};

// The argument the entry starts the program with: this start is the
// session's. It only tells the program where the start came from; whether
// that start begins in the notification area is the program's own setting.
constexpr const char* kAtLoginArgument = "--at-login";

// The running program's keeper (login_start_win32.cpp, login_start_x11.cpp).
LoginStart& platformLoginStart();

// --- Windows: the Run value ----------------------------------------------------

// The command the Run value holds: the full path in double quotes, so a path
// with spaces is never read as a program and its arguments, then the
// at-login argument. Empty for a path that cannot be quoted (a Windows path
// never holds a double quote).
std::string runCommandFor(const std::string& exePath);
// The program a Run value starts: the quoted part, or up to the first blank
// of an unquoted one (as CreateProcess reads it when the path has none).
std::string programOfRunCommand(const std::string& command);
// The command passes the at-login argument, as a word of its own after the
// program.
bool runCommandSaysAtLogin(const std::string& command);
// Two Windows paths name the same file: letter case and the separator's
// form do not count.
bool sameWindowsPath(const std::string& a, const std::string& b);
// Task Manager's StartupApproved entry: an odd first byte is "disabled".
bool approvedIsOff(const std::string& bytes);

// --- Linux: the XDG autostart entry --------------------------------------------

// The path as one argument of an Exec= line: always quoted, the characters
// the quoting reserves escaped with a backslash, a percent sign doubled (it
// would start a field code), and the value then escaped as a desktop-entry
// string (backslash, line feed, tab, carriage return).
std::string desktopExecArgument(const std::string& path);
// The whole entry for the program at `exePath`: Exec= the path, then the
// at-login argument.
std::string autostartEntry(const std::string& exePath);

struct AutostartEntryRead {
  bool hidden = false;   // Hidden=true: the desktop's own "deleted"
  bool disabled = false; // X-GNOME-Autostart-enabled=false
  std::optional<std::string> program;  // Exec='s first argument, unescaped
  bool atLogin = false;                // a later argument is the at-login one
};
// Reads the [Desktop Entry] group of an autostart entry.
AutostartEntryRead readAutostartEntry(const std::string& text);

// The entry's keeper: `dir` is the autostart folder, `exePath` the running
// program. On when the file is there and neither Hidden nor switched off by
// the desktop's own key; off removes the file (Hidden=true is never written:
// a desktop that hides it would show nothing the user could turn back on).
class AutostartFile final : public LoginStart {
 public:
  AutostartFile(std::string dir, std::string exePath);
  LoginStartStatus status() override;
  bool set(bool on) override;
  void followExecutable() override;
  std::string path() const;

 private:
  std::string dir_;
  std::string exe_;
};

#ifdef _WIN32
// The Run value's keeper. The keys are subkeys of HKEY_CURRENT_USER; tests
// point them at scratch keys of their own.
struct RunValueKeys {
  std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  std::string approved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
  std::string name = "DuskPane";
};
class RunValue final : public LoginStart {
 public:
  RunValue(RunValueKeys keys, std::string exePath);
  LoginStartStatus status() override;
  bool set(bool on) override;
  void followExecutable() override;

 private:
  RunValueKeys keys_;
  std::string exe_;
};
// The running executable's full path (GetModuleFileNameW).
std::string runningExecutable();
#endif

}  // namespace dp
