/*
 * Runs the program under test as a child process and checks what it did, for the WebView2 host
 * tests. Child starts the program with a merged environment and sends its stdout and stderr into
 * one pipe, which a background thread polls until wait() or the destructor ends the run. The
 * WebView2Host fixture gives each test its own temporary root. It clears the runtime's registry
 * values before and after each test. It can also lay out and register the fake runtime, and it
 * reads the fake's log as one JSON object per line. The free helpers find windows by process and
 * class, post commands to the fake, poll for conditions and search the call log.
 */
#pragma once
// What the WebView2 host tests share: the program under test (duskpane.exe
// when it is built, else the small test host around the same shell), a child
// process with its own environment and captured output, the fake runtime
// laid out where the loader looks, and the fake's record of every call.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace wv2test {

namespace fs = std::filesystem;
using nlohmann::json;


constexpr wchar_t kClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kClientsKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The preview channels' registrations, and where administrators' policies live.
constexpr const wchar_t* kChannelGuids[] = {L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
                                            L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
                                            L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
                                            L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"};
// removeRuntime deletes this whole tree under both HKCU and HKLM.
constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2";
// installRuntime uses this as the name of the version folder under root_/runtime, so the manifest
// is named "120.0.2210.91.manifest".
constexpr char kFakeVersion[] = "120.0.2210.91";
constexpr char kOrigin[] = "https://duskpane.localhost";
// When this runs out, wait() terminates the child with exit code 99.
constexpr DWORD kRunLimitMs = 60000;

// The text is read as UTF-8, so non-ASCII characters survive the conversion.
std::wstring wide(const std::string& s) { return fs::path(fs::u8path(s)).wstring(); }

// The build hands us Unix paths; under Wine they live on drive Z:.
fs::path fromBuildPath(std::string p) {
  // For example, "/home/b/out" becomes "Z:\home\b\out". Relative paths, drive paths and the empty
  // string pass through unchanged.
  if (!p.empty() && p[0] == '/') {
    for (auto& c : p)
      if (c == '/') c = '\\';
    p = "Z:" + p;
  }
  return fs::path(p);
}

fs::path toolsDir() {
  // If the variable is unset the path is empty, so productExe() is a bare relative "duskpane.exe"
  // and hostExe() falls back to a relative "wv2devhost.exe".
  const char* d = std::getenv("DP_TOOLS_DIR");
  return d ? fromBuildPath(d) : fs::path();
}
fs::path productExe() { return toolsDir().parent_path() / "duskpane.exe"; }
fs::path hostExe() {
  fs::path p = productExe();
  // duskpane.exe, one folder above the tools folder, is preferred whenever it exists.
  return fs::exists(p) ? p : toolsDir() / "wv2devhost.exe";
}
bool isProduct() { return hostExe() == productExe(); }
// The page the program embeds, as built: frontend/dist beside this file's tree.
fs::path distDir() { return fromBuildPath(fs::path(__FILE__).parent_path().parent_path().parent_path().string()) / "frontend" / "dist"; }

std::string readFile(const fs::path& p) {
  // Binary mode keeps the bytes exact, so sizes and hashes match the file on disk. A file that
  // cannot be opened gives an empty string.
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string fnv64(const std::string& s) {
  // This is 64-bit FNV-1a: each byte is XORed in before the multiply.
  unsigned long long h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char b[20];
  // The hash is printed as 16 zero-padded lowercase hex digits, which fit the 20-byte buffer with
  // the terminator.
  std::snprintf(b, sizeof b, "%016llx", h);
  return b;
}

long long fileTimeOf(const FILETIME& ft) {
  // The result counts 100 ns ticks. For example, high 1 and low 0 give 4294967296.
  return static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

struct Outcome {
  // exitCode stays STILL_ACTIVE if the child is still running after the extra 5 s wait. finished
  // is false when the limit ran out and the child was terminated, and startFt is 0 if
  // GetProcessTimes failed.
  DWORD exitCode = STILL_ACTIVE;
  std::string err;
  long long startFt = 0;
  bool finished = false;
};

class Child {
 public:
  // `stdIn`: an inheritable handle for the child's standard input (else ours).
  Child(const fs::path& exe, const std::vector<std::pair<std::wstring, std::wstring>>& env,
        const std::wstring& args = L"", HANDLE stdIn = nullptr) {
    // Both pipe ends are created inheritable. The read end is then made non-inheritable, so only
    // the write end passes to the child.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE w = nullptr;
    CreatePipe(&errRead_, &w, &sa, 0);
    SetHandleInformation(errRead_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // stdout and stderr share one pipe, so err_ holds both streams interleaved.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = stdIn ? stdIn : GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = w;
    si.hStdError = w;
    std::wstring block = environmentWith(env);
    std::wstring cmd = L"\"" + exe.wstring() + L"\"" + (args.empty() ? L"" : L" " + args);
    // Handle inheritance must be on for the pipe and stdIn to reach the child.
    // CREATE_UNICODE_ENVIRONMENT is needed because the block is wide characters.
    ok_ = CreateProcessW(exe.wstring().c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                         block.data(), nullptr, &si, &pi_);
    // Our copy of the write end is closed, so only the child and whatever inherits from it keep
    // the pipe open.
    CloseHandle(w);
    // Polled, not read to the end: Wine's desktop process, started by the
    // first window of the prefix, may inherit the pipe and keep it open.
    reader_ = std::thread([this] {
      for (;;) {
        drain();
        if (stop_.load()) {
          // This last drain keeps output that arrived between the previous poll and the stop.
          drain();
          return;
        }
        Sleep(20);
      }
    });
  }
  // The child is terminated with 99 if still running and waited on for up to 5 s. Only then is the
  // reader stopped, so its final drain sees the last output.
  ~Child() {
    if (ok_ && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    if (ok_) WaitForSingleObject(pi_.hProcess, 5000);
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    CloseHandle(errRead_);
    if (ok_) {
      CloseHandle(pi_.hProcess);
      CloseHandle(pi_.hThread);
    }
  }
  bool started() const { return ok_ != FALSE; }
  DWORD pid() const { return pi_.dwProcessId; }
  HANDLE process() const { return pi_.hProcess; }

  Outcome wait(DWORD limitMs = kRunLimitMs) {
    Outcome r;
    FILETIME c, e, k, u;
    // The creation time is taken before waiting, while the process handle is known to be live.
    if (GetProcessTimes(pi_.hProcess, &c, &e, &k, &u)) r.startFt = fileTimeOf(c);
    r.finished = WaitForSingleObject(pi_.hProcess, limitMs) == WAIT_OBJECT_0;
    if (!r.finished) TerminateProcess(pi_.hProcess, 99);
    WaitForSingleObject(pi_.hProcess, 5000);
    GetExitCodeProcess(pi_.hProcess, &r.exitCode);
    stop_ = true;
    // err_ is copied only after the join, so the reader thread no longer writes to it. A later
    // destructor finds the thread already joined.
    if (reader_.joinable()) reader_.join();
    r.err = err_;
    return r;
  }

 private:
  // The parent's environment is copied, minus any entry whose name matches an override ignoring
  // case. The overrides are appended after it, and an extra NUL ends the block.
  static std::wstring environmentWith(const std::vector<std::pair<std::wstring, std::wstring>>& env) {
    std::wstring block;
    LPWCH cur = GetEnvironmentStringsW();
    for (LPWCH p = cur; *p; p += wcslen(p) + 1) {
      std::wstring entry(p);
      bool replaced = false;
      for (const auto& [k, v] : env)
        if (_wcsnicmp(entry.c_str(), (k + L"=").c_str(), k.size() + 1) == 0) replaced = true;
      if (!replaced) block += entry + L'\0';
    }
    FreeEnvironmentStringsW(cur);
    for (const auto& [k, v] : env) block += k + L"=" + v + L'\0';
    block += L'\0';
    return block;
  }

  void drain() {
    DWORD avail = 0;
    char buf[512];
    // PeekNamedPipe keeps ReadFile from blocking. The loop stops when the pipe is empty or broken,
    // reading at most 512 bytes per round.
    while (PeekNamedPipe(errRead_, nullptr, 0, nullptr, &avail, nullptr) && avail) {
      DWORD got = 0;
      if (!ReadFile(errRead_, buf, std::min<DWORD>(avail, sizeof buf), &got, nullptr) || !got) return;
      err_.append(buf, got);
    }
  }

  // This holds CreateProcessW's result. On failure pi_ stays zeroed, so pid() returns 0.
  BOOL ok_ = FALSE;
  // The test thread writes this and the reader thread reads it.
  std::atomic<bool> stop_{false};
  PROCESS_INFORMATION pi_{};
  HANDLE errRead_ = nullptr;
  std::thread reader_;
  std::string err_;
};

// Carries the search into the EnumWindows callback through LPARAM.
struct Found {
  DWORD pid;
  const wchar_t* cls;
  HWND hwnd = nullptr;
};
// Only top-level windows are searched. The first window whose owner pid and class both match is
// returned, else nullptr.
HWND windowOf(DWORD pid, const wchar_t* cls) {
  Found f{pid, cls};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* f = reinterpret_cast<Found*>(lp);
        DWORD p = 0;
        GetWindowThreadProcessId(h, &p);
        wchar_t c[64] = L"";
        GetClassNameW(h, c, 64);
        if (p == f->pid && wcscmp(c, f->cls) == 0) {
          f->hwnd = h;
          // Returning FALSE stops the enumeration at the first match.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&f));
  return f.hwnd;
}

// Posts a command to the fake runtime of `version` inside process `pid`
// (WM_APP+1 with a process-failed kind; WM_APP+2 takes the focus away).
bool fakeCommand(DWORD pid, const std::string& version, UINT msg, WPARAM wp = 0) {
  HWND h = nullptr;
  // Each call continues after the previous match among message-only windows of this class titled
  // with the version, until one owned by pid is found.
  while ((h = FindWindowExW(HWND_MESSAGE, h, L"DuskPane.FakeWebView2.Later", wide(version).c_str()))) {
    DWORD owner = 0;
    GetWindowThreadProcessId(h, &owner);
    if (owner == pid) return PostMessageW(h, msg, wp, 0) != FALSE;
  }
  return false;
}

template <class Pred>
bool waitFor(Pred pred, int limitMs) {
  // Polls every 50 ms and checks once more after the limit. For example, a limit of 120 gives
  // checks at 0, 50 and 100 ms and then a final one.
  for (int waited = 0; waited < limitMs; waited += 50) {
    if (pred()) return true;
    Sleep(50);
  }
  return pred();
}

class WebView2Host : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(hostExe())) << hostExe();
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    // The process id and test name keep concurrent runs and separate tests in different folders.
    root_ = fs::path(tmp) / ("dp-wv2-" + std::to_string(GetCurrentProcessId()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "local");
    // Clearing first keeps registrations left on the machine or by an earlier run from reaching
    // the program.
    removeRuntime();
  }
  void TearDown() override {
    removeRuntime();
    std::error_code ec;
    // The error_code form keeps a file that is still held open from throwing during teardown.
    fs::remove_all(root_, ec);
  }

  void installRuntime() {
    fs::path version = root_ / "runtime" / kFakeVersion;
    layOutRuntime(version);
    HKEY k = nullptr;
    // The value goes under HKCU in the 32-bit registry view and holds the version folder's path.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kClientStateKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                              &k, nullptr),
              ERROR_SUCCESS);
    std::wstring v = version.wstring();
    RegSetValueExW(k, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }
  static void removeRuntime() {
    // Clears every combination of hive, registry view and channel. Only the values are deleted and
    // the keys are left. Keys that cannot be opened are skipped silently.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        for (const wchar_t* guid : kChannelGuids) {
          const std::wstring state = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + guid;
          const std::wstring clients = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + guid;
          HKEY k = nullptr;
          if (RegOpenKeyExW(root, state.c_str(), 0, KEY_SET_VALUE | view, &k) == ERROR_SUCCESS) {
            RegDeleteValueW(k, L"EBWebView");
            RegCloseKey(k);
          }
          if (RegOpenKeyExW(root, clients.c_str(), 0, KEY_SET_VALUE | view, &k) == ERROR_SUCCESS) {
            RegDeleteValueW(k, L"pv");
            RegCloseKey(k);
          }
        }
      }
      RegDeleteTreeW(root, kPolicyKey);
    }
  }

  // The fake client DLL in `folder`\EBWebView\x64, as a runtime lays it out,
  // with the folder's <version>.manifest (an update removes the whole folder;
  // the fake counts a version without its manifest as removed).
  void layOutRuntime(const fs::path& folder) const {
    fs::create_directories(folder / "EBWebView" / "x64");
    fs::copy_file(toolsDir() / "fake-webview2" / "EmbeddedBrowserWebView.dll",
                  folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll", fs::copy_options::overwrite_existing);
    // The manifest is named after the folder's last component and has minimal contents.
    std::ofstream(folder / (folder.filename().string() + ".manifest")) << "<assembly/>";
  }
  static void setRegString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& v) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }

  std::vector<std::pair<std::wstring, std::wstring>> env(
      const char* script = "full", const std::vector<std::pair<std::wstring, std::wstring>>& more = {}) const {
    // Each run gets its own local data folder, fake log path and fake script. Child then merges
    // these over the parent's environment.
    std::vector<std::pair<std::wstring, std::wstring>> e = {{L"LOCALAPPDATA", (root_ / "local").wstring()},
                                                            {L"DP_FAKE_WV2_LOG", (root_ / "fake.log").wstring()},
                                                            {L"DP_FAKE_WV2_SCRIPT", wide(script)}};
    // An entry in `more` replaces a base entry of exactly the same name and is otherwise appended.
    // For example, {DP_FAKE_WV2_SCRIPT, "x"} replaces the script.
    for (const auto& [k, v] : more) {
      bool replaced = false;
      for (auto& [k2, v2] : e)
        if (k2 == k) {
          v2 = v;
          replaced = true;
        }
      if (!replaced) e.emplace_back(k, v);
    }
    return e;
  }

  std::vector<json> record() const {
    std::vector<json> out;
    std::ifstream f(root_ / "fake.log");
    std::string line;
    while (std::getline(f, line))
      if (!line.empty()) out.push_back(json::parse(line));
    return out;
  }

  // Every file the program wrote into its local folder, searched for a text.
  bool localFilesContain(const std::string& needle) const {
    // SetUp creates root_/local, so the iterator has a folder to walk. Each file is read as raw
    // bytes.
    for (const auto& e : fs::recursive_directory_iterator(root_ / "local"))
      if (e.is_regular_file() && readFile(e.path()).find(needle) != std::string::npos) return true;
    return false;
  }

  fs::path root_;
};

// The pointer points into rec and is valid only while rec lives. It is nullptr when the call is
// absent.
const json* first(const std::vector<json>& rec, const std::string& call) {
  for (const auto& r : rec)
    if (r["call"] == call) return &r;
  return nullptr;
}
std::size_t countOf(const std::vector<json>& rec, const std::string& call) {
  return static_cast<std::size_t>(
      std::count_if(rec.begin(), rec.end(), [&](const json& r) { return r["call"] == call; }));
}
std::size_t indexOf(const std::vector<json>& rec, const std::string& call) {
  for (std::size_t i = 0; i < rec.size(); ++i)
    if (rec[i]["call"] == call) return i;
  // A missing call yields rec.size(), so it orders after every present one. For example, with 5
  // records a missing call gives 5.
  return rec.size();
}


}  // namespace wv2test
