// Calling the component from the card API: creation, result checks that throw korvel::Error,
// access rights. Records it hands out are held by ScopedRecord (korvel/comptr.h).
#ifndef KORVEL_SRC_CARD_COMPONENT_H_
#define KORVEL_SRC_CARD_COMPONENT_H_

#include <korvel/card.h>
#include <korvel/card_error.h>
#include <korvel/comptr.h>
#include <korvel/korvel.h>

#include <string>

namespace korvel {
namespace card {

// Throws Error(hr, what) when `hr` is a failure; passes S_OK and S_FALSE back.
inline HRESULT ThrowIfFailed(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw Error(hr, what);
  return hr;
}

// Creates an object of the component and asks it for `riid`.
template <class T>
ComPtr<T> Create(REFCLSID clsid, REFIID riid, const char* what) {
  ComPtr<T> object;
  ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object.out()), what);
  return object;
}

// Asks `object` for `riid`; null when it does not answer it.
template <class T, class U>
ComPtr<T> Query(const ComPtr<U>& object, REFIID riid) {
  ComPtr<T> other;
  if (FAILED(object.As(other, riid))) other.Reset();
  return other;
}

// Access rights for an access, and the share mode that goes with them: a writer shares with no
// one.
inline DWORD RightsFor(Access access) {
  return access == Access::kReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
}
// Share mode for an access: a writer shares with no one.
inline DWORD ShareFor(DWORD access) { return (access & GENERIC_WRITE) != 0 ? 0 : FILE_SHARE_READ; }

}  // namespace card
}  // namespace korvel

#endif  // KORVEL_SRC_CARD_COMPONENT_H_
