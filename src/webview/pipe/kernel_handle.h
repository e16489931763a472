/*
 * Holds one HANDLE and closes it when it is reset, replaced or destroyed; a move passes ownership
 * and leaves the source empty.
 */
#pragma once
// Owner of a kernel object handle (mutex, event, thread): closed once, never copied.
#include <windows.h>

#include <utility>

namespace dp::pipe {

class KernelHandle {
 public:
  KernelHandle() noexcept = default;
  // INVALID_HANDLE_VALUE is stored as null, so operator bool reports it as empty and reset never
  // closes it.
  explicit KernelHandle(HANDLE h) noexcept : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~KernelHandle() { reset(); }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;
  KernelHandle(KernelHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  KernelHandle& operator=(KernelHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  HANDLE get() const noexcept { return h_; }
  explicit operator bool() const noexcept { return h_ != nullptr; }
  void reset() noexcept {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace dp::pipe
