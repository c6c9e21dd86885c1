// Owning holders for what crosses the interfaces: interface pointers (one reference each),
// BSTRs and task-allocator memory. Header-only.
#ifndef KORVEL_COMPTR_H_
#define KORVEL_COMPTR_H_

#include <cassert>
#include <cstddef>
#include <utility>

#include "korvel/com.h"

namespace korvel {

// Holds one reference to an interface. `operator&` hands out the address for an out-pointer
// and asserts the holder is empty, so a held reference is never overwritten.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Implicit on purpose: `ComPtr<T> p = nullptr;` and returning nullptr read like raw pointers.
  ComPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  // Takes over a reference the caller already owns.
  static ComPtr Attach(T* raw) {
    ComPtr p;
    p.ptr_ = raw;
    return p;
  }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_ != nullptr) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (ptr_ != nullptr) std::exchange(ptr_, nullptr)->Release();
  }
  T* Detach() { return std::exchange(ptr_, nullptr); }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  T** operator&() {
    assert(ptr_ == nullptr && "ComPtr already holds a reference");
    return &ptr_;
  }
  // For `void**` out-parameters (QueryInterface, CoCreateInstance and the like).
  void** out() {
    assert(ptr_ == nullptr && "ComPtr already holds a reference");
    return reinterpret_cast<void**>(&ptr_);
  }
  // Queries the held interface for `riid` into `other` (which is emptied first).
  template <class U>
  HRESULT As(ComPtr<U>& other, REFIID riid) const {
    other.Reset();
    if (ptr_ == nullptr) return E_POINTER;
    return ptr_->QueryInterface(riid, other.out());
  }
  template <class U>
  HRESULT As(ComPtr<U>* other, REFIID riid) const {
    return As(*other, riid);
  }

 private:
  T* ptr_ = nullptr;
};

// Owns a BSTR.
class ScopedBstr {
 public:
  ScopedBstr() = default;
  explicit ScopedBstr(const OLECHAR* text) : bstr_(SysAllocString(text)) {}
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  ScopedBstr(ScopedBstr&& other) noexcept : bstr_(std::exchange(other.bstr_, nullptr)) {}
  ~ScopedBstr() { SysFreeString(bstr_); }

  BSTR get() const { return bstr_; }
  BSTR* operator&() {
    assert(bstr_ == nullptr && "ScopedBstr already holds a string");
    return &bstr_;
  }
  BSTR Release() { return std::exchange(bstr_, nullptr); }
  void Reset(BSTR bstr = nullptr) {
    SysFreeString(bstr_);
    bstr_ = bstr;
  }
  ULONG length() const { return SysStringLen(bstr_); }

 private:
  BSTR bstr_ = nullptr;
};

// Owns memory from the task allocator (records and buffers handed out by the library).
template <class T>
class ScopedTaskMem {
 public:
  ScopedTaskMem() = default;
  explicit ScopedTaskMem(T* p) : ptr_(p) {}
  ScopedTaskMem(const ScopedTaskMem&) = delete;
  ScopedTaskMem& operator=(const ScopedTaskMem&) = delete;
  ~ScopedTaskMem() { CoTaskMemFree(ptr_); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T** operator&() {
    assert(ptr_ == nullptr && "ScopedTaskMem already holds memory");
    return &ptr_;
  }
  T* Release() { return std::exchange(ptr_, nullptr); }
  void Reset(T* p = nullptr) {
    CoTaskMemFree(ptr_);
    ptr_ = p;
  }

 private:
  T* ptr_ = nullptr;
};

}  // namespace korvel

#endif  // KORVEL_COMPTR_H_
