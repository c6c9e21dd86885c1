// Test seam of the platform layer (test build of the platform library only): counts the calls
// of each kind and fails (or, for reads and writes, shortens) the Nth one, once or from then
// on. Off unless a test arms it. A FaultEnv (fault_env.h) wrapped around the environment does
// the work; the test build puts one in place before main.
#ifndef KORVEL_SRC_PLATFORM_FAULT_INJECTION_H_
#define KORVEL_SRC_PLATFORM_FAULT_INJECTION_H_

#include <cstdint>

#include "platform/env.h"

namespace korvel {
namespace platform {
namespace faults {

enum class Op {
  kOpen,
  kRead,
  kWrite,
  kMove,
  kFlush,
  kSetEnd,
  kClose,
  kDelete,  // deletes and renames (a rename removes the name it replaces)
  kFind,
  kAlloc,
  kMap,
  kCount,  // number of kinds
};

struct Fault {
  Op op = Op::kRead;
  uint64_t nth = 1;           // 1 = the next call of the kind after arming
  bool from_then_on = false;  // fail every call from the Nth on
  bool shorten = false;       // reads and writes: do half the bytes (at least one fewer)
  uint32_t error = 0;         // platform error to report; 0 picks one that fits the kind
};

// Arms one fault (replacing any armed before) and restarts the count for its kind.
KORVEL_PLATFORM_TESTING_API void Arm(const Fault& fault);
KORVEL_PLATFORM_TESTING_API void Disarm();
// How many times the armed fault has fired.
KORVEL_PLATFORM_TESTING_API uint64_t Fired();

// Calls made of each kind since the last ResetCounts (counted whether or not a fault is armed).
KORVEL_PLATFORM_TESTING_API uint64_t CallCount(Op op);
KORVEL_PLATFORM_TESTING_API void ResetCounts();

}  // namespace faults
}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_SRC_PLATFORM_FAULT_INJECTION_H_
