// Small helpers that the list's source files share.
#ifndef KORVEL_SRC_PBLIST_PBLIST_HELPERS_H_
#define KORVEL_SRC_PBLIST_PBLIST_HELPERS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text_fields.h"
#include "korvel/comptr.h"

namespace korvel {
namespace pblist_helpers {

// The page protection of a writable memory image (CreateInMemory).
constexpr LONG kPageReadWrite = 0x04;

// A working buffer from the task allocator (so that its failure can be tested), freed at the
// end of the holder's scope.
template <class T>
HRESULT AllocateBuffer(size_t count, ScopedTaskMem<T>& buffer) {
  buffer.Reset(static_cast<T*>(CoTaskMemAlloc(count * sizeof(T))));
  return buffer.get() == nullptr ? E_OUTOFMEMORY : S_OK;
}

inline ScopedBstr BstrOf(const std::string& text) {
  ScopedBstr bstr;
  bstr.Reset(ToBstr(text));
  return bstr;
}

}  // namespace pblist_helpers
}  // namespace korvel

#endif  // KORVEL_SRC_PBLIST_PBLIST_HELPERS_H_
