#pragma once
// A COM reference we own, and our event/completion handler objects: each
// handler forwards Invoke to a std::function and lives as long as WebView2
// holds a reference to it.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "base/log.h"

namespace dp::wv2 {

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }

  // Takes over a reference the callee already counted (an out parameter).
  static ComPtr adopt(T* p) noexcept {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Keeps a borrowed pointer (an in parameter) by counting our own reference.
  static ComPtr retain(T* p) noexcept {
    if (p) p->AddRef();
    return adopt(p);
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T** put() noexcept {
    reset();
    return &p_;
  }
  void reset() noexcept {
    if (p_) std::exchange(p_, nullptr)->Release();
  }

  template <class U>
  ComPtr<U> as(const GUID& iid) const noexcept {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// Strings WebView2 hands out are ours to free with CoTaskMemFree.
inline std::wstring takeCoString(LPWSTR s) {
  std::wstring out = s ? std::wstring(s) : std::wstring();
  if (s) CoTaskMemFree(s);
  return out;
}

template <class Iface, const GUID& Iid, class... Args>
class Handler final : public Iface {
 public:
  using Fn = std::function<HRESULT(Args...)>;

  static ComPtr<Iface> make(const char* where, Fn fn) {
    // COM lifetime: the object deletes itself at its last Release.
    return ComPtr<Iface>::adopt(new Handler(where, std::move(fn)));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, Iid)) {
      *out = static_cast<Iface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return fn_(args...);
    } catch (const std::exception& e) {
      logf("panic in %s: %s", where_, e.what());
    } catch (...) {
      logf("panic in %s: unknown fault", where_);
    }
    return S_OK;
  }

 private:
  Handler(const char* where, Fn fn) : where_(where), fn_(std::move(fn)) {}
  ~Handler() = default;

  std::atomic<ULONG> refs_{1};
  const char* where_;
  Fn fn_;
};

}  // namespace dp::wv2
