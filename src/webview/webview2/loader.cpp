#include "webview/webview2/loader.h"

#include <cstdio>
#include <vector>

#include "dimming/handles.h"
#include "webview/webview2/runtime_version.h"
#include "webview/webview2/text.h"

namespace dp::wv2 {
namespace {

constexpr wchar_t kClientStateKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kVersionFolderValue[] = L"EBWebView";
constexpr wchar_t kClientDllSubpath[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr int kRuntimeTypeInstalled = 0;

std::wstring readString(HKEY root, REGSAM view) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, kClientStateKey, 0, KEY_READ | view, &raw) != ERROR_SUCCESS) return {};
  RegKey key(raw);
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key.get(), kVersionFolderValue, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || bytes == 0 || bytes > 64 * 1024)
    return {};
  std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key.get(), kVersionFolderValue, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &bytes) !=
      ERROR_SUCCESS)
    return {};
  return std::wstring(buf.data());
}

bool fileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool findRuntime(Runtime& out, std::string& why) {
  struct Place {
    HKEY root;
    REGSAM view;
    const char* name;
  };
  // The machine-wide registration lives in the 32-bit view; per-user
  // installs are documented at the plain path, so both views are tried there.
  const Place places[] = {
      {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "machine"},
      {HKEY_CURRENT_USER, KEY_WOW64_32KEY, "user"},
      {HKEY_CURRENT_USER, KEY_WOW64_64KEY, "user"},
  };
  why.clear();
  for (const Place& p : places) {
    std::wstring folder = readString(p.root, p.view);
    if (folder.empty()) continue;
    std::string folder8 = utf8(folder);
    if (!runtimeUsable(folder8)) {
      why += std::string(p.name) + " runtime " + std::string(versionFolderName(folder8)) + " is too old; ";
      continue;
    }
    std::wstring dll = folder;
    if (dll.back() != L'\\' && dll.back() != L'/') dll += L'\\';
    dll += kClientDllSubpath;
    if (!fileExists(dll)) {
      why += std::string(p.name) + " runtime " + std::string(versionFolderName(folder8)) + " has no client library; ";
      continue;
    }
    out.versionFolder = folder;
    out.clientDll = dll;
    out.version = std::string(versionFolderName(folder8));
    why.clear();
    return true;
  }
  if (why.empty()) why = "no WebView2 runtime is installed";
  else why.resize(why.size() - 2);
  return false;
}

HRESULT createEnvironment(const Runtime& rt, const std::wstring& userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, std::string& why) {
  // Never unloaded: the runtime keeps working through objects of this module.
  HMODULE lib = LoadLibraryExW(rt.clientDll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!lib) {
    why = "cannot load " + utf8(rt.clientDll) + " (error " + std::to_string(GetLastError()) + ")";
    return HRESULT_FROM_WIN32(GetLastError());
  }
  auto create = reinterpret_cast<CreateEnvironmentInternalFn>(
      reinterpret_cast<void*>(GetProcAddress(lib, kCreateEnvironmentExport)));
  if (!create) {
    why = "the WebView2 runtime " + rt.version + " lacks its creation entry point";
    return E_NOINTERFACE;
  }
  HRESULT hr = create(true, kRuntimeTypeInstalled, userDataFolder.empty() ? nullptr : userDataFolder.c_str(), nullptr,
                      handler);
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    why = std::string("the WebView2 runtime refused to start (") + code + ")";
  }
  return hr;
}

}  // namespace dp::wv2
