// Component object types and services: the fixed-width types, result codes, GUIDs, IUnknown,
// IClassFactory, the task and string allocators and in-process object creation. Provided by
// libkorvel_platform.
#ifndef KORVEL_COM_H_
#define KORVEL_COM_H_

#include <cstddef>
#include <cstdint>

#include "korvel/export.h"

// Widths are fixed on every system.
typedef uint8_t BYTE;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int32_t BOOL;
typedef int32_t HRESULT;
typedef double DATE;
typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;
typedef const OLECHAR* LPCOLESTR;

static_assert(sizeof(BYTE) == 1 && sizeof(USHORT) == 2 && sizeof(ULONG) == 4 && sizeof(LONG) == 4 &&
                  sizeof(BOOL) == 4 && sizeof(HRESULT) == 4 && sizeof(DATE) == 8 &&
                  sizeof(OLECHAR) == 2,
              "fixed-width platform types");

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

// A platform error number as a failure code (facility 7).
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t error) {
  return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFFu) | 0x80070000u);
}

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x00000001u;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1u;
constexpr DWORD COINIT_MULTITHREADED = 0x0u;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2u;
constexpr DWORD REGCLS_SINGLEUSE = 0x0u;
constexpr DWORD REGCLS_MULTIPLEUSE = 0x1u;

// Standard interface identifiers; storage in libkorvel_platform.
extern "C" KORVEL_PLATFORM_API const IID IID_IUnknown;
extern "C" KORVEL_PLATFORM_API const IID IID_IClassFactory;
extern "C" KORVEL_PLATFORM_API const GUID GUID_NULL;

// Every interface derives from IUnknown; methods use the platform's calling convention.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : public IUnknown {
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT LockServer(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;
};

extern "C" {

// Task allocator: records and buffers handed to callers. Free with CoTaskMemFree.
KORVEL_PLATFORM_API void* CoTaskMemAlloc(size_t cb);
KORVEL_PLATFORM_API void* CoTaskMemRealloc(void* pv, size_t cb);
KORVEL_PLATFORM_API void CoTaskMemFree(void* pv);

// String allocator: a 32-bit byte length before a zero-terminated UTF-16 buffer.
KORVEL_PLATFORM_API BSTR SysAllocString(const OLECHAR* psz);
KORVEL_PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* pch, ULONG cch);
KORVEL_PLATFORM_API void SysFreeString(BSTR bstr);
KORVEL_PLATFORM_API ULONG SysStringLen(BSTR bstr);
KORVEL_PLATFORM_API ULONG SysStringByteLen(BSTR bstr);

// Apartment set-up has nothing to do here; kept so that ported clients compile unchanged.
KORVEL_PLATFORM_API HRESULT CoInitialize(void* pvReserved);
KORVEL_PLATFORM_API HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);
KORVEL_PLATFORM_API void CoUninitialize(void);

// In-process creation: classes registered at run time first, then the in-process servers
// (the component library registers itself when it is loaded). Unknown class: REGDB_E_CLASSNOTREG.
KORVEL_PLATFORM_API HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter,
                                             DWORD dwClsContext, REFIID riid, void** ppv);
KORVEL_PLATFORM_API HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved,
                                             REFIID riid, void** ppv);
KORVEL_PLATFORM_API HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk,
                                                  DWORD dwClsContext, DWORD flags,
                                                  DWORD* lpdwRegister);
KORVEL_PLATFORM_API HRESULT CoRevokeClassObject(DWORD dwRegister);
KORVEL_PLATFORM_API HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);

// GUID text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; cchMax must be at least 39.
// Returns the characters written with the terminator, 0 when the buffer is too small.
KORVEL_PLATFORM_API int StringFromGUID2(REFGUID rguid, OLECHAR* lpsz, int cchMax);
KORVEL_PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);

// How an in-process server makes itself known to CoCreateInstance and CLSIDFromProgID.
typedef HRESULT (*KorvelGetClassObjectFn)(REFCLSID rclsid, REFIID riid, void** ppv);
typedef HRESULT (*KorvelClassFromNameFn)(const OLECHAR* name, CLSID* pclsid);
KORVEL_PLATFORM_API void KorvelRegisterInprocServer(KorvelGetClassObjectFn get_class_object,
                                                    KorvelClassFromNameFn class_from_name);
KORVEL_PLATFORM_API void KorvelRevokeInprocServer(KorvelGetClassObjectFn get_class_object);

}  // extern "C"

#endif  // KORVEL_COM_H_
