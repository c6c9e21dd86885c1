// The class factory of one class. Factories are made once and kept for the life of the
// library; a factory counts in the library's lock count only while a client holds it.
#ifndef KORVEL_SRC_SHELL_CLASS_FACTORY_H_
#define KORVEL_SRC_SHELL_CLASS_FACTORY_H_

#include <atomic>

#include "korvel/com.h"
#include "shell/class_creators.h"

namespace korvel {

class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(CreateFn create) : create_(create) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
  HRESULT LockServer(BOOL fLock) override;

 private:
  CreateFn create_;
  std::atomic<ULONG> refs_{0};
};

}  // namespace korvel

#endif  // KORVEL_SRC_SHELL_CLASS_FACTORY_H_
