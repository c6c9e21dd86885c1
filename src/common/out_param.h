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

// Stores `value` in `*field`: S_OK.
template <class T>
HRESULT TakeIn(T value, T* field) {
  *field = value;
  return S_OK;
}

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_OUT_PARAM_H_
