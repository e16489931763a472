// The Windows program's entry in the user's Run key, and Task Manager's
// verdict on it: StartupApproved\Run holds a value of the same name whose
// first byte is odd when the user turned the entry off there. That choice is
// the user's; nothing here writes StartupApproved.
#include <windows.h>

#include <string>
#include <utility>

#include "app/login_start.h"
#include "base/log.h"
#include "win32/handles.h"
#include "win32/winapi.h"

namespace dp {

namespace {

constexpr DWORD kMaxValueBytes = 64 * 1024;

const wchar_t* w(const Utf16& u) { return reinterpret_cast<const wchar_t*>(u.ptr()); }

RegKey openKey(const std::string& subkey, REGSAM access) {
  const Utf16 sub = utf16ptr(subkey);
  HKEY key = nullptr;
  if (!sub.ok || RegOpenKeyExW(HKEY_CURRENT_USER, w(sub), 0, access, &key) != ERROR_SUCCESS) return RegKey{};
  return RegKey(key);
}

// The value's bytes and type; false when there is none (or it is unreadable).
bool readValue(const std::string& subkey, const std::string& name, DWORD& type, std::string& bytes) {
  RegKey key = openKey(subkey, KEY_QUERY_VALUE);
  const Utf16 n = utf16ptr(name);
  if (!key || !n.ok) return false;
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), w(n), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size > kMaxValueBytes) {
    return false;
  }
  bytes.assign(size, '\0');
  if (RegQueryValueExW(key.get(), w(n), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  bytes.resize(size);
  return true;
}

// The Run value's command as UTF-8; false when there is no such string.
bool readCommand(const RunValueKeys& k, std::string& command) {
  DWORD type = 0;
  std::string bytes;
  if (!readValue(k.run, k.name, type, bytes) || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  command = utf8FromUtf16(text.data(), text.size());
  return true;
}

bool approvedOff(const RunValueKeys& k) {
  DWORD type = 0;
  std::string bytes;
  return readValue(k.approved, k.name, type, bytes) && type == REG_BINARY && approvedIsOff(bytes);
}

}  // namespace

std::string runningExecutable() {
  std::wstring buf(MAX_PATH, L'\0');
  for (int i = 0; i < 6; ++i) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      return utf8FromUtf16(reinterpret_cast<const char16_t*>(buf.data()), n);
    }
    buf.resize(buf.size() * 2);
  }
  return {};
}

RunValue::RunValue(RunValueKeys keys, std::string exePath) : keys_(std::move(keys)), exe_(std::move(exePath)) {}

LoginStartStatus RunValue::status() {
  LoginStartStatus s;
  std::string command;
  if (!readCommand(keys_, command)) return s;
  s.blocked = approvedOff(keys_);
  s.on = !s.blocked;
  return s;
}

bool RunValue::set(bool on) {
  const Utf16 name = utf16ptr(keys_.name);
  if (!on) {
    RegKey key = openKey(keys_.run, KEY_SET_VALUE);
    if (!key) return true;  // no Run key, no entry
    const LONG rc = RegDeleteValueW(key.get(), w(name));
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
      logf("start at login: removing the Run value failed, error %ld", static_cast<long>(rc));
      return false;
    }
    return true;
  }
  const Utf16 command = utf16ptr(runCommandFor(exe_));
  const Utf16 sub = utf16ptr(keys_.run);
  if (!command.ok || command.text.empty() || !sub.ok || !name.ok) {
    logf("start at login: the program's own path cannot be written as a command");
    return false;
  }
  HKEY raw = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, w(sub), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr);
  if (rc != ERROR_SUCCESS) {
    logf("start at login: opening the Run key failed, error %ld", static_cast<long>(rc));
    return false;
  }
  RegKey key(raw);
  const DWORD bytes = static_cast<DWORD>((command.text.size() + 1) * sizeof(char16_t));
  rc = RegSetValueExW(key.get(), w(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.ptr()), bytes);
  if (rc != ERROR_SUCCESS) {
    logf("start at login: writing the Run value failed, error %ld", static_cast<long>(rc));
    return false;
  }
  return true;
}

void RunValue::followExecutable() {
  std::string command;
  if (exe_.empty() || !readCommand(keys_, command)) return;
  const bool here = sameWindowsPath(programOfRunCommand(command), exe_);
  if (here && runCommandSaysAtLogin(command)) return;
  // Written again even when Task Manager holds it off: the verdict there is
  // kept by the value's name, and stays the user's.
  if (here) {
    logf("start at login: the Run value now says its start is the session's");
  } else {
    logf("start at login: the program moved; the Run value now starts %s", exe_.c_str());
  }
  set(true);
}

LoginStart& platformLoginStart() {
  static RunValue keeper(RunValueKeys{}, runningExecutable());
  return keeper;
}

}  // namespace dp
