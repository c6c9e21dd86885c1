/*
 * Passes creation on to the stored function and ties the factory's own reference count to the
 * library's lock count.
 */
#include "shell/class_factory.h"

#include "shell/module.h"

namespace korvel {

HRESULT ClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef() {
  const ULONG refs = ++refs_;
  // Only the step from 0 to 1 takes the lock; Release gives it back on the step from 1 to 0.
  if (refs == 1) ModuleLock();
  return refs;
}

ULONG ClassFactory::Release() {
  ULONG current = refs_.load();
  do {
    if (current == 0) return 0;  // an unbalanced Release never wraps the count
  } while (!refs_.compare_exchange_weak(current, current - 1));
  if (current == 1) ModuleUnlock();
  return current - 1;
}

HRESULT ClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
  return create_(pUnkOuter, riid, ppvObject);
}

HRESULT ClassFactory::LockServer(BOOL fLock) {
  if (fLock) {
    ModuleLock();
  } else {
    ModuleUnlock();
  }
  return S_OK;
}

}  // namespace korvel
