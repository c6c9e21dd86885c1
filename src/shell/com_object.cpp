/*
 * Implements the identity and lifetime of objects that stand alone or inside an outer one. Each
 * object holds a module lock from construction to destruction.
 */
#include "shell/com_object.h"

#include "shell/module.h"

namespace korvel {

ComObjectRoot::ComObjectRoot(IUnknown* outer)
    : inner_(this), outer_(outer != nullptr ? outer : &inner_) {
  ModuleLock();
}

ComObjectRoot::~ComObjectRoot() { ModuleUnlock(); }

HRESULT ComObjectRoot::QueryInnerInterface(REFIID, void** ppv) {
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT ComObjectRoot::NonDelegating::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IUnknown*>(this);
    // Counts on the object itself, since this pointer is its own unknown.
    AddRef();
    return S_OK;
  }
  if (void* found = owner_->FindInterface(riid)) {
    *ppv = found;
    // Other interfaces release through the controlling unknown, so their reference must be taken
    // there.
    owner_->OuterAddRef();
    return S_OK;
  }
  return owner_->QueryInnerInterface(riid, ppv);
}

ULONG ComObjectRoot::NonDelegating::AddRef() { return ++owner_->refs_; }

ULONG ComObjectRoot::NonDelegating::Release() {
  const ULONG left = --owner_->refs_;
  if (left == 0) {
    owner_->refs_ = 1;  // guards against a second delete while inner objects let go
    delete owner_;
  }
  return left;
}

}  // namespace korvel
