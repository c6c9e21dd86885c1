/*
 * Rejects a null record and otherwise passes the request on to the current environment.
 */
#include "korvel/platform.h"
#include "platform/env.h"

namespace korvel {
namespace platform {

bool GetVersionRecord(VersionRecord* record) {
  if (record == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  return CurrentEnv().GetVersionRecord(record);
}

}  // namespace platform
}  // namespace korvel
