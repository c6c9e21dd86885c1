// The component runtime: allocators, GUID text, and in-process creation.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvel/com.h"
#include "platform/component_library_name.h"
#include "platform/env.h"

using korvel::platform::CurrentEnv;

extern "C" {

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Zero bytes become one, so that an empty request still asks for a real block and a null result
// can be read as failure.
void* CoTaskMemAlloc(size_t cb) { return CurrentEnv().Allocate(cb == 0 ? 1 : cb); }

void* CoTaskMemRealloc(void* pv, size_t cb) {
  return CurrentEnv().Reallocate(pv, cb == 0 ? 1 : cb);
}

void CoTaskMemFree(void* pv) {
  if (pv != nullptr) CurrentEnv().Free(pv);
}

namespace {

// Keeps prefix, text and terminator within 32 bits: with two-byte characters the longest text
// takes 4294967286 bytes, and 4 for the prefix and 2 for the terminator bring the block to
// 4294967292.
constexpr ULONG kMaxBstrChars = (0xFFFFFFFFu - 8) / 2;

// A BSTR points just past its length prefix, so both the length and the address to free lie
// sizeof(ULONG) bytes before it. The pointer must come from SysAllocStringLen and must not be
// null.
ULONG* PrefixOf(BSTR bstr) {
  return reinterpret_cast<ULONG*>(reinterpret_cast<char*>(bstr) - sizeof(ULONG));
}

}  // namespace

// Lays out one block as byte length, characters and a terminator that the length leaves out. With
// two-byte characters, a cch of 3 takes 4 + 6 + 2 = 12 bytes, stores 6 in the prefix, and
// SysStringLen answers 3. Characters are copied by count, so embedded zeros survive.
BSTR SysAllocStringLen(const OLECHAR* pch, ULONG cch) {
  if (cch > kMaxBstrChars) return nullptr;
  const size_t bytes = size_t{cch} * sizeof(OLECHAR);
  auto* block = static_cast<char*>(CurrentEnv().Allocate(sizeof(ULONG) + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const ULONG byte_length = static_cast<ULONG>(bytes);
  std::memcpy(block, &byte_length, sizeof byte_length);
  BSTR text = reinterpret_cast<BSTR>(block + sizeof(ULONG));
  if (pch != nullptr) {
    std::memcpy(text, pch, bytes);
  } else {
    std::memset(text, 0, bytes);
  }
  text[cch] = 0;
  return text;
}

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  size_t length = 0;
  while (psz[length] != 0) {
    if (++length > kMaxBstrChars) return nullptr;
  }
  return SysAllocStringLen(psz, static_cast<ULONG>(length));
}

void SysFreeString(BSTR bstr) {
  if (bstr != nullptr) CurrentEnv().Free(PrefixOf(bstr));
}

ULONG SysStringByteLen(BSTR bstr) { return bstr == nullptr ? 0 : *PrefixOf(bstr); }

ULONG SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / ULONG{sizeof(OLECHAR)}; }

HRESULT CoInitialize(void*) { return S_OK; }
HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }
void CoUninitialize(void) {}

}  // extern "C"

// Helpers with C++ linkage: they return C++ types.
namespace {

// An entry owns one reference to object, taken by CoRegisterClassObject and given back by
// CoRevokeClassObject.
struct RegisteredClass {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;
};

// get_class_object is never null and serves as the server's identity when it is registered twice
// or revoked; class_from_name may be null.
struct InprocServer {
  KorvelGetClassObjectFn get_class_object;
  KorvelClassFromNameFn class_from_name;
};

// The servers as one immutable list, replaced whole when one comes or goes: a lookup takes a
// reference to the current list under the mutex and calls the servers outside it, with no copy.
using ServerList = std::vector<InprocServer>;
using ServerSnapshot = std::shared_ptr<const ServerList>;

// Guards the registered classes, the pointer to the current server list and the cookie counter. It
// is not recursive, so server callbacks and the loading of the component library run without it.
std::mutex g_mutex;
// Built on first use and never destroyed, so it is usable while libraries load and while the
// process exits.
std::vector<RegisteredClass>& Registered() {
  static auto* classes = new std::vector<RegisteredClass>;
  return *classes;
}
ServerSnapshot& Servers() {
  static auto* servers = new ServerSnapshot(std::make_shared<const ServerList>());
  return *servers;
}
DWORD g_next_cookie = 0;

// The component library announces itself when it is loaded. A client that created objects
// only by name may not have linked it in; the runtime then loads it, as it would load a
// registered in-process server.
constexpr const char* kComponentLibrary = korvel::platform::kComponentLibraryName;

// Looks beside this runtime library first (where both are installed), then on the loader's
// search path.
void* LoadComponentLibrary() {
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&CoTaskMemFree), &info) != 0 && info.dli_fname != nullptr) {
    std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) {
      path = path.substr(0, slash + 1) + kComponentLibrary;
      if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) return handle;
    }
  }
  return ::dlopen(kComponentLibrary, RTLD_NOW | RTLD_GLOBAL);
}

ServerSnapshot ServersLoadingOnDemand() {
  ServerSnapshot servers;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    servers = Servers();
  }
  if (!servers->empty()) return servers;
  // Runs once per process, whether it succeeds or not: later calls do not retry, and threads
  // arriving meanwhile wait for it. The mutex is free here because the library registers itself as
  // it loads, and KorvelRegisterInprocServer takes that mutex.
  static void* const loaded = LoadComponentLibrary();
  (void)loaded;
  // Registration replaces the list, so the snapshot taken above is still the empty one and the
  // pointer must be read again.
  std::lock_guard<std::mutex> lock(g_mutex);
  return Servers();
}

}  // namespace

extern "C" {

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void*, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  ServerSnapshot servers;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const RegisteredClass& entry : Registered()) {
      // The first entry for a class wins, and its answer is final even when it fails. Holding the
      // mutex keeps the object alive during the call, since CoRevokeClassObject must remove the
      // entry under it before releasing the reference.
      if (entry.clsid == rclsid) return entry.object->QueryInterface(riid, ppv);
    }
    servers = Servers();
  }
  if (servers->empty()) servers = ServersLoadingOnDemand();
  for (const InprocServer& server : *servers) {
    const HRESULT hr = server.get_class_object(rclsid, riid, ppv);
    // Only CLASS_E_CLASSNOTAVAILABLE passes the request on to the next server; any other result,
    // failures included, ends the search.
    if (hr != CLASS_E_CLASSNOTAVAILABLE) return hr;
  }
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  return hr;
}

// A class may be registered more than once: each call adds an entry with its own cookie, and the
// earliest remaining one answers lookups.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD,
                              DWORD* lpdwRegister) {
  if (pUnk == nullptr || lpdwRegister == nullptr) return E_INVALIDARG;
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return E_INVALIDARG;
  pUnk->AddRef();
  std::lock_guard<std::mutex> lock(g_mutex);
  *lpdwRegister = ++g_next_cookie;
  Registered().push_back({*lpdwRegister, rclsid, pUnk});
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  IUnknown* object = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& classes = Registered();
    for (auto it = classes.begin(); it != classes.end(); ++it) {
      if (it->cookie == dwRegister) {
        object = it->object;
        classes.erase(it);
        break;
      }
    }
  }
  if (object == nullptr) return E_INVALIDARG;
  // Released outside the mutex, because the last release may run a destructor that calls back into
  // this runtime.
  object->Release();
  return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
  const ServerSnapshot servers = ServersLoadingOnDemand();
  for (const InprocServer& server : *servers) {
    if (server.class_from_name != nullptr && server.class_from_name(lpszProgID, lpclsid) == S_OK) {
      return S_OK;
    }
  }
  *lpclsid = GUID_NULL;
  return CO_E_CLASSSTRING;
}

void KorvelRegisterInprocServer(KorvelGetClassObjectFn get_class_object,
                                KorvelClassFromNameFn class_from_name) {
  if (get_class_object == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const InprocServer& server : *Servers()) {
    // A second registration of the same function is dropped, even if it brings another
    // class_from_name.
    if (server.get_class_object == get_class_object) return;
  }
  auto servers = std::make_shared<ServerList>(*Servers());
  servers->push_back({get_class_object, class_from_name});
  Servers() = std::move(servers);
}

void KorvelRevokeInprocServer(KorvelGetClassObjectFn get_class_object) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const ServerList& current = *Servers();
  for (auto it = current.begin(); it != current.end(); ++it) {
    if (it->get_class_object == get_class_object) {
      auto servers = std::make_shared<ServerList>(current.begin(), it);
      servers->insert(servers->end(), it + 1, current.end());
      // May destroy the list that current and it refer to, so neither may be used after this.
      Servers() = std::move(servers);
      return;
    }
  }
}

// Needs room for 39 characters, 38 of text and the terminator, and returns that count; a smaller
// buffer gets nothing written and 0 back. IID_IUnknown gives
// {00000000-0000-0000-C000-000000000046}.
int StringFromGUID2(REFGUID rguid, OLECHAR* lpsz, int cchMax) {
  constexpr int kChars = 39;
  if (lpsz == nullptr || cchMax < kChars) return 0;
  char text[kChars + 1];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                rguid.Data1, rguid.Data2, rguid.Data3, rguid.Data4[0], rguid.Data4[1],
                rguid.Data4[2], rguid.Data4[3], rguid.Data4[4], rguid.Data4[5], rguid.Data4[6],
                rguid.Data4[7]);
  for (int i = 0; i < kChars; ++i) lpsz[i] = static_cast<OLECHAR>(text[i]);
  return kChars;
}

// Accepts just the braced form, with hex digits in either case, and writes *pclsid only after the
// whole text has passed.
HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) {
  if (lpsz == nullptr || pclsid == nullptr) return E_INVALIDARG;
  static const char kShape[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  uint8_t nibbles[32];
  int n = 0;
  for (int i = 0; i < 38; ++i) {
    const OLECHAR c = lpsz[i];
    if (kShape[i] != 'X') {
      // A short string stops here or at the digit test, since its terminator matches neither, so
      // nothing beyond it is read.
      if (c != static_cast<OLECHAR>(kShape[i])) return CO_E_CLASSSTRING;
      continue;
    }
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else {
      return CO_E_CLASSSTRING;
    }
    nibbles[n++] = static_cast<uint8_t>(value);
  }
  if (lpsz[38] != 0) return CO_E_CLASSSTRING;
  // Joins count digits, most significant first: digits 1 and A give 0x1A.
  auto take = [&](int at, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 4) | nibbles[at + i];
    return v;
  };
  pclsid->Data1 = take(0, 8);
  pclsid->Data2 = static_cast<uint16_t>(take(8, 4));
  pclsid->Data3 = static_cast<uint16_t>(take(12, 4));
  for (int i = 0; i < 8; ++i) pclsid->Data4[i] = static_cast<uint8_t>(take(16 + 2 * i, 2));
  return S_OK;
}

}  // extern "C"
