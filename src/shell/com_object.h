// The object base every class of the library derives from: an atomic reference count, the
// controlling unknown (the object itself, or the outer object when aggregated) to which every
// interface forwards, and the non-delegating IUnknown that an aggregating object holds.
#ifndef KORVEL_SRC_SHELL_COM_OBJECT_H_
#define KORVEL_SRC_SHELL_COM_OBJECT_H_

#include <atomic>
#include <new>

#include "common/memory.h"
#include "korvel/com.h"

namespace korvel {

class ComObjectRoot {
 public:
  explicit ComObjectRoot(IUnknown* outer);
  virtual ~ComObjectRoot();
  ComObjectRoot(const ComObjectRoot&) = delete;
  ComObjectRoot& operator=(const ComObjectRoot&) = delete;

  // The object's own IUnknown; it never forwards to an outer object.
  IUnknown* NonDelegatingUnknown() { return &inner_; }
  // Construction step, run by the factory after `new` and before the first query.
  virtual HRESULT FinalConstruct() { return S_OK; }

 protected:
  // The object's own interfaces: a pointer of the interface's type, or null.
  virtual void* FindInterface(REFIID riid) = 0;
  // Interfaces answered by inner objects; none unless a class aggregates.
  virtual HRESULT QueryInnerInterface(REFIID riid, void** ppv);
  // The object that reference counting and queries go to.
  IUnknown* ControllingUnknown() const { return outer_; }

  HRESULT OuterQueryInterface(REFIID riid, void** ppv) { return outer_->QueryInterface(riid, ppv); }
  ULONG OuterAddRef() { return outer_->AddRef(); }
  ULONG OuterRelease() { return outer_->Release(); }

 private:
  class NonDelegating final : public IUnknown {
   public:
    explicit NonDelegating(ComObjectRoot* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

   private:
    ComObjectRoot* owner_;
  };

  NonDelegating inner_;
  IUnknown* outer_;
  std::atomic<ULONG> refs_{0};
};

// Implements IUnknown for every interface in `Interfaces` by forwarding to the controlling
// unknown. A class lists the most derived interfaces it implements; its FindInterface answers
// the base interfaces of those too.
template <class... Interfaces>
class ComObject : public ComObjectRoot, public Interfaces... {
 public:
  explicit ComObject(IUnknown* outer) : ComObjectRoot(outer) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return OuterQueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return OuterAddRef(); }
  ULONG Release() override { return OuterRelease(); }
};

// Creates a T alone or as the inner part of `outer`. Aggregated creation may only ask for
// IUnknown (CLASS_E_NOAGGREGATION otherwise) and gives the non-delegating unknown. A failing
// construction step destroys the object and returns its code.
template <class T>
HRESULT CreateComObject(IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  T* object = NewObject<T>(outer);
  if (object == nullptr) return E_OUTOFMEMORY;
  IUnknown* self = object->NonDelegatingUnknown();
  self->AddRef();  // keeps the object alive through its construction step
  HRESULT hr = object->FinalConstruct();
  if (SUCCEEDED(hr)) hr = self->QueryInterface(riid, ppv);
  self->Release();
  return hr;
}

}  // namespace korvel

#endif  // KORVEL_SRC_SHELL_COM_OBJECT_H_
