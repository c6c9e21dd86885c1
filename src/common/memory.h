// Allocation of the library's own objects and working buffers. Each asks the platform's
// environment first, so that an environment can refuse it as memory running out would (and
// every "out of memory" path can be tested).
#ifndef KORVEL_SRC_COMMON_MEMORY_H_
#define KORVEL_SRC_COMMON_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "korvel/com.h"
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

// A zeroed record from the task allocator, handed out through `out` (the caller frees it
// with its fields): S_OK, or E_OUTOFMEMORY with `*out` null.
template <class Record>
HRESULT NewRecord(Record** out) {
  auto* record = static_cast<Record*>(CoTaskMemAlloc(sizeof(Record)));
  *out = record;
  if (record == nullptr) return E_OUTOFMEMORY;
  std::memset(static_cast<void*>(record), 0, sizeof(Record));
  return S_OK;
}

// An Init… operation: the caller's record zeroed (E_POINTER for none).
template <class Record>
HRESULT ZeroRecord(Record* record) {
  if (record == nullptr) return E_POINTER;
  std::memset(static_cast<void*>(record), 0, sizeof(Record));
  return S_OK;
}

// Room for `count` elements in `container`, asked of the environment first, so that growing to
// `count` afterwards allocates nothing: false when the environment refuses it or it fails.
template <class Container>
bool ReserveThroughSeam(Container* container, size_t count) noexcept {
  if (count <= container->capacity()) return true;
  if (!platform::MayAllocate(count * sizeof(typename Container::value_type))) return false;
  try {
    container->reserve(count);
  } catch (...) {
    return false;
  }
  return true;
}

// `container` resized to `count` value-initialised elements, as ReserveThroughSeam asks.
template <class Container>
bool ResizeThroughSeam(Container* container, size_t count) noexcept {
  if (!ReserveThroughSeam(container, count)) return false;
  container->resize(count);
  return true;
}

// What an interface method answers for an exception caught at its boundary, where no exception
// may pass (it would end the client): E_OUTOFMEMORY for a failed allocation, E_UNEXPECTED for
// anything else. An interface method that may allocate in the standard containers is a
// function-try-block ending in `catch (...) { return CaughtResult(); }`.
inline HRESULT CaughtResult() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_MEMORY_H_
