// Owning holders for what crosses the interfaces: interface pointers (one reference each),
// BSTRs, task-allocator memory and records with BSTR fields. Header-only.
//
//   korvel::ComPtr<IKorvelAudioFile> file;
//   HRESULT hr = korvel::CreateInstance(CLSID_KorvelAudioFile, file);  // id from the type
//   korvel::ComPtr<IKorvelAudioFile2> file2;
//   hr = file.As(file2);
//   korvel::ScopedRecord<_KVA_FILEHEADER> header;
//   hr = file->GetHeader(&header);  // the names and the record are freed with the holder
#ifndef KORVEL_COMPTR_H_
#define KORVEL_COMPTR_H_

#include <cassert>
#include <cstddef>
#include <memory>
#include <utility>

#include "korvel/com.h"
#include "korvel/korvel.h"

namespace korvel {

// The interface identifier of each interface type, so that queries and creation take it from
// the type: `IidOf<IKorvelAudioFile>()` is IID_IKorvelAudioFile.
template <class T>
struct InterfaceId;  // specialised below for every interface of the library and the runtime

template <class T>
const IID& IidOf() {
  return InterfaceId<T>::value();
}

template <class T>
class ComPtr;

// For the library's own methods that take the identifier as `const GUID* riid` beside a
// `void**` out-parameter: `list->GetItemByIndex(i, IidPtr(item), item.out())` asks for the
// interface that `item` holds.
template <class T>
const GUID* IidPtr(const ComPtr<T>&) {
  return &IidOf<T>();
}

#define KORVEL_INTERFACE_ID(Interface)                    \
  template <>                                             \
  struct InterfaceId<Interface> {                         \
    static const IID& value() { return IID_##Interface; } \
  }
KORVEL_INTERFACE_ID(IUnknown);
KORVEL_INTERFACE_ID(IClassFactory);
KORVEL_INTERFACE_ID(IKorvelAudioFile);
KORVEL_INTERFACE_ID(IKorvelAudioFile2);
KORVEL_INTERFACE_ID(IKorvelCodecInfo);
KORVEL_INTERFACE_ID(IKorvelAudioPbList);
KORVEL_INTERFACE_ID(IKorvelAudioPbList2);
KORVEL_INTERFACE_ID(IKorvelAudioPbList3);
KORVEL_INTERFACE_ID(IKorvelAttributeList);
KORVEL_INTERFACE_ID(IKorvelAttributeList2);
KORVEL_INTERFACE_ID(IKorvelAttribute);
KORVEL_INTERFACE_ID(IKorvelAttribute2);
KORVEL_INTERFACE_ID(IKorvelAttributeRenderer);
KORVEL_INTERFACE_ID(IKorvelAttributeRenderer2);
KORVEL_INTERFACE_ID(IKorvelAttributeFactory);
KORVEL_INTERFACE_ID(IKVAThumbnail);
KORVEL_INTERFACE_ID(IKorvelAlbumFile);
KORVEL_INTERFACE_ID(IKorvelAlbumFile2);
KORVEL_INTERFACE_ID(IKVALSeq);
KORVEL_INTERFACE_ID(IKVALPar);
KORVEL_INTERFACE_ID(IKVALMediaObject);
KORVEL_INTERFACE_ID(IKVALTempo);
KORVEL_INTERFACE_ID(IKorvelNameFile);
#undef KORVEL_INTERFACE_ID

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
  // Takes a reference of its own to `raw` (which may be null).
  static ComPtr Copy(T* raw) {
    if (raw != nullptr) raw->AddRef();
    return Attach(raw);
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
  // The same with the identifier of U.
  template <class U>
  HRESULT As(ComPtr<U>& other) const {
    return As(other, IidOf<U>());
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
  ScopedBstr& operator=(ScopedBstr&& other) noexcept {
    if (this != std::addressof(other)) Reset(other.Release());
    return *this;
  }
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
  ScopedTaskMem(ScopedTaskMem&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ScopedTaskMem& operator=(ScopedTaskMem&& other) noexcept {
    if (this != std::addressof(other)) Reset(other.Release());
    return *this;
  }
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

// Creates an object of class `clsid` in process and asks it for T: CoCreateInstance with the
// identifier of T. `outer` aggregates the new object (T must then be IUnknown).
template <class T>
HRESULT CreateInstance(REFCLSID clsid, ComPtr<T>& object, IUnknown* outer = nullptr) {
  object.Reset();
  return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, IidOf<T>(), object.out());
}

// The same for an interface named at run time (a `riid` parameter handed on), not aggregated.
inline HRESULT CreateInstance(REFCLSID clsid, REFIID iid, void** object) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

// Asks `from` for T (E_POINTER when `from` is null).
template <class T>
HRESULT QueryTo(IUnknown* from, ComPtr<T>& object) {
  object.Reset();
  if (from == nullptr) return E_POINTER;
  return from->QueryInterface(IidOf<T>(), object.out());
}

// Frees the BSTR fields of a record handed out by the library (not the record itself). Records
// without BSTR fields have nothing to free.
inline void FreeRecordFields(_KVA_FILEHEADER* record) {
  SysFreeString(record->m_Name1);
  SysFreeString(record->m_Name2);
}
inline void FreeRecordFields(_KVA_PBLISTHEADER* record) {
  SysFreeString(record->m_Name1);
  SysFreeString(record->m_Name2);
}
inline void FreeRecordFields(_KVN_FILEHEADER* record) {
  SysFreeString(record->m_Name1);
  SysFreeString(record->m_Name2);
}
inline void FreeRecordFields(_KVAL_MEDIAOBJECT* record) { SysFreeString(record->m_URI); }
template <class Record>
void FreeRecordFields(Record*) {}

// Owns a record from the task allocator with its BSTR fields: `operator&` for the `Record**`
// out-parameter of a Get operation; the holder frees the fields and the record.
template <class Record>
class ScopedRecord {
 public:
  ScopedRecord() = default;
  explicit ScopedRecord(Record* record) : ptr_(record) {}
  ScopedRecord(const ScopedRecord&) = delete;
  ScopedRecord& operator=(const ScopedRecord&) = delete;
  ScopedRecord(ScopedRecord&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ScopedRecord& operator=(ScopedRecord&& other) noexcept {
    if (this != std::addressof(other)) Reset(other.Release());
    return *this;
  }
  ~ScopedRecord() { Reset(); }

  Record* get() const { return ptr_; }
  Record* operator->() const { return ptr_; }
  Record& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  Record** operator&() {
    assert(ptr_ == nullptr && "ScopedRecord already holds a record");
    return &ptr_;
  }
  Record* Release() { return std::exchange(ptr_, nullptr); }
  void Reset(Record* record = nullptr) {
    if (ptr_ != nullptr) {
      FreeRecordFields(ptr_);
      CoTaskMemFree(ptr_);
    }
    ptr_ = record;
  }

 private:
  Record* ptr_ = nullptr;
};

}  // namespace korvel

#endif  // KORVEL_COMPTR_H_
