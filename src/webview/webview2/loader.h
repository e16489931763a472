#pragma once
// Finds the WebView2 runtime the way the platform's own loader does and starts
// an environment from its client DLL, without Microsoft's loader DLL.
#include <windows.h>

#include <string>

#include "webview/webview2/com.h"

namespace dp::wv2 {

// The program's own AppUserModelID: the taskbar's grouping and pinning, and
// the name administrators' WebView2 policies address it by.
inline constexpr wchar_t kAppUserModelId[] = L"DuskPane.Card";

inline constexpr int kRuntimeTypeInstalled = 0;  // an Evergreen install
inline constexpr int kRuntimeTypeFolder = 1;     // a browser folder (Fixed Version)

struct Runtime {
  std::wstring versionFolder;  // "...\EdgeWebView\Application\<version>", or the browser folder
  std::wstring clientDll;      // versionFolder\EBWebView\x64\EmbeddedBrowserWebView.dll
  std::string version;         // empty for a browser folder: asked of the runtime once it runs
  int type = kRuntimeTypeInstalled;
};

enum class RuntimeLookup {
  Found,
  Missing,      // nothing usable is registered
  TooOld,       // present, but only older than the minimum
  BadOverride,  // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names a folder without a runtime
};

// In order: the browser folder override (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER,
// else the BrowserExecutableFolder policy); then for each channel (Stable,
// Beta, Dev, Canary; the other way round when WEBVIEW2_RELEASE_CHANNEL_
// PREFERENCE or the ReleaseChannelPreference policy says 1) the EBWebView
// value under EdgeUpdate's ClientState key (machine-wide first, then per
// user) and the documented `pv` version under its Clients keys with the
// install folder of that scope. `why` says what was found when nothing is usable.
RuntimeLookup findRuntime(Runtime& out, std::string& why);

// WEBVIEW2_USER_DATA_FOLDER when an administrator set it; else the folder for the browser profile, one per logon session and elevation:
// %LOCALAPPDATA%\DuskPane\WebView2\session-<id>[-elevated], else the same
// under the temp folder. Never relative (a relative folder would
// land beside whatever the current directory is). False, with `why`, when
// neither can be made.
bool chooseUserDataFolder(std::wstring& out, std::string& why);

// Loads the client DLL (kept loaded for the life of the process) and starts
// creating an environment; the result arrives through `handler` on this
// thread's message loop. Returns the synchronous result; on failure `why`
// says what went wrong.
HRESULT createEnvironment(const Runtime& rt, const std::wstring& userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, std::string& why);

}  // namespace dp::wv2
