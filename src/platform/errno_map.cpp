/*
 * Turns errno values into the platform's error numbers, several of them sharing one, and sets the
 * last error for functions that report failure by returning false.
 */
#include "platform/errno_map.h"

#include <cerrno>

#include "korvel/platform.h"

namespace korvel {
namespace platform {

uint32_t ErrorFromErrno(int error_number) {
  switch (error_number) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
      return kErrorAccessDenied;
    case EROFS:
      return kErrorWriteProtect;
    case EEXIST:
      return kErrorFileExists;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EBADF:
      return kErrorInvalidHandle;
    case EINVAL:
      return kErrorInvalidParameter;
    // A non-blocking lock held elsewhere fails with EAGAIN, which callers see as a sharing
    // conflict.
    case EAGAIN:
      return kErrorSharingViolation;
    default:
      return kErrorGenFailure;
  }
}

// Must run before any other call that may change errno, such as a close during cleanup.
bool FailFromErrno() {
  SetLastError(ErrorFromErrno(errno));
  return false;
}

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

}  // namespace platform
}  // namespace korvel
