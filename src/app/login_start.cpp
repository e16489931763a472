/*
 * Handles starting the program at login by writing, reading and removing an XDG autostart entry in
 * dir_. Parsing helpers for one-line run commands of the kind runCommandFor builds sit alongside
 * it. autostartEntry writes the executable's path through desktopExecArgument, and
 * readAutostartEntry undoes both quoting layers through unescapeValue and execArguments, so a path
 * written by set reads back unchanged. status and followExecutable both read the file through
 * readAutostartEntry. followExecutable calls set(true) to rewrite an entry that still starts at
 * login but names another program or lacks kAtLoginArgument.
 */
#include "app/login_start.h"

#include <filesystem>
#include <system_error>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fileio.h"
#include "base/log.h"
#include "timer/prefs.h"

namespace dp {

namespace {

// A file larger than this, or any file readAtMost does not report as ok, counts as no entry:
// status stays at its default and followExecutable does nothing.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Strips a trailing '\r' as well, so files with CRLF line ends parse the same as LF ones.
std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// A desktop-entry string value as written: \s \n \t \r \\ stand for their
// characters; any other backslash is kept as it stands.
std::string unescapeValue(const std::string& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A lone backslash at the very end is kept as it stands.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    // Example: "a\sb" becomes "a b" and "\\" becomes one backslash, while "\q" stays "\q".
    const char n = v[++i];
    switch (n) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        out += '\\';
        out += n;
    }
  }
  return out;
}

// The arguments of an (already string-unescaped) Exec value: quoted ones
// with their escapes taken off, bare ones up to a blank, "%%" read as "%".
// nullopt when a quote is never closed (nothing of it can be trusted).
std::optional<std::vector<std::string>> execArguments(const std::string& exec) {
  // Example: "/opt/my app/dp" --x gives ["/opt/my app/dp", "--x"]; only spaces separate arguments,
  // not tabs.
  std::vector<std::string> args;
  std::size_t i = 0;
  for (;;) {
    while (i < exec.size() && exec[i] == ' ') ++i;
    if (i == exec.size()) break;
    std::string arg;
    if (exec[i] == '"') {
      for (++i; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '"') break;
        // Inside quotes a backslash takes the next character literally (\" gives a quote); a
        // backslash as the very last character is kept.
        if (c == '\\' && i + 1 < exec.size()) {
          arg += exec[++i];
        } else {
          arg += c;
        }
      }
      // The loop ran out of text without finding the closing quote.
      if (i == exec.size()) return std::nullopt;  // never closed
      ++i;
    } else {
      for (; i < exec.size() && exec[i] != ' '; ++i) arg += exec[i];
    }
    std::string out;
    // Applies to quoted and bare arguments alike: "50%%" becomes "50%", and a single % is kept.
    for (std::size_t k = 0; k < arg.size(); ++k) {
      out += arg[k];
      if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    }
    args.push_back(std::move(out));
  }
  return args;
}

// Only the exact lowercase words count, so "True" or "0" leaves the entry neither hidden nor
// disabled.
bool falseValue(const std::string& v) { return v == "false"; }
bool trueValue(const std::string& v) { return v == "true"; }

}  // namespace

std::string runCommandFor(const std::string& exePath) {
  // A path containing a quote cannot be quoted here, so it gets the same empty command as an empty
  // path.
  if (exePath.empty() || exePath.find('"') != std::string::npos) return {};
  return '"' + exePath + "\" " + kAtLoginArgument;
}

std::string programOfRunCommand(const std::string& command) {
  std::size_t i = 0;
  while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
  if (i < command.size() && command[i] == '"') {
    const std::size_t end = command.find('"', i + 1);
    // An unclosed quote gives everything after it as the program.
    if (end == std::string::npos) return command.substr(i + 1);
    return command.substr(i + 1, end - i - 1);
  }
  std::size_t end = i;
  while (end < command.size() && command[end] != ' ' && command[end] != '\t') ++end;
  return command.substr(i, end - i);
}

// The tokens after the program must match kAtLoginArgument exactly. Unlike programOfRunCommand, an
// unclosed quote answers false.
bool runCommandSaysAtLogin(const std::string& command) {
  // Past the program, read as programOfRunCommand reads it.
  std::size_t i = 0;
  while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
  if (i < command.size() && command[i] == '"') {
    const std::size_t end = command.find('"', i + 1);
    if (end == std::string::npos) return false;
    i = end + 1;
  } else {
    while (i < command.size() && command[i] != ' ' && command[i] != '\t') ++i;
  }
  const std::string_view want = kAtLoginArgument;
  while (i < command.size()) {
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
    const std::size_t b = i;
    while (i < command.size() && command[i] != ' ' && command[i] != '\t') ++i;
    if (std::string_view(command).substr(b, i - b) == want) return true;
  }
  return false;
}

// Compares ASCII letters without regard to case and treats '/' and '\' as equal. The lengths must
// match, and nothing such as ".." is resolved.
bool sameWindowsPath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
    if (x == '/') x = '\\';
    if (y == '/') y = '\\';
    if (x != y) return false;
  }
  return true;
}

bool approvedIsOff(const std::string& bytes) {
  // An empty value is not off; otherwise only the lowest bit of the first byte decides.
  return !bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 1u) != 0;
}

// Applies two layers: Exec quoting (a backslash before " ` $ \, and % doubled), then desktop-entry
// string escaping. Example: /a$b becomes "/a\$b", which is written as "/a\\$b". Reading back,
// unescapeValue and execArguments give /a$b again.
std::string desktopExecArgument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string autostartEntry(const std::string& exePath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=DuskPane\n"
         "Comment=Work and break intervals on a small card that stays on top\n"
         "Exec=" +
         desktopExecArgument(exePath) + " " + kAtLoginArgument +
         "\n"
         "Icon=com.duskpane.DuskPane\n"
         "Terminal=false\n"
         "StartupWMClass=DuskPane\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// Groups other than an exact "[Desktop Entry]" are skipped. A later Exec, Hidden or
// X-GNOME-Autostart-enabled line overrides an earlier one.
AutostartEntryRead readAutostartEntry(const std::string& text) {
  AutostartEntryRead r;
  bool inMain = false;
  std::size_t pos = 0;
  // The <= also reads a last line that has no newline; text ending in '\n' adds one empty pass
  // that is skipped.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = trim(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inMain = line == "[Desktop Entry]";
      continue;
    }
    if (!inMain) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Localised keys (Name[de]=…) are other keys.
    const std::string key = trim(line.substr(0, eq));
    // A value with any outer blanks or a '\r' is trimmed before it is compared or parsed.
    const std::string value = trim(line.substr(eq + 1));
    if (key == "Hidden") {
      r.hidden = trueValue(value);
    } else if (key == "X-GNOME-Autostart-enabled") {
      r.disabled = falseValue(value);
    } else if (key == "Exec") {
      const auto args = execArguments(unescapeValue(value));
      // Reset first, so a later Exec that cannot be parsed leaves no program rather than an
      // earlier one.
      r.program.reset();
      r.atLogin = false;
      if (args && !args->empty()) {
        r.program = args->front();
        for (std::size_t k = 1; k < args->size(); ++k) r.atLogin = r.atLogin || (*args)[k] == kAtLoginArgument;
      }
    }
  }
  return r;
}

AutostartFile::AutostartFile(std::string dir, std::string exePath) : dir_(std::move(dir)), exe_(std::move(exePath)) {}

std::string AutostartFile::path() const { return dir_ + "/duskpane.desktop"; }

LoginStartStatus AutostartFile::status() {
  LoginStartStatus s;
  std::string text;
  if (dir_.empty() || readAtMost(path(), kMaxEntryBytes, text) != ReadStatus::ok) return s;
  const AutostartEntryRead e = readAutostartEntry(text);
  // On unless Hidden=true or X-GNOME-Autostart-enabled=false.
  s.on = !e.hidden && !e.disabled;
  return s;
}

bool AutostartFile::set(bool on) {
  if (dir_.empty()) {
    logf("start at login: no autostart folder (neither XDG_CONFIG_HOME nor HOME is set)");
    return false;
  }
  std::error_code ec;
  if (!on) {
    // Removing a file that is not there sets no error, so switching off with no entry succeeds.
    std::filesystem::remove(pathFromUtf8(path()), ec);
    if (ec) logf("start at login: removing %s failed: %s", path().c_str(), ec.message().c_str());
    return !ec;
  }
  if (exe_.empty()) {
    logf("start at login: the program's own path is unknown");
    return false;
  }
  // A failure here is not checked; the write below then fails and is logged.
  std::filesystem::create_directories(pathFromUtf8(dir_), ec);
  std::string why;
  // The whole file is replaced, so lines the user or desktop added, Hidden among them, are gone
  // after set(true).
  if (!writeFileAtomic(path(), autostartEntry(exe_), &why)) {
    logf("start at login: writing %s failed: %s", path().c_str(), why.c_str());
    return false;
  }
  return true;
}

void AutostartFile::followExecutable() {
  std::string text;
  if (dir_.empty() || exe_.empty() || readAtMost(path(), kMaxEntryBytes, text) != ReadStatus::ok) return;
  const AutostartEntryRead e = readAutostartEntry(text);
  // An entry the desktop hid or switched off stays as the user left it.
  if (e.hidden || e.disabled || (e.program == exe_ && e.atLogin)) return;
  if (e.program == exe_) {
    logf("start at login: the autostart entry now says its start is the session's");
  } else {
    logf("start at login: the program moved; the autostart entry now starts %s", exe_.c_str());
  }
  set(true);
}

}  // namespace dp
