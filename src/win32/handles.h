#pragma once
// Owners for every Win32 handle and GDI object the native code holds: each
// owner closes its handle exactly once, can be moved but never copied.
//
// Every owner also keeps a count of the live objects of its kind. The system
// cannot tell us (GetGuiResources answers 0 under Wine), so the leak tests
// read these counts instead. Counting costs one relaxed atomic add per
// create/close; build with DP_COUNT_HANDLES=0 to drop it.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <utility>

#ifndef DP_COUNT_HANDLES
#define DP_COUNT_HANDLES 1
#endif

namespace dp {

enum class HandleKind : int { Region, Brush, Bitmap, GdiObject, Dc, Window, WinEventHook, RegKey, Icon, Kernel, Count };

namespace handle_count {
inline std::atomic<long> live[static_cast<std::size_t>(HandleKind::Count)]{};
inline void up([[maybe_unused]] HandleKind k) noexcept {
#if DP_COUNT_HANDLES
  live[static_cast<std::size_t>(k)].fetch_add(1, std::memory_order_relaxed);
#endif
}
inline void down([[maybe_unused]] HandleKind k) noexcept {
#if DP_COUNT_HANDLES
  live[static_cast<std::size_t>(k)].fetch_sub(1, std::memory_order_relaxed);
#endif
}
}  // namespace handle_count

// Objects of this kind currently held by an owner (always 0 with counting off).
inline long liveHandles(HandleKind k) noexcept {
  return handle_count::live[static_cast<std::size_t>(k)].load(std::memory_order_relaxed);
}

template <class Traits>
class HandleOwner {
 public:
  using handle_type = typename Traits::handle_type;

  HandleOwner() noexcept = default;
  explicit HandleOwner(handle_type h) noexcept : h_(h) {
    if (h_) handle_count::up(Traits::kind);
  }
  ~HandleOwner() { reset(); }

  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;
  HandleOwner(HandleOwner&& o) noexcept : h_(std::exchange(o.h_, handle_type{})) {}
  HandleOwner& operator=(HandleOwner&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, handle_type{});
    }
    return *this;
  }

  handle_type get() const noexcept { return h_; }
  explicit operator bool() const noexcept { return h_ != handle_type{}; }

  // Gives the handle away to a new owner (SetWindowRgn makes the system the
  // owner of the region, for instance); it no longer counts as ours.
  handle_type release() noexcept {
    if (h_) handle_count::down(Traits::kind);
    return std::exchange(h_, handle_type{});
  }

  void reset(handle_type h = handle_type{}) noexcept {
    if (h_) {
      Traits::close(h_);
      handle_count::down(Traits::kind);
    }
    h_ = h;
    if (h_) handle_count::up(Traits::kind);
  }

 private:
  handle_type h_{};
};

namespace handle_traits {
struct Region {
  using handle_type = HRGN;
  static constexpr HandleKind kind = HandleKind::Region;
  static void close(HRGN h) noexcept { DeleteObject(h); }
};
struct Brush {
  using handle_type = HBRUSH;
  static constexpr HandleKind kind = HandleKind::Brush;
  static void close(HBRUSH h) noexcept { DeleteObject(h); }
};
struct Bitmap {
  using handle_type = HBITMAP;
  static constexpr HandleKind kind = HandleKind::Bitmap;
  static void close(HBITMAP h) noexcept { DeleteObject(h); }
};
struct GdiObject {
  using handle_type = HGDIOBJ;
  static constexpr HandleKind kind = HandleKind::GdiObject;
  static void close(HGDIOBJ h) noexcept { DeleteObject(h); }
};
// A device context made by CreateCompatibleDC/CreateDC (not GetDC: see WindowDc).
struct MemoryDc {
  using handle_type = HDC;
  static constexpr HandleKind kind = HandleKind::Dc;
  static void close(HDC h) noexcept { DeleteDC(h); }
};
// DestroyWindow works only on the thread that created the window: let the
// owner die on that thread.
struct Window {
  using handle_type = HWND;
  static constexpr HandleKind kind = HandleKind::Window;
  static void close(HWND h) noexcept { DestroyWindow(h); }
};
struct WinEventHook {
  using handle_type = HWINEVENTHOOK;
  static constexpr HandleKind kind = HandleKind::WinEventHook;
  static void close(HWINEVENTHOOK h) noexcept { UnhookWinEvent(h); }
};
struct RegKey {
  using handle_type = HKEY;
  static constexpr HandleKind kind = HandleKind::RegKey;
  static void close(HKEY h) noexcept { RegCloseKey(h); }
};
// Only icons made by us (CreateIconIndirect, CopyIcon); a shared icon from
// WM_GETICON or the class belongs to its window and must not be destroyed.
struct Icon {
  using handle_type = HICON;
  static constexpr HandleKind kind = HandleKind::Icon;
  static void close(HICON h) noexcept { DestroyIcon(h); }
};
// Kernel objects closed with CloseHandle (events, threads, processes, pipes).
struct Kernel {
  using handle_type = HANDLE;
  static constexpr HandleKind kind = HandleKind::Kernel;
  static void close(HANDLE h) noexcept { CloseHandle(h); }
};
}  // namespace handle_traits

using Region = HandleOwner<handle_traits::Region>;
using Brush = HandleOwner<handle_traits::Brush>;
using Bitmap = HandleOwner<handle_traits::Bitmap>;
using GdiObject = HandleOwner<handle_traits::GdiObject>;
using MemoryDc = HandleOwner<handle_traits::MemoryDc>;
using Window = HandleOwner<handle_traits::Window>;
using WinEventHook = HandleOwner<handle_traits::WinEventHook>;
using RegKey = HandleOwner<handle_traits::RegKey>;
using Icon = HandleOwner<handle_traits::Icon>;
// Not for INVALID_HANDLE_VALUE results (CreateFile): check those before owning.
using Event = HandleOwner<handle_traits::Kernel>;
using KernelHandle = HandleOwner<handle_traits::Kernel>;

// A window's device context from GetDC, given back with ReleaseDC.
class WindowDc {
 public:
  WindowDc() noexcept = default;
  explicit WindowDc(HWND hwnd) noexcept : hwnd_(hwnd), dc_(GetDC(hwnd)) {
    if (dc_) handle_count::up(HandleKind::Dc);
  }
  ~WindowDc() { reset(); }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  WindowDc(WindowDc&& o) noexcept : hwnd_(std::exchange(o.hwnd_, nullptr)), dc_(std::exchange(o.dc_, nullptr)) {}
  WindowDc& operator=(WindowDc&& o) noexcept {
    if (this != &o) {
      reset();
      hwnd_ = std::exchange(o.hwnd_, nullptr);
      dc_ = std::exchange(o.dc_, nullptr);
    }
    return *this;
  }
  HDC get() const noexcept { return dc_; }
  explicit operator bool() const noexcept { return dc_ != nullptr; }
  void reset() noexcept {
    if (dc_) {
      ReleaseDC(hwnd_, dc_);
      handle_count::down(HandleKind::Dc);
    }
    hwnd_ = nullptr;
    dc_ = nullptr;
  }

 private:
  HWND hwnd_ = nullptr;
  HDC dc_ = nullptr;
};

}  // namespace dp
