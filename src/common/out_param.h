// The two halves of a plain property: get_… hands the field out through the caller's pointer,
// put_… stores the new value.
#ifndef KORVEL_SRC_COMMON_OUT_PARAM_H_
#define KORVEL_SRC_COMMON_OUT_PARAM_H_

#include "korvel/com.h"

namespace korvel {

// Stores `value` in `*out`: E_POINTER for a null `out`, else S_OK.
template <class T>
HRESULT HandOut(const T& value, T* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// The start of an operation that hands out the interface `riid` names through `out`:
// E_POINTER for a null `out` or `riid`, else S_OK, with `*out` cleared whenever it can be.
inline HRESULT BeginInterfaceOut(const GUID* riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return riid == nullptr ? E_POINTER : S_OK;
}

// Stores `value` in `*field`: S_OK.
template <class T>
HRESULT TakeIn(T value, T* field) {
  *field = value;
  return S_OK;
}

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_OUT_PARAM_H_
