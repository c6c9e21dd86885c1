#include "korvel/platform.h"

namespace korvel {
namespace platform {
namespace {
thread_local uint32_t t_last_error = 0;
}  // namespace

uint32_t GetLastError() { return t_last_error; }
void SetLastError(uint32_t error) { t_last_error = error; }

}  // namespace platform
}  // namespace korvel
