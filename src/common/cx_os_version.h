// Classification of the running system; code 7 puts the creation mutex in the namespace
// shared by all users.
#ifndef KORVEL_SRC_COMMON_CX_OS_VERSION_H_
#define KORVEL_SRC_COMMON_CX_OS_VERSION_H_

#include <cstdint>

#include "korvel/com.h"

namespace korvel {

class CXOsVersion {
 public:
  CXOsVersion() = default;
  virtual ~CXOsVersion() = default;

  // Fills the code from the platform's version record: S_OK, or E_FAIL when the query fails
  // or names an unknown platform (the code then stays as it was).
  HRESULT Query();
  int32_t code() const { return code_; }

  // The code of a version record, or 0 for a platform id outside 0 to 2.
  static int32_t CodeFor(uint32_t platform_id, uint32_t major, uint32_t minor);

 private:
  int32_t code_ = 0;
};

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_CX_OS_VERSION_H_
