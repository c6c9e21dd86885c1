// Translation of POSIX errno values into the platform error numbers.
#ifndef KORVEL_SRC_PLATFORM_ERRNO_MAP_H_
#define KORVEL_SRC_PLATFORM_ERRNO_MAP_H_

#include <cstdint>

namespace korvel {
namespace platform {

uint32_t ErrorFromErrno(int error_number);
// Sets the calling thread's last error from errno and returns false, for "return Fail();".
bool FailFromErrno();
bool Fail(uint32_t error);

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_SRC_PLATFORM_ERRNO_MAP_H_
