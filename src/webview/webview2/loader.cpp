#include "webview/webview2/loader.h"

#include <shlwapi.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "win32/handles.h"
#include "webview/webview2/runtime_version.h"
#include "webview/webview2/text.h"

namespace dp::wv2 {
namespace {

// The channels' client ids, in the documented search order: Stable first,
// then the preview channels as fallbacks (reversed when Canary is preferred).
constexpr const wchar_t* kChannelClients[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // Stable
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // Beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // Dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // Canary
};
constexpr const char* kChannelNames[] = {"", " (Beta)", " (Dev)", " (Canary)"};
constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
constexpr wchar_t kChannelPreferenceVariable[] = L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE";
constexpr wchar_t kUserDataFolderVariable[] = L"WEBVIEW2_USER_DATA_FOLDER";
constexpr wchar_t kClientStateKey[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr wchar_t kClientsKey[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\";
constexpr wchar_t kVersionFolderValue[] = L"EBWebView";
constexpr wchar_t kVersionValue[] = L"pv";
constexpr wchar_t kClientDllSubpath[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr wchar_t kInstallSubfolder[] = L"\\Microsoft\\EdgeWebView\\Application\\";
constexpr wchar_t kBrowserFolderVariable[] = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
constexpr wchar_t kDataSubfolder[] = L"DuskPane\\WebView2";

// A data folder may be shared only within one logon session, and not between
// an elevated process and one that is not: each gets its own.
std::wstring sessionFolderName() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  std::wstring name = L"session-" + std::to_wstring(session);
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    TOKEN_ELEVATION e{};
    DWORD got = 0;
    if (GetTokenInformation(token, TokenElevation, &e, sizeof e, &got) && e.TokenIsElevated) name += L"-elevated";
    CloseHandle(token);
  }
  return name;
}

std::wstring readString(HKEY root, const std::wstring& path, const wchar_t* value, REGSAM view) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &raw) != ERROR_SUCCESS) return {};
  RegKey key(raw);
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key.get(), value, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || bytes == 0 || bytes > 64 * 1024)
    return {};
  std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &bytes) != ERROR_SUCCESS)
    return {};
  return std::wstring(buf.data());
}

std::wstring exeFolder();

std::wstring environment(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  n = GetEnvironmentVariableW(name, v.data(), n);
  v.resize(n);
  return v;
}

bool fileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring joined(std::wstring folder, const wchar_t* rest) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder + rest;
}

std::wstring exeFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path().wstring();
}

std::wstring exeFileName() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  return std::filesystem::path(path).filename().wstring();
}

// An administrator's WebView2 policy for this program: under HKLM, then HKCU,
// the setting's key holds a value named by the program's AppUserModelID, its
// executable's file name, or "*" for every program. A number reads as text.
std::wstring policy(const wchar_t* setting) {
  const std::wstring key = std::wstring(kPolicyKey) + setting;
  const std::wstring names[] = {kAppUserModelId, exeFileName(), L"*"};
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const auto& name : names) {
      if (name.empty()) continue;
      if (std::wstring v = readString(root, key, name.c_str(), 0); !v.empty()) return v;
      DWORD number = 0, size = sizeof number;
      if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &number, &size) == ERROR_SUCCESS)
        return std::to_wstring(number);
    }
  }
  return {};
}

// The environment variable wins over the policy, as with the platform's loader.
std::wstring overrideOf(const wchar_t* variable, const wchar_t* policyName) {
  std::wstring v = environment(variable);
  return v.empty() ? policy(policyName) : v;
}

// What the search found on its way, for the message when nothing is usable.
struct Place {
  HKEY root;
  REGSAM view;
  const char* name;
};

struct Findings {
  std::string notes;
  std::string tooOld;  // the newest version seen that is below the minimum
  void note(const std::string& s) { notes += (notes.empty() ? "" : "; ") + s; }
};

// One candidate version folder: usable, too old, or without its client DLL.
bool tryFolder(const std::wstring& folder, const char* where, Findings& f, Runtime& out) {
  std::string folder8 = utf8(folder);
  std::string version(versionFolderName(folder8));
  auto v = parseRuntimeVersion(version);
  if (!v || *v == RuntimeVersion{0, 0, 0, 0}) {
    f.note(std::string(where) + " names no version");
    return false;
  }
  if (*v < kMinRuntimeVersion) {
    if (f.tooOld.empty() || *parseRuntimeVersion(f.tooOld) < *v) f.tooOld = version;
    f.note(std::string(where) + " runtime " + version + " is too old");
    return false;
  }
  std::wstring dll = joined(folder, kClientDllSubpath);
  if (!fileExists(dll)) {
    f.note(std::string(where) + " runtime " + version + " has no client library");
    return false;
  }
  out.versionFolder = folder;
  out.clientDll = dll;
  out.version = version;
  out.type = kRuntimeTypeInstalled;
  return true;
}

// One channel's runtime: its EBWebView folder, else its documented version.
bool findChannel(const wchar_t* client, const char* channel, const Place (&places)[3], Findings& found, Runtime& out);

}  // namespace

RuntimeLookup findRuntime(Runtime& out, std::string& why) {
  why.clear();
  // An explicit browser folder (the variable, else an administrator's
  // policy) wins, as with the platform's loader; a wrong one is an error
  // rather than a reason to quietly run something else.
  const bool byVariable = !environment(kBrowserFolderVariable).empty();
  if (std::wstring folder = overrideOf(kBrowserFolderVariable, L"BrowserExecutableFolder"); !folder.empty()) {
    if (PathIsRelativeW(folder.c_str())) folder = joined(exeFolder(), folder.c_str());
    std::wstring dll = joined(folder, kClientDllSubpath);
    if (!fileExists(dll)) {
      why = std::string(byVariable ? "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER" : "the BrowserExecutableFolder policy") +
            " names " + utf8(folder) + ", which holds no WebView2 runtime";
      return RuntimeLookup::BadOverride;
    }
    out.versionFolder = folder;
    out.clientDll = dll;
    out.version.clear();
    out.type = kRuntimeTypeFolder;
    return RuntimeLookup::Found;
  }

  // The machine-wide registration lives in the 32-bit view; per-user
  // installs are documented at the plain path, so both views are tried there.
  const Place places[] = {
      {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "machine"},
      {HKEY_CURRENT_USER, KEY_WOW64_32KEY, "user"},
      {HKEY_CURRENT_USER, KEY_WOW64_64KEY, "user"},
  };
  Findings found;
  // 1 asks for the least stable channel first (Canary, Dev, Beta, Stable).
  const std::wstring preference = overrideOf(kChannelPreferenceVariable, L"ReleaseChannelPreference");
  const bool canaryFirst = preference.size() == 1 && preference[0] == L'1';
  for (int i = 0; i < 4; ++i) {
    const int channel = canaryFirst ? 3 - i : i;
    if (findChannel(kChannelClients[channel], kChannelNames[channel], places, found, out)) return RuntimeLookup::Found;
  }

  if (!found.tooOld.empty()) {
    why = "the WebView2 runtime " + found.tooOld + " is too old; " + kMinRuntimeVersionText + " or newer is needed";
    return RuntimeLookup::TooOld;
  }
  why = found.notes.empty() ? std::string("no WebView2 runtime is installed") : found.notes;
  return RuntimeLookup::Missing;
}

namespace {

bool findChannel(const wchar_t* client, const char* channel, const Place (&places)[3], Findings& found, Runtime& out) {
  const std::wstring stateKey = std::wstring(kClientStateKey) + client;
  for (const Place& p : places) {
    std::wstring folder = readString(p.root, stateKey, kVersionFolderValue, p.view);
    if (!folder.empty() && tryFolder(folder, (std::string(p.name) + channel).c_str(), found, out)) return true;
  }

  // The documented install check: the version under the Clients key, found
  // in that scope's install folder. A left-over registration says 0.0.0.0.
  const std::wstring clientsKey = std::wstring(kClientsKey) + client;
  const std::wstring machineBase = environment(L"ProgramFiles(x86)");
  const std::wstring userBase = environment(L"LOCALAPPDATA");
  const struct {
    Place place;
    const std::wstring& base;
  } versioned[] = {
      {places[0], machineBase},
      {places[1], userBase},
      {places[2], userBase},
  };
  for (const auto& c : versioned) {
    std::wstring pv = readString(c.place.root, clientsKey, kVersionValue, c.place.view);
    if (pv.empty() || pv == L"0.0.0.0" || c.base.empty()) continue;
    std::wstring folder = c.base + kInstallSubfolder + pv;
    if (tryFolder(folder, (std::string(c.place.name) + channel).c_str(), found, out)) return true;
  }
  return false;
}

}  // namespace

bool chooseUserDataFolder(std::wstring& out, std::string& why) {
  // An administrator's choice is taken as it is (relative: beside the executable).
  if (std::wstring chosen = environment(kUserDataFolderVariable); !chosen.empty()) {
    if (PathIsRelativeW(chosen.c_str())) chosen = joined(exeFolder(), chosen.c_str());
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(chosen), ec);
    if (std::filesystem::is_directory(std::filesystem::path(chosen), ec)) {
      out = chosen;
      return true;
    }
    why = "WEBVIEW2_USER_DATA_FOLDER names " + utf8(chosen) + ", which cannot be made";
    return false;
  }
  std::vector<std::wstring> bases;
  bases.push_back(environment(L"LOCALAPPDATA"));
  wchar_t tmp[MAX_PATH + 1] = L"";
  DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
  if (n > 0 && n <= MAX_PATH) bases.emplace_back(tmp, n);
  for (const auto& base : bases) {
    if (base.empty() || PathIsRelativeW(base.c_str())) continue;
    std::filesystem::path dir = std::filesystem::path(joined(base, kDataSubfolder)) / sessionFolderName();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (std::filesystem::is_directory(dir, ec)) {
      out = dir.wstring();
      return true;
    }
  }
  why = "no folder for the web view's data can be made (neither %LOCALAPPDATA% nor the temp folder is usable)";
  return false;
}

HRESULT createEnvironment(const Runtime& rt, const std::wstring& userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, std::string& why) {
  // Never unloaded: the runtime keeps working through objects of this module.
  // By its full path only; what it needs in turn comes from its own folder or
  // System32, never from beside our executable.
  if (PathIsRelativeW(rt.clientDll.c_str())) {
    why = "the WebView2 runtime's path " + utf8(rt.clientDll) + " is not absolute";
    return E_INVALIDARG;
  }
  HMODULE lib = LoadLibraryExW(rt.clientDll.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!lib) {
    DWORD err = GetLastError();
    why = "cannot load " + utf8(rt.clientDll) + " (error " + std::to_string(err) + ")";
    return HRESULT_FROM_WIN32(err);
  }
  auto create = reinterpret_cast<CreateEnvironmentInternalFn>(
      reinterpret_cast<void*>(GetProcAddress(lib, kCreateEnvironmentExport)));
  if (!create) {
    why = "the WebView2 runtime " + rt.version + " lacks its creation entry point";
    return E_NOINTERFACE;
  }
  HRESULT hr = create(true, rt.type, userDataFolder.empty() ? nullptr : userDataFolder.c_str(), nullptr, handler);
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    why = std::string("the WebView2 runtime refused to start (") + code + ")";
  }
  return hr;
}

}  // namespace dp::wv2
