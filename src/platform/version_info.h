// Test seam for the version record (test build of the platform library only).
#ifndef KORVEL_SRC_PLATFORM_VERSION_INFO_H_
#define KORVEL_SRC_PLATFORM_VERSION_INFO_H_

#include "korvel/platform.h"
#include "platform/env.h"

namespace korvel {
namespace platform {

// Makes GetVersionRecord answer `record` (or fail, when `fail` is set) until reset with null.
KORVEL_PLATFORM_TESTING_API void SetVersionRecordForTesting(const VersionRecord* record, bool fail);

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_SRC_PLATFORM_VERSION_INFO_H_
