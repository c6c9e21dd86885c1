// An environment that forwards every call to another one, counting the calls of each kind and
// failing (or shortening) the one a test armed. It overrides the calls it watches; ForwardingEnv
// passes the rest on.
#ifndef KORVEL_SRC_PLATFORM_FAULT_ENV_H_
#define KORVEL_SRC_PLATFORM_FAULT_ENV_H_

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/fault_injection.h"
#include "platform/forwarding_env.h"

namespace korvel {
namespace platform {

class KORVEL_PLATFORM_TESTING_API FaultEnv : public ForwardingEnv {
 public:
  explicit FaultEnv(Env* target) : ForwardingEnv(target) {}

  // The fault environment the seam's calls (faults::Arm, CallCount, ...) reach: the one the
  // test build puts in place before main, wrapped around the default, unless another one was
  // activated since.
  static FaultEnv& Process();
  // Makes `env` the one Process() answers; returns the one it replaces.
  static FaultEnv* Activate(FaultEnv* env);

  void Arm(const faults::Fault& fault);
  void Disarm();
  uint64_t Fired();
  uint64_t CallCount(faults::Op op) const;
  void ResetCounts();
  // GetVersionRecord answers `record`, or fails when `fail` is set, until reset with null.
  void OverrideVersionRecord(const VersionRecord* record, bool fail);

  File* Open(const char* path, DWORD access, DWORD share, Disposition disposition) override;
  bool Read(File& file, uint64_t offset, void* buffer, DWORD count, DWORD* done) override;
  bool Write(File& file, uint64_t offset, const void* buffer, DWORD count, DWORD* done) override;
  bool Move(File& file, uint64_t position, int64_t distance, MoveMethod method,
            uint64_t* result) override;
  bool Flush(File& file) override;
  bool Truncate(File& file, uint64_t size) override;
  bool Close(File& file) override;
  bool Delete(const char* path) override;
  bool Rename(const char* from, const char* to) override;
  bool FindFiles(const char* directory, const char* pattern,
                 std::vector<std::string>* names) override;
  bool VisitFiles(const char* directory, const char* pattern,
                  void (*visit)(void* context, const char* name), void* context) override;
  File* CreateBeside(const char* target, DWORD access, DWORD share, std::string* path) override;

  bool AttachShared(const std::string& name, size_t size, SharedBlock* block,
                    bool* created) override;

  void* Allocate(size_t bytes) override;
  void* Reallocate(void* block, size_t bytes) override;
  bool MayAllocate(size_t bytes) override;

  bool GetVersionRecord(VersionRecord* record) override;

 private:
  // Counts the call and says whether it fails (the last error then set). For reads and
  // writes `*count` may be lowered instead (a short transfer) and false returned.
  bool ShouldFail(faults::Op op, DWORD* count = nullptr);

  std::atomic<uint64_t> counts_[static_cast<int>(faults::Op::kCount)] = {};
  std::atomic<bool> armed_{false};
  std::mutex mutex_;  // guards the rest
  faults::Fault fault_;
  uint64_t seen_ = 0;  // calls of the armed kind since arming
  uint64_t fired_ = 0;
  bool version_overridden_ = false;
  bool version_fails_ = false;
  VersionRecord version_{};
};

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_SRC_PLATFORM_FAULT_ENV_H_
