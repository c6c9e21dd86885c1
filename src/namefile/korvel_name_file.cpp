// Not built yet: creation answers E_NOTIMPL until the class lands.
#include "shell/class_creators.h"

namespace korvel {

HRESULT CreateKorvelNameFile(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateNotYetBuilt(outer, riid, ppv);
}

}  // namespace korvel
