// The library's lock count: live objects (alone or inner) and LockServer locks. It decides
// whether the library may be unloaded.
#ifndef KORVEL_SRC_SHELL_MODULE_H_
#define KORVEL_SRC_SHELL_MODULE_H_

#include "korvel/com.h"

namespace korvel {

void ModuleLock();
void ModuleUnlock();
LONG ModuleLockCount();

}  // namespace korvel

#endif  // KORVEL_SRC_SHELL_MODULE_H_
