#include "korvel/platform.h"

namespace korvel {
namespace platform {
namespace {
// Initial-exec: one load from the thread pointer, no call to find the variable. The library is
// loaded with the program (or early enough for the static TLS room glibc keeps).
__attribute__((tls_model("initial-exec"))) thread_local uint32_t t_last_error = 0;
}  // namespace

uint32_t GetLastError() { return t_last_error; }
void SetLastError(uint32_t error) { t_last_error = error; }

}  // namespace platform
}  // namespace korvel
