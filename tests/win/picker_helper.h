#pragma once
// The dp_pickerwin helper: another process's windows for the picker tests,
// driven over its standard input and output.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "win32/handles.h"
#include "win32/winapi.h"

namespace dpt {

// DP_TOOLS_DIR as the build gave it (a Unix path under Wine: drive Z:).
inline std::wstring pickerToolPath() {
  const char* d = std::getenv("DP_TOOLS_DIR");
  std::string dir = d ? d : ".";
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
  for (char& c : dir)
    if (c == '/') c = '\\';
  auto w = dp::utf16ptr(dir + "\\dp_pickerwin.exe");
  return std::wstring(reinterpret_cast<const wchar_t*>(w.text.c_str()));
}

class PickerHelper {
 public:
  // args: "TAG" or "TAG bench N". Blocks until the helper printed "ready".
  explicit PickerHelper(const std::string& args) {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE inR = nullptr, inW = nullptr, outR = nullptr, outW = nullptr;
    CreatePipe(&inR, &inW, &sa, 0);
    CreatePipe(&outR, &outW, &sa, 0);
    SetHandleInformation(inW, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outR, HANDLE_FLAG_INHERIT, 0);
    dp::KernelHandle inRo(inR), outWo(outW);
    in_.reset(inW);
    out_.reset(outR);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inR;
    si.hStdOutput = outW;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring cmd = L"\"" + pickerToolPath() + L"\" " + std::wstring(args.begin(), args.end());
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return;
    process_.reset(pi.hProcess);
    CloseHandle(pi.hThread);
    inRo.reset();
    outWo.reset();  // so a dead helper ends our reads
    for (;;) {
      std::string line;
      if (!readLine(line)) return;
      if (line == "ready") break;
      std::istringstream ls(line);
      std::string name;
      unsigned long long h = 0;
      ls >> name >> h;
      windows_[name] = static_cast<dp::hwnd_t>(h);
    }
    ready_ = true;
  }
  ~PickerHelper() {
    if (!process_) return;
    send("quit");
    if (WaitForSingleObject(process_.get(), 5000) != WAIT_OBJECT_0) TerminateProcess(process_.get(), 1);
  }
  PickerHelper(const PickerHelper&) = delete;
  PickerHelper& operator=(const PickerHelper&) = delete;

  bool ready() const { return ready_; }
  dp::hwnd_t window(const std::string& name) const {
    auto it = windows_.find(name);
    return it == windows_.end() ? 0 : it->second;
  }
  // Sends a command and answers the helper's one-line reply.
  std::string ask(const std::string& cmd) {
    send(cmd);
    std::string line;
    readLine(line);
    return line;
  }

 private:
  void send(const std::string& cmd) {
    std::string l = cmd + "\n";
    DWORD put = 0;
    WriteFile(in_.get(), l.data(), static_cast<DWORD>(l.size()), &put, nullptr);
  }
  bool readLine(std::string& out) {
    out.clear();
    char c = 0;
    DWORD got = 0;
    while (ReadFile(out_.get(), &c, 1, &got, nullptr) && got == 1) {
      if (c == '\n') return true;
      if (c != '\r') out += c;
    }
    return !out.empty();
  }

  dp::KernelHandle process_, in_, out_;
  std::map<std::string, dp::hwnd_t> windows_;
  bool ready_ = false;
};

}  // namespace dpt
