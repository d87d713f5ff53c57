// Microsoft::WRL::ComPtr: the owning smart pointer of a COM interface.
#pragma once

#include <dxgi.h>

#include <utility>

namespace Microsoft {
namespace WRL {

// A ComPtr owns one reference to the interface it holds: taking a raw pointer or copying adds a
// reference, moving carries it over, and release() gives it back. The copy, move and raw-pointer
// assignments build a temporary and swap with it, so the old reference is dropped only after the
// new one is held. The & operator yields a ComPtrRef, which empties the pointer when it converts
// to T** or void**, just before a callee writes a new reference there.
template <typename T>
class ComPtr;

namespace Details {
// What &comPtr gives: usable as T** or void** out-parameter, releasing what the pointer held.
template <typename T>
class ComPtrRef {
 public:
  explicit ComPtrRef(ComPtr<T>* ptr) : ptr_(ptr) {}
  operator T**() const { return ptr_->ReleaseAndGetAddressOf(); }
  operator void**() const { return reinterpret_cast<void**>(ptr_->ReleaseAndGetAddressOf()); }
  T* operator*() const { return ptr_->Get(); }

 private:
  ComPtr<T>* ptr_;
};
}  // namespace Details

template <typename T>
class ComPtr {
 public:
  using InterfaceType = T;

  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* p) : p_(p) { addRef(); }
  ComPtr(const ComPtr& other) : p_(other.p_) { addRef(); }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~ComPtr() { release(); }

  ComPtr& operator=(const ComPtr& other) {
    ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(T* p) {
    ComPtr(p).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    release();
    return *this;
  }

  Details::ComPtrRef<T> operator&() { return Details::ComPtrRef<T>(this); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* const* GetAddressOf() const { return &p_; }
  // Keeps the held reference, unlike the & operator, so it suits calls that read the pointer.
  T** GetAddressOf() { return &p_; }
  T** ReleaseAndGetAddressOf() {
    release();
    return &p_;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  // Takes over the caller's reference without AddRef; Detach is the reverse and gives one away
  // without Release.
  void Attach(T* p) {
    release();
    p_ = p;
  }
  void Reset() { release(); }
  void Swap(ComPtr& other) { std::swap(p_, other.p_); }

  template <typename U>
  HRESULT As(Details::ComPtrRef<U> out) const {
    return p_->QueryInterface(__uuidof(U), static_cast<void**>(out));
  }

 private:
  void addRef() {
    if (p_) p_->AddRef();
  }
  void release() {
    // The member is cleared before Release runs, so code re-entered from there finds null.
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* p_ = nullptr;
};

}  // namespace WRL
}  // namespace Microsoft

template <typename T>
void** IID_PPV_ARGS_Helper(Microsoft::WRL::Details::ComPtrRef<T> pp) {
  return pp;
}
