// The recursive lock each object embeds: the thread that holds it may enter it again.
#ifndef KORVEL_SRC_COMMON_CX_CRITICAL_SECTION_H_
#define KORVEL_SRC_COMMON_CX_CRITICAL_SECTION_H_

#include <mutex>

namespace korvel {

class CXCriticalSection {
 public:
  CXCriticalSection() = default;
  virtual ~CXCriticalSection() = default;
  CXCriticalSection(const CXCriticalSection&) = delete;
  CXCriticalSection& operator=(const CXCriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_CX_CRITICAL_SECTION_H_
