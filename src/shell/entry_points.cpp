// The library's exported entry points, and its announcement to the component runtime when
// the library is loaded.
#include <mutex>

#include "common/memory.h"
#include "korvel/korvel.h"
#include "shell/class_factory.h"
#include "shell/class_table.h"
#include "shell/module.h"

namespace korvel {
namespace {

// Held while a slot of g_factories is checked and filled, so two threads asking for the same class
// at once share one factory.
std::mutex g_factory_mutex;
ClassFactory* g_factories[16];  // one per class table row, made on first request and kept
static_assert(sizeof g_factories / sizeof g_factories[0] >= 13, "room for every class");

// An unknown name leaves *clsid untouched.
HRESULT ClassFromName(const OLECHAR* name, CLSID* clsid) {
  const ClassEntry* entry = FindClassByName(name);
  if (entry == nullptr) return CO_E_CLASSSTRING;
  *clsid = *entry->clsid;
  return S_OK;
}

// Runs as the library is loaded and hands over DllGetClassObject, the same pointer
// WithdrawFromRuntime passes to revoke it.
__attribute__((constructor)) void AnnounceToRuntime() {
  KorvelRegisterInprocServer(&DllGetClassObject, &ClassFromName);
}

__attribute__((destructor)) void WithdrawFromRuntime() {
  KorvelRevokeInprocServer(&DllGetClassObject);
}

}  // namespace
}  // namespace korvel

using korvel::ClassFactory;
using korvel::kClassCount;
using korvel::kClassTable;

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  for (size_t i = 0; i < kClassCount; ++i) {
    if (!IsEqualCLSID(*kClassTable[i].clsid, rclsid)) continue;
    ClassFactory* factory;
    {
      std::lock_guard<std::mutex> lock(korvel::g_factory_mutex);
      if (korvel::g_factories[i] == nullptr) {
        korvel::g_factories[i] = korvel::NewObject<ClassFactory>(kClassTable[i].create);
        // The slot stays null here, so the next request for this class tries the allocation again.
        if (korvel::g_factories[i] == nullptr) return E_OUTOFMEMORY;
      }
      factory = korvel::g_factories[i];
    }
    // Called after the lock is released, so this QueryInterface does not run under
    // g_factory_mutex; its result goes straight to the caller.
    return factory->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT DllCanUnloadNow(void) { return korvel::ModuleLockCount() == 0 ? S_OK : S_FALSE; }
