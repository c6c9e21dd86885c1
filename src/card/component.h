// Calling the component from the card API: creation, result checks that throw korvel::Error,
// access rights. Records it hands out are held by ScopedRecord (korvel/comptr.h).
#ifndef KORVEL_SRC_CARD_COMPONENT_H_
#define KORVEL_SRC_CARD_COMPONENT_H_

#include <korvel/card.h>
#include <korvel/card_error.h>
#include <korvel/comptr.h>
#include <korvel/korvel.h>

#include <string>
#include <vector>

namespace korvel {
namespace card {

// What the platform says went wrong below a failed call, in words ("disk full", "busy: ...",
// "permission denied", "not found"), or "" when it says nothing that helps. The last error is
// the thread's; TextScope clears it when the card API enters the component.
std::string FailureWords();

// Throws Error(hr, what) when `hr` is a failure (the words of FailureWords added to `what`);
// passes S_OK and S_FALSE back.
inline HRESULT ThrowIfFailed(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) {
    const std::string words = FailureWords();
    throw Error(hr, words.empty() ? what : what + ": " + words);
  }
  return hr;
}

// Refuses to let a written copy take its file's name when the check finds it wrong: the
// component may have let a failed write pass (a stamp, a flush). KV_E_WRITE, with the
// platform's words for what went wrong.
void RequireWritten(const std::vector<Problem>& problems, const std::string& what);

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
