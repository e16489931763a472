// The WebView2 host end to end, under Wine: the program runs against our fake
// runtime DLL (installed where the loader looks for the real one), without
// any runtime, twice at once; and the executable file itself is checked.
// The program under test is duskpane.exe when it is built, else the small
// test host around the same shell (tools/wv2devhost.exe).
#include "win/webview2_fixture.h"
#include "dp_version.h"

#include <string>

using namespace wv2test;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

TEST_F(WebView2Host, RunsThePageAgainstTheRuntimeAndQuitsCleanly) {
  installRuntime();
  Child child(hostExe(), env());
  ASSERT_TRUE(child.started());
  Outcome run = child.wait();
  ASSERT_TRUE(run.finished) << "the program did not quit";
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  auto rec = record();
  ASSERT_FALSE(rec.empty());

  // Every call into WebView2 came on the UI thread, and only to slots we declared.
  for (const auto& r : rec) {
    EXPECT_TRUE(r["ui"].get<bool>()) << r.dump();
    EXPECT_EQ(r["call"].get<std::string>().rfind("unexpected:", 0), std::string::npos) << r.dump();
  }
  EXPECT_EQ(first(rec, "page.timeout"), nullptr) << "the script did not get its answers";

  const json* created = first(rec, "CreateWebViewEnvironmentWithOptionsInternal");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ((*created)["runtimeType"], 0);
  EXPECT_EQ((*created)["unknown"], true);
  EXPECT_EQ((*created)["userDataFolder"].get<std::string>().rfind((root_ / "local").string(), 0), 0u)
      << (*created)["userDataFolder"];
  // A data folder may be shared only within one logon session: the session is in its name.
  // Nor between an elevated process and one that is not (Wine runs everything elevated).
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  bool elevated = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    TOKEN_ELEVATION e{};
    DWORD got = 0;
    elevated = GetTokenInformation(token, TokenElevation, &e, sizeof e, &got) && e.TokenIsElevated;
    CloseHandle(token);
  }
  EXPECT_EQ(fs::path((*created)["userDataFolder"].get<std::string>()).filename().string(),
            "session-" + std::to_string(session) + (elevated ? "-elevated" : ""));
  // The program's own ID, set before any window (else WebView2 makes one up);
  // where the system cannot say (Wine), only Windows shows it.
  if (!(*created)["appId"].is_null()) {
    EXPECT_EQ((*created)["appId"], "DuskPane.Card");
  }

  // The card window: frameless, topmost, not resizable through its frame.
  const json* parent = first(rec, "Environment.CreateCoreWebView2Controller");
  ASSERT_NE(parent, nullptr);
  EXPECT_TRUE((*parent)["parentOnUiThread"].get<bool>());
  EXPECT_EQ((*parent)["title"], "DuskPane");
  auto style = static_cast<DWORD>((*parent)["style"].get<long long>());
  auto ex = static_cast<DWORD>((*parent)["exStyle"].get<long long>());
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME));
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  // Keyboard focus goes into the page once it is set up, without a click.
  const json* focus = first(rec, "Controller.MoveFocus");
  ASSERT_NE(focus, nullptr) << "focus never moved into the web view";
  EXPECT_EQ((*focus)["reason"], 0) << "PROGRAMMATIC";
  EXPECT_GT(indexOf(rec, "Controller.MoveFocus"), indexOf(rec, "Controller.put_IsVisible"));
  const json* bounds = first(rec, "Controller.put_Bounds");
  ASSERT_NE(bounds, nullptr);
  EXPECT_TRUE((*bounds)["matchesClient"].get<bool>());

  // Release-build settings and the card's background.
  const struct {
    const char* call;
    int value;
  } settings[] = {
      {"Settings.put_AreDefaultContextMenusEnabled", 0}, {"Settings.put_AreDevToolsEnabled", 0},
      {"Settings.put_IsZoomControlEnabled", 0},          {"Settings.put_IsStatusBarEnabled", 0},
      {"Settings.put_AreBrowserAcceleratorKeysEnabled", 0}, {"Settings.put_IsSwipeNavigationEnabled", 0},
      {"Settings.put_IsPinchZoomEnabled", 1},
  };
  for (const auto& s : settings) {
    const json* r = first(rec, s.call);
    ASSERT_NE(r, nullptr) << s.call;
    EXPECT_EQ((*r)["value"], s.value) << s.call;
  }
  const json* bg = first(rec, "Controller.put_DefaultBackgroundColor");
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(*bg, json({{"call", (*bg)["call"]}, {"ui", true}, {"ft", (*bg)["ft"]}, {"a", 255}, {"r", 27}, {"g", 29},
                       {"b", 26}}));

  // The runtime is in place before the page opens, at the app's own origin.
  const json* script = first(rec, "WebView.AddScriptToExecuteOnDocumentCreated");
  const json* nav = first(rec, "WebView.Navigate");
  ASSERT_NE(script, nullptr);
  ASSERT_NE(nav, nullptr);
  EXPECT_LT(indexOf(rec, "WebView.AddScriptToExecuteOnDocumentCreated"), indexOf(rec, "WebView.Navigate"));
  EXPECT_NE((*script)["script"].get<std::string>().find("window.duskpane"), std::string::npos);
  EXPECT_EQ((*nav)["uri"], std::string(kOrigin) + "/");

  // The page and its assets come from the embedded files; nothing else is served.
  int served = 0;
  for (const auto& r : rec) {
    if (r["call"] != "page.fetch") continue;
    std::string uri = r["uri"];
    if (uri.rfind(kOrigin, 0) != 0) {
      EXPECT_FALSE(r["filtered"].get<bool>()) << uri;
      continue;
    }
    ASSERT_TRUE(r["filtered"].get<bool>()) << uri;
    std::string path = uri.substr(std::string(kOrigin).size());
    if (path == "/no-such-file.txt") {
      EXPECT_EQ(r["status"], 404);
      continue;
    }
    ++served;
    EXPECT_EQ(r["status"], 200) << uri;
    fs::path file = path == "/" ? fs::path("index.html") : fs::path(path.substr(1));
    std::string ext = file.extension().string();
    std::string kind = ext == ".html" ? "text/html" : ext == ".css" ? "text/css" : ext == ".js" ? "javascript" : "";
    EXPECT_EQ(r["headers"].get<std::string>().rfind("Content-Type: ", 0), 0u) << uri;
    EXPECT_NE(r["headers"].get<std::string>().find(kind), std::string::npos) << uri << " " << r["headers"];
    if (isProduct()) {
      std::string body = readFile(distDir() / file);
      EXPECT_EQ(r["size"], body.size()) << uri;
      EXPECT_EQ(r["fnv"], fnv64(body)) << uri;
    }
  }
  EXPECT_GE(served, isProduct() ? 3 : 2) << "the start document and its style sheet and script";

  // Messages: answered from the app's origin only; replies and events as data.
  std::set<int> answered;
  bool sawError4 = false, sawError5 = false, sawResult1 = false, sawResult6 = false, sawState = false;
  for (const auto& r : rec) {
    if (r["call"] != "WebView.PostWebMessageAsJson") continue;
    json m = json::parse(r["json"].get<std::string>());
    if (m.contains("id")) {
      int id = m["id"];
      answered.insert(id);
      if (id == 1) sawResult1 = m.contains("result") && m["result"].is_object();
      if (id == 4) sawError4 = m.contains("error");
      if (id == 5) sawError5 = m.contains("error");
      if (id == 6) sawResult6 = m.contains("result");
    } else if (m.value("event", "") == "state") {
      sawState = m.contains("data") && m["data"].is_object();
    }
  }
  EXPECT_TRUE(sawResult1) << "GetState answered with the state";
  EXPECT_EQ(answered.count(2), 0u) << "a foreign origin's call must be ignored";
  EXPECT_EQ(answered.count(3), 0u) << "an origin that only starts like ours must be ignored";
  EXPECT_TRUE(sawError4) << "arguments that are not an array";
  EXPECT_TRUE(sawError5) << "an unknown method";
  EXPECT_TRUE(sawResult6) << "Start";
  EXPECT_TRUE(sawState) << "a state event";

  // Leaving the origin, new windows, a crashed renderer.
  for (const auto& r : rec) {
    if (r["call"] != "page.navigate") continue;
    bool own = r["uri"].get<std::string>().rfind(std::string(kOrigin) + "/", 0) == 0;
    EXPECT_EQ(r["cancelled"].get<bool>(), !own) << r["uri"];
  }
  const json* win = first(rec, "page.openWindow");
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE((*win)["handled"].get<bool>());
  EXPECT_GT(indexOf(rec, "WebView.Reload"), indexOf(rec, "page.crash"));
  EXPECT_LT(indexOf(rec, "WebView.Reload"), rec.size()) << "a crashed renderer is reloaded";
  EXPECT_LT(indexOf(rec, "Controller.Close"), rec.size());

  // Start-up and shut-down both ran; the program saved its preferences.
  if (isProduct()) {
    fs::path prefs = root_ / "local" / "duskpane-prefs.json";
    ASSERT_TRUE(fs::exists(prefs));
    EXPECT_FALSE(json::parse(readFile(prefs), nullptr, false).is_discarded());
  } else {
    std::string notes = readFile(root_ / "local" / "wv2devhost.txt");
    EXPECT_NE(notes.find("startup"), std::string::npos);
    EXPECT_NE(notes.find("shutdown"), std::string::npos);
  }

  const json* firstState = first(rec, "page.firstState");
  ASSERT_NE(firstState, nullptr);
  const json* navigated = first(rec, "WebView.Navigate");
  std::printf("figure: %s: process start to page opened %.0f ms, to first state event %.0f ms\n",
              hostExe().filename().string().c_str(), ((*navigated)["ft"].get<long long>() - run.startFt) / 1e4,
              ((*firstState)["ft"].get<long long>() - run.startFt) / 1e4);
}

TEST_F(WebView2Host, WithoutRuntimeAsksFirstThenFailsWithAnError) {
  Child child(hostExe(), env());
  ASSERT_TRUE(child.started());
  // Answer the question with No, as a user without the runtime might.
  HWND box = nullptr;
  // Wine fills in the box's caption after its buttons exist: wait for both.
  bool found = waitFor(
      [&] {
        return (box = windowOf(child.pid(), L"#32770")) != nullptr && GetDlgItem(box, IDNO) != nullptr &&
               GetWindowTextLengthW(box) > 0;
      },
      20000);
  ASSERT_TRUE(found) << "no Yes/No box appeared";
  wchar_t title[128] = L"";
  GetWindowTextW(box, title, 128);
  EXPECT_STREQ(title, L"DuskPane");
  EXPECT_NE(GetDlgItem(box, IDYES), nullptr);
  EXPECT_NE(GetDlgItem(box, IDNO), nullptr);
  EXPECT_EQ(windowOf(child.pid(), L"DuskPane.Card"), nullptr) << "the box comes before the window";
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));

  Outcome run = child.wait();
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.err.rfind("Error: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("WebView2"), std::string::npos) << run.err;
  EXPECT_TRUE(localFilesContain("fatal: ")) << "the failure is in the log";
  EXPECT_FALSE(fs::exists(root_ / "fake.log")) << "no runtime was loaded";
}

TEST_F(WebView2Host, RefusesARuntimeOlderThanTheMinimum) {
  installRuntime();
  // Re-register the same files under a version folder that is too old.
  fs::path old = root_ / "runtime" / "94.0.992.30";
  fs::rename(root_ / "runtime" / kFakeVersion, old);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kClientStateKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &k), ERROR_SUCCESS);
  std::wstring v = old.wstring();
  RegSetValueExW(k, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                 static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);

  Child child(hostExe(), env());
  ASSERT_TRUE(child.started());
  HWND box = nullptr;
  ASSERT_TRUE(waitFor(
      [&] { return (box = windowOf(child.pid(), L"#32770")) != nullptr && GetDlgItem(box, IDNO) != nullptr; }, 20000));
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));
  Outcome run = child.wait();
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_NE(run.err.find("too old"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(root_ / "fake.log")) << "the old runtime must not be loaded";
}

TEST_F(WebView2Host, SecondLaunchHandsOverAndEnds) {
  installRuntime();
  Child firstRun(hostExe(), env("idle"));
  ASSERT_TRUE(firstRun.started());
  HWND card = nullptr;
  ASSERT_TRUE(waitFor([&] { return (card = windowOf(firstRun.pid(), L"DuskPane.Card")) && IsWindowVisible(card); },
                      30000));
  // Let start-up finish (the first state push follows it), then minimise the card.
  ASSERT_TRUE(waitFor([&] { return first(record(), "WebView.Navigate") != nullptr; }, 20000));
  Sleep(1000);
  ShowWindow(card, SW_MINIMIZE);
  ASSERT_TRUE(waitFor([&] { return IsIconic(card) != FALSE; }, 5000));

  auto t0 = std::chrono::steady_clock::now();
  Child second(hostExe(), env("idle"));
  ASSERT_TRUE(second.started());
  Outcome secondRun = second.wait(20000);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(secondRun.finished) << "the second launch kept running";
  EXPECT_EQ(secondRun.exitCode, 0u) << secondRun.err;
  EXPECT_EQ(windowOf(second.pid(), L"DuskPane.Card"), nullptr);
  std::printf("figure: second launch ended after %lld ms\n", static_cast<long long>(took));

  EXPECT_TRUE(waitFor([&] { return !IsIconic(card) && IsWindowVisible(card); }, 10000))
      << "the first card is shown again";
  EXPECT_TRUE(IsWindow(card));

  PostMessageW(card, WM_CLOSE, 0, 0);
  Outcome run = firstRun.wait(20000);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u) << run.err;
}

TEST_F(WebView2Host, SizesTheCardInDipsForTheScreenDpiWithinItsLimits) {
  // 144 dpi (150 %) for this prefix's user while the card starts; we read
  // its rectangle in physical pixels, as it sets it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  constexpr DWORD kDpi = 144;
  HKEY desk = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_READ | KEY_WRITE, &desk), ERROR_SUCCESS);
  DWORD old = 0, size = sizeof old, type = 0;
  bool hadOld = RegQueryValueExW(desk, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&old), &size) ==
                    ERROR_SUCCESS && type == REG_DWORD;
  RegSetValueExW(desk, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kDpi), sizeof kDpi);
  struct Restore {
    HKEY k;
    bool had;
    DWORD v;
    ~Restore() {
      if (had) RegSetValueExW(k, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
      else RegDeleteValueW(k, L"LogPixels");
      RegCloseKey(k);
    }
  } restore{desk, hadOld, old};

  installRuntime();
  Child card(hostExe(), env("idle"));
  ASSERT_TRUE(card.started());
  HWND hwnd = nullptr;
  ASSERT_TRUE(waitFor([&] { return (hwnd = windowOf(card.pid(), L"DuskPane.Card")) && IsWindowVisible(hwnd); }, 30000));
  ASSERT_TRUE(waitFor([&] { return first(record(), "WebView.Navigate") != nullptr; }, 20000));
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi);
  // Whoever resizes it, the card stays within 260 × 150 … 700 × 700 DIPs.
  RECT big{}, small{};
  SetWindowPos(hwnd, nullptr, 0, 0, 2000, 2000, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(hwnd, &big);
  SetWindowPos(hwnd, nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(hwnd, &small);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  Outcome run = card.wait(20000);
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(big.right - big.left, 1050);
  EXPECT_EQ(big.bottom - big.top, 1050);
  EXPECT_EQ(small.right - small.left, 390);
  EXPECT_EQ(small.bottom - small.top, 225);

  // 300 × 330 device-independent pixels at 150 %.
  EXPECT_EQ(rc.right - rc.left, 450);
  EXPECT_EQ(rc.bottom - rc.top, 495);
  EXPECT_NEAR((rc.left + rc.right) / 2, (mi.rcWork.left + mi.rcWork.right) / 2, 1);
  EXPECT_NEAR((rc.top + rc.bottom) / 2, (mi.rcWork.top + mi.rcWork.bottom) / 2, 1);
}

// --- the executable file ------------------------------------------------------

struct PeFile {
  std::string bytes;
  const IMAGE_NT_HEADERS64* nt = nullptr;

  explicit PeFile(const fs::path& p) : bytes(readFile(p)) {
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return;
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 ||
        static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > bytes.size())
      return;
    nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
  }
  const char* at(DWORD rva) const {
    auto* sec = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++sec) {
      DWORD size = std::max(sec->Misc.VirtualSize, sec->SizeOfRawData);
      if (rva >= sec->VirtualAddress && rva < sec->VirtualAddress + size) {
        std::size_t off = rva - sec->VirtualAddress + sec->PointerToRawData;
        return off < bytes.size() ? bytes.data() + off : nullptr;
      }
    }
    return nullptr;
  }
  std::vector<std::string> imports() const {
    std::vector<std::string> out;
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(dir.VirtualAddress));
    for (; d && d->Name; ++d)
      if (const char* name = at(d->Name)) out.push_back(name);
    return out;
  }
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(WebView2Executable, IsAStaticGuiProgramWithItsResources) {
  fs::path exe = productExe();
  if (!fs::exists(exe)) GTEST_SKIP() << "duskpane.exe is not built yet";
  PeFile pe(exe);
  ASSERT_NE(pe.nt, nullptr);
  EXPECT_EQ(pe.nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);  // PE32+
  EXPECT_EQ(pe.nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(pe.nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

  std::printf("figure: duskpane.exe %llu bytes\n", static_cast<unsigned long long>(fs::file_size(exe)));

  HMODULE mod = LoadLibraryExW(exe.wstring().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(mod, nullptr);
  auto resource = [mod](LPCWSTR type, LPCWSTR name) {
    HRSRC r = FindResourceW(mod, name, type);
    if (!r) return std::string();
    HGLOBAL g = LoadResource(mod, r);
    return std::string(static_cast<const char*>(LockResource(g)), SizeofResource(mod, r));
  };
  std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  for (const char* part : {"<dpiAware", ">true</dpiAware>", ">permonitorv2,system</dpiAwareness>",
                           "level=\"asInvoker\"", "Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\""})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;

  std::string icons = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
  ASSERT_GE(icons.size(), 6u);
  EXPECT_EQ(reinterpret_cast<const WORD*>(icons.data())[2], 6) << "one icon group of six sizes";

  // The version block, read the way Explorer does.
  HMODULE ver = LoadLibraryW(L"version.dll");
  ASSERT_NE(ver, nullptr);
  using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
  auto size = reinterpret_cast<SizeFn>(reinterpret_cast<void*>(GetProcAddress(ver, "GetFileVersionInfoSizeW")));
  auto info = reinterpret_cast<InfoFn>(reinterpret_cast<void*>(GetProcAddress(ver, "GetFileVersionInfoW")));
  auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(ver, "VerQueryValueW")));
  ASSERT_TRUE(size && info && query);
  DWORD n = size(exe.wstring().c_str(), nullptr);
  ASSERT_GT(n, 0u);
  std::vector<char> block(n);
  ASSERT_TRUE(info(exe.wstring().c_str(), 0, n, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(query(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // The block follows the project's one version number.
  EXPECT_EQ(fixed->dwFileVersionMS, (DWORD{DP_VERSION_MAJOR} << 16) | DP_VERSION_MINOR);
  EXPECT_EQ(fixed->dwFileVersionLS, DWORD{DP_VERSION_PATCH} << 16);
  wchar_t* product = nullptr;
  ASSERT_TRUE(query(block.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", reinterpret_cast<void**>(&product),
                    &len));
  EXPECT_STREQ(product, L"" DP_VERSION);
  wchar_t* copyright = nullptr;
  ASSERT_TRUE(query(block.data(), L"\\StringFileInfo\\040904B0\\LegalCopyright",
                    reinterpret_cast<void**>(&copyright), &len));
  EXPECT_NE(std::wstring(copyright).find(L"MIT License"), std::wstring::npos);
  FreeLibrary(ver);
  FreeLibrary(mod);
}

// Asked from a terminal or a script, the program says its version and ends at
// once: no window, no runtime needed, no hand-over to a running card.
TEST(WebView2Executable, SaysItsVersionAndEnds) {
  fs::path exe = productExe();
  if (!fs::exists(exe)) GTEST_SKIP() << "duskpane.exe is not built yet";
  Child child(exe, {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\nowhere"}}, L"--version");
  ASSERT_TRUE(child.started());
  Outcome r = child.wait(30000);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.err, "DuskPane " DP_VERSION "\n");
}

// The DLLs Windows 10 and 11 list under Session Manager\KnownDLLs: always
// mapped from System32, whatever lies beside the executable. Every other
// DLL a program imports is looked for in the executable's folder first.
const std::set<std::string> kKnownDlls = {
    "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",    "difxapi.dll",
    "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",    "kernel32.dll", "msctf.dll",
    "msvcrt.dll",   "normaliz.dll", "nsi.dll",      "ole32.dll",    "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll",   "sechost.dll",  "setupapi.dll", "shcore.dll",    "shell32.dll",  "shlwapi.dll",
    "user32.dll",   "wldap32.dll",  "ws2_32.dll"};

TEST(WebView2Executable, ShippedProgramsImportOnlyKnownDlls) {
  int checked = 0;
  for (const char* name : {"duskpane.exe", "duskpane-pipe.exe"}) {
    SCOPED_TRACE(name);
    fs::path exe = toolsDir().parent_path() / name;
    if (!fs::exists(exe)) continue;
    ++checked;
    PeFile pe(exe);
    ASSERT_NE(pe.nt, nullptr);
    std::string list;
    for (const auto& dll : pe.imports()) {
      list += dll + " ";
      // API sets are names the loader resolves itself, never files it searches for.
      EXPECT_TRUE(kKnownDlls.count(lower(dll)) || lower(dll).rfind("api-ms-win-", 0) == 0) << dll;
    }
    // Delay-loaded DLLs are searched for as late loads are; none of ours are.
    EXPECT_EQ(pe.nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size, 0u);
    std::printf("figure: %s imports: %s\n", name, list.c_str());
  }
  if (checked == 0) GTEST_SKIP() << "no program is built yet";
}

// A copy of each program in a Downloads folder, beside DLLs named like system
// ones (dwmapi.dll, which the card calls, and wtsapi32.dll, which the fake
// runtime loads by bare name as a real runtime loads its helpers).
TEST_F(WebView2Host, ADllPlantedBesideTheProgramIsNeverLoaded) {
  const fs::path planted = toolsDir() / "planted";
  ASSERT_TRUE(fs::exists(planted / "dwmapi.dll")) << planted;
  const fs::path downloads = root_ / "Downloads";
  fs::create_directories(downloads);
  for (const char* name : {"dwmapi.dll", "wtsapi32.dll"})
    fs::copy_file(planted / "dwmapi.dll", downloads / name, fs::copy_options::overwrite_existing);
  const fs::path mark = root_ / "planted.txt";
  const std::vector<std::pair<std::wstring, std::wstring>> plant = {{L"DP_PLANT_MARK", mark.wstring()}};
  // Wine prefers its built-in DLLs; for these programs it is told to take a
  // DLL file it finds first, as Windows does (the prefix's per-program
  // overrides: a child does not take WINEDLLOVERRIDES from its parent's block).
  struct WineOverrides {
    std::vector<std::wstring> keys;
    explicit WineOverrides(std::initializer_list<const wchar_t*> exes) {
      for (const wchar_t* exe : exes) {
        keys.push_back(std::wstring(L"Software\\Wine\\AppDefaults\\") + exe);
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, (keys.back() + L"\\DllOverrides").c_str(), 0, nullptr, 0, KEY_WRITE,
                            nullptr, &k, nullptr) != ERROR_SUCCESS)
          continue;
        for (const wchar_t* dll : {L"dwmapi", L"wtsapi32"})
          RegSetValueExW(k, dll, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"native,builtin"), sizeof L"native,builtin");
        RegCloseKey(k);
      }
    }
    ~WineOverrides() {
      for (const auto& k : keys) RegDeleteTreeW(HKEY_CURRENT_USER, k.c_str());
    }
  } overrides{L"dll_probe.exe", L"duskpane.exe", L"duskpane-pipe.exe", L"wv2devhost.exe"};
  auto marks = [&] { return fs::exists(mark) ? readFile(mark) : std::string(); };

  // The control: a program that keeps the default search finds both.
  fs::copy_file(planted / "dll_probe.exe", downloads / "dll_probe.exe", fs::copy_options::overwrite_existing);
  for (const wchar_t* name : {L"dwmapi.dll", L"wtsapi32.dll"}) {
    fs::remove(mark);
    Child probe(downloads / "dll_probe.exe", env("idle", plant), name);
    ASSERT_TRUE(probe.started());
    Outcome run = probe.wait(30000);
    EXPECT_EQ(run.exitCode, 0u) << fs::path(name).string();
    EXPECT_NE(marks().find("dll_probe.exe"), std::string::npos) << "the planted " << fs::path(name).string()
                                                                 << " was not found: the test proves nothing";
  }

  // The card, against the fake runtime, from start to a clean quit.
  fs::remove(mark);
  installRuntime();
  const fs::path card = downloads / hostExe().filename();
  fs::copy_file(hostExe(), card, fs::copy_options::overwrite_existing);
  auto more = plant;
  more.emplace_back(L"DP_FAKE_WV2_LOAD", L"wtsapi32.dll");
  {
    Child child(card, env("quit", more));
    ASSERT_TRUE(child.started());
    Outcome run = child.wait(60000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(first(record(), "runtime.loadLibrary"), nullptr) << "the runtime never started";
    EXPECT_EQ(marks(), "") << "a planted DLL ran inside the card";
  }

  // The pipe host: until its card window is up, then its input ends.
  const fs::path pipeExe = toolsDir().parent_path() / "duskpane-pipe.exe";
  if (!fs::exists(pipeExe)) return;
  fs::remove(mark);
  fs::copy_file(pipeExe, downloads / "duskpane-pipe.exe", fs::copy_options::overwrite_existing);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&inRead, &inWrite, &sa, 0));
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  Child pipe(downloads / "duskpane-pipe.exe", env("idle", plant), L"", inRead);
  CloseHandle(inRead);
  ASSERT_TRUE(pipe.started());
  EXPECT_TRUE(waitFor([&] { return windowOf(pipe.pid(), L"DuskPanePipeCard") != nullptr; }, 30000))
      << "the pipe host's card never appeared";
  CloseHandle(inWrite);
  Outcome run = pipe.wait(30000);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(marks(), "") << "a planted DLL ran inside the pipe host";
}

}  // namespace
