/*
 * Query reads the platform's version record, and CodeFor turns it into a small code that is stored
 * only when it is not 0.
 */
#include "common/cx_os_version.h"

#include "korvel/platform.h"

namespace korvel {

int32_t CXOsVersion::CodeFor(uint32_t platform_id, uint32_t major, uint32_t minor) {
  switch (platform_id) {
    case 0:
      return 1;
    case 1:
      // Minor 0 is tested before the major version: 4.0 gives 2, 4.10 gives 3 and 4.90 gives 4.
      if (minor == 0) return 2;
      if (major < 4) return 3;
      if (major == 4) return minor < 90 ? 3 : 4;
      return 4;
    case 2:
      if (major < 5) return 5;
      return minor == 0 ? 6 : 7;
    default:
      return 0;
  }
}

HRESULT CXOsVersion::Query() {
  platform::VersionRecord record;
  if (!platform::GetVersionRecord(&record)) return E_FAIL;
  const int32_t code = CodeFor(record.platform_id, record.major, record.minor);
  if (code == 0) return E_FAIL;
  code_ = code;
  return S_OK;
}

}  // namespace korvel
