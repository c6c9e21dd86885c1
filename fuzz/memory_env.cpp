// Linked into every fuzz target: before the first input, the memory environment takes the
// place of the disk for the whole run, so that an input costs no system call.
#include <cstddef>

#include "platform/mem_env.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static korvel::platform::ScopedMemEnv* memory =
      new korvel::platform::ScopedMemEnv;  // never undone: the run ends with the process
  (void)memory;
  return 0;
}
