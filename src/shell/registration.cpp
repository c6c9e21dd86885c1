// Registration of the classes in the registry store: built with the registry store itself.
#include "korvel/korvel.h"

extern "C" HRESULT DllRegisterServer(void) { return E_NOTIMPL; }
extern "C" HRESULT DllUnregisterServer(void) { return E_NOTIMPL; }
