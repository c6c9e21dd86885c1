// Allocation of the library's own objects and working buffers. Each asks the platform's
// environment first, so that an environment can refuse it as memory running out would (and
// every "out of memory" path can be tested).
#ifndef KORVEL_SRC_COMMON_MEMORY_H_
#define KORVEL_SRC_COMMON_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "korvel/platform.h"

namespace korvel {

// `new T(args...)`, or null when the allocation fails.
template <class T, class... Args>
T* NewObject(Args&&... args) {
  if (!platform::MayAllocate(sizeof(T))) return nullptr;
  return new (std::nothrow) T(std::forward<Args>(args)...);
}

// `size` zero bytes (at least one), or null when the allocation fails.
inline std::unique_ptr<uint8_t[]> NewZeroedBytes(size_t size) {
  if (!platform::MayAllocate(size)) return nullptr;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size == 0 ? 1 : size]());
}

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_MEMORY_H_
