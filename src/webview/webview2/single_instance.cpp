#include "webview/webview2/single_instance.h"

#include <shellapi.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/log.h"
#include "webview/webview2/text.h"

namespace dp::wv2 {
namespace {

constexpr DWORD kSendTimeoutMs = 3000;
constexpr int kFindAttempts = 30;  // × 100 ms: a first launch still starting up
constexpr auto kFindPause = std::chrono::milliseconds(100);
constexpr std::size_t kMaxHandoverBytes = 256 * 1024;

// Backslashes would name another namespace; the id is ours but stays a name.
std::wstring objectName(const std::string& id) {
  std::wstring w = wide(id);
  for (auto& c : w)
    if (c == L'\\') c = L'_';
  return w;
}

}  // namespace

SingleInstance::~SingleInstance() {
  window_.reset();
  if (mutex_) CloseHandle(mutex_);
}

SingleInstance::Claim SingleInstance::acquire(const std::string& id) {
  id_ = objectName(id);
  std::wstring name = L"Local\\" + id_;
  mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
  DWORD err = GetLastError();
  if (!mutex_) {
    // The lock exists but is not ours to open: a card started as
    // administrator made it. Windows blocks our hand-over message to it
    // too, and a second card would fight the first for the desktop.
    if (err == ERROR_ACCESS_DENIED) return Claim::RunningElevated;
    // Without the lock we cannot tell; running is better than refusing to.
    logf("single instance: cannot create the lock (error %lu)", static_cast<unsigned long>(err));
    return Claim::First;
  }
  return err == ERROR_ALREADY_EXISTS ? Claim::Running : Claim::First;
}

bool SingleInstance::listen(Handover onHandover) {
  onHandover_ = std::move(onHandover);
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &SingleInstance::wndProc;
  wc.hInstance = inst;
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // already registered on a second run in one process: fine
  window_.reset(CreateWindowExW(0, kWindowClass, id_.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, this));
  return static_cast<bool>(window_);
}

bool SingleInstance::handOver() const {
  HWND target = nullptr;
  for (int i = 0; i < kFindAttempts && !target; ++i) {
    target = FindWindowExW(HWND_MESSAGE, nullptr, kWindowClass, id_.c_str());
    if (!target) std::this_thread::sleep_for(kFindPause);
  }
  if (!target) {
    logf("single instance: the running card did not answer");
    return false;
  }
  nlohmann::json msg;
  msg["args"] = nlohmann::json::array();
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i) msg["args"].push_back(utf8(argv[i]));
    LocalFree(argv);
  }
  wchar_t cwd[MAX_PATH * 4] = L"";
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(std::size(cwd)), cwd);
  msg["cwd"] = n > 0 && n < std::size(cwd) ? utf8(cwd) : std::string();
  std::string body = msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  // Let the running card come to the front: this process holds the
  // foreground right that the user's launch gave it.
  DWORD pid = 0;
  GetWindowThreadProcessId(target, &pid);
  if (pid) AllowSetForegroundWindow(pid);

  COPYDATASTRUCT cds{};
  cds.dwData = kCopyDataTag;
  cds.cbData = static_cast<DWORD>(body.size());
  cds.lpData = body.data();
  DWORD_PTR answer = 0;
  LRESULT ok = SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                   SMTO_ABORTIFHUNG | SMTO_BLOCK, kSendTimeoutMs, &answer);
  return ok && answer == TRUE;
}

LRESULT CALLBACK SingleInstance::wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->handle(hwnd, msg, wp, lp);
}

LRESULT SingleInstance::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  if (msg != WM_COPYDATA) return DefWindowProcW(hwnd, msg, wp, lp);
  try {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (!cds || cds->dwData != kCopyDataTag || cds->cbData > kMaxHandoverBytes) return FALSE;
    std::string_view body(static_cast<const char*>(cds->lpData), cds->lpData ? cds->cbData : 0);
    std::vector<std::string> args;
    std::string cwd;
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) {
      if (auto a = j.find("args"); a != j.end() && a->is_array())
        for (const auto& v : *a)
          if (v.is_string()) args.push_back(v.get<std::string>());
      if (auto c = j.find("cwd"); c != j.end() && c->is_string()) cwd = c->get<std::string>();
    }
    if (onHandover_) onHandover_(std::move(args), std::move(cwd));
    return TRUE;
  } catch (const std::exception& e) {
    logf("panic in second-instance handover: %s", e.what());
  } catch (...) {
    logf("panic in second-instance handover: unknown fault");
  }
  return FALSE;
}

}  // namespace dp::wv2
