// Open file description locks: owned by one open of a file (so two opens in one process
// exclude each other as two processes do) and dropped by the kernel when their process dies.
// Shared by share modes, the named mutex and shared memory.
#ifndef KORVEL_SRC_PLATFORM_OFD_LOCK_H_
#define KORVEL_SRC_PLATFORM_OFD_LOCK_H_

#include <fcntl.h>
#include <sys/types.h>

#include <climits>

namespace korvel {
namespace platform {

enum class LockKind { kShared, kExclusive, kUnlock };

// The lock of a whole file.
constexpr off_t kWholeFile = 0;

// Locks `length` bytes from `start` (length 0: to the end of any file). With `wait` it blocks
// (retrying on signals); without, false when another open holds a conflicting lock.
bool SetOfdLock(int fd, LockKind kind, off_t start, off_t length, bool wait);
// True when an open other than `fd`'s holds any lock on the byte at `start`.
bool OfdByteHeldByOthers(int fd, off_t start);
// True when an open other than `fd`'s holds any lock on a byte of the `length` at `start`.
bool OfdRangeHeldByOthers(int fd, off_t start, off_t length);

// Bytes far beyond any data, for locks that describe an open rather than guard data.
constexpr off_t kMarkerBytes = LLONG_MAX - 64;

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_SRC_PLATFORM_OFD_LOCK_H_
