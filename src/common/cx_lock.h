// Holds a CXCriticalSection for the life of a scope, so every return path leaves it.
#ifndef KORVEL_SRC_COMMON_CX_LOCK_H_
#define KORVEL_SRC_COMMON_CX_LOCK_H_

#include "common/cx_critical_section.h"

namespace korvel {

class CXLock {
 public:
  explicit CXLock(CXCriticalSection* section) : section_(section) { section_->Enter(); }
  virtual ~CXLock() { section_->Leave(); }
  CXLock(const CXLock&) = delete;
  CXLock& operator=(const CXLock&) = delete;

 private:
  CXCriticalSection* section_;
};

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_CX_LOCK_H_
