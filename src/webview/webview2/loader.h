#pragma once
// Finds the installed Evergreen WebView2 runtime and starts an environment
// from its client DLL, without Microsoft's loader DLL.
#include <windows.h>

#include <string>

#include "webview/webview2/com.h"

namespace dp::wv2 {

struct Runtime {
  std::wstring versionFolder;  // "...\EdgeWebView\Application\<version>"
  std::wstring clientDll;      // versionFolder\EBWebView\x64\EmbeddedBrowserWebView.dll
  std::string version;
};

// The first usable registration (machine-wide first, then per user): a
// version folder at or above the minimum whose client DLL exists. False, with
// what was found in `why`, when there is none.
bool findRuntime(Runtime& out, std::string& why);

// Loads the client DLL (kept loaded for the life of the process) and starts
// creating an environment; the result arrives through `handler` on this
// thread's message loop. Returns the synchronous result; on failure `why`
// says what went wrong.
HRESULT createEnvironment(const Runtime& rt, const std::wstring& userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, std::string& why);

}  // namespace dp::wv2
