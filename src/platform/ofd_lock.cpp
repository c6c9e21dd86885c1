/*
 * Takes, drops and probes byte-range locks that belong to an open file description, through fcntl.
 */
#include "platform/ofd_lock.h"

#include <cerrno>
#include <cstring>

namespace korvel {
namespace platform {

bool SetOfdLock(int fd, LockKind kind, off_t start, off_t length, bool wait) {
  struct flock fl;
  // The OFD commands require l_pid to be zero, which the clearing ensures.
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = kind == LockKind::kShared      ? F_RDLCK
              : kind == LockKind::kExclusive ? F_WRLCK
                                             : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR || !wait) return false;
  }
  return true;
}

bool OfdByteHeldByOthers(int fd, off_t start) { return OfdRangeHeldByOthers(fd, start, 1); }

bool OfdRangeHeldByOthers(int fd, off_t start, off_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  // A write lock conflicts with shared and exclusive locks alike, so the probe finds either kind.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  // A failed query also reads as not held.
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace platform
}  // namespace korvel
