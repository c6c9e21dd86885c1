#include "platform/version_info.h"

#include <mutex>

namespace korvel {
namespace platform {
namespace {

// Linux answers as the newest system generation, whose creation mutex lives in the
// namespace shared by every user.
constexpr VersionRecord kLinuxRecord = {2, 5, 1};

std::mutex g_mutex;
bool g_overridden = false;
bool g_fail = false;
VersionRecord g_record = kLinuxRecord;

}  // namespace

bool GetVersionRecord(VersionRecord* record) {
  if (record == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_overridden && g_fail) {
    SetLastError(kErrorGenFailure);
    return false;
  }
  *record = g_overridden ? g_record : kLinuxRecord;
  return true;
}

void SetVersionRecordForTesting(const VersionRecord* record, bool fail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_overridden = record != nullptr || fail;
  g_fail = fail;
  g_record = record != nullptr ? *record : kLinuxRecord;
}

}  // namespace platform
}  // namespace korvel
