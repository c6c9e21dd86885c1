// An environment that forwards every call to another one, counting the calls of each kind and
// failing (or shortening) the one a test armed. The pattern for every wrapping environment:
// override what you watch, forward all of it to the target.
#ifndef KORVEL_SRC_PLATFORM_FAULT_ENV_H_
#define KORVEL_SRC_PLATFORM_FAULT_ENV_H_

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/fault_injection.h"

namespace korvel {
namespace platform {

class KORVEL_PLATFORM_TESTING_API FaultEnv : public Env {
 public:
  explicit FaultEnv(Env* target) : target_(target) {}

  // The environment the test build puts in place before main, wrapped around the default.
  static FaultEnv& Process();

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
  bool Size(File& file, uint64_t* size) override { return target_->Size(file, size); }
  bool Close(File& file) override;
  void Destroy(File* file) override { target_->Destroy(file); }
  bool Delete(const char* path) override;
  bool Rename(const char* from, const char* to) override;
  bool FileExists(const char* path) override { return target_->FileExists(path); }
  bool DirectoryExists(const char* path) override { return target_->DirectoryExists(path); }
  bool FindFiles(const char* directory, const char* pattern,
                 std::vector<std::string>* names) override;
  bool VisitFiles(const char* directory, const char* pattern,
                  void (*visit)(void* context, const char* name), void* context) override;
  File* CreateBeside(const char* target, DWORD access, DWORD share, std::string* path) override;
  bool CanonicalPath(const char* path, std::string* canonical) override {
    return target_->CanonicalPath(path, canonical);
  }

  int OpenMutexLock(const std::string& name) override { return target_->OpenMutexLock(name); }
  bool LockMutex(int token, bool wait) override { return target_->LockMutex(token, wait); }
  void UnlockMutex(int token) override { target_->UnlockMutex(token); }
  void CloseMutexLock(int token) override { target_->CloseMutexLock(token); }

  bool AttachShared(const std::string& name, size_t size, SharedBlock* block,
                    bool* created) override;
  bool DetachShared(SharedBlock* block) override { return target_->DetachShared(block); }
  bool SharedExists(const std::string& name) override { return target_->SharedExists(name); }

  void* Allocate(size_t bytes) override;
  void* Reallocate(void* block, size_t bytes) override;
  void Free(void* block) override { target_->Free(block); }
  bool MayAllocate(size_t bytes) override;

  bool GetVersionRecord(VersionRecord* record) override;

 private:
  // Counts the call and says whether it fails (the last error then set). For reads and
  // writes `*count` may be lowered instead (a short transfer) and false returned.
  bool ShouldFail(faults::Op op, DWORD* count = nullptr);

  Env* const target_;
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
