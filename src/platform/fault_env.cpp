/*
 * Wraps a target environment and makes chosen calls fail, or transfer less, so that tests can
 * reach error paths. An intercepted service first asks ShouldFail, which counts the call and
 * compares it with the one armed fault; a call that is not failed there goes on to the target. The
 * functions in faults act on the instance that Process returns, which Activate can exchange.
 * GetVersionRecord has an override of its own and takes no part in the counting.
 */
#include "platform/fault_env.h"

#include "platform/errno_map.h"
#include "platform/version_info.h"

namespace korvel {
namespace platform {
namespace {

using faults::Op;

// Used when a fault names no error of its own.
uint32_t DefaultError(Op op) {
  switch (op) {
    case Op::kOpen:
      return kErrorAccessDenied;
    case Op::kRead:
      return kErrorReadFault;
    case Op::kWrite:
    case Op::kFlush:
    case Op::kSetEnd:
      return kErrorWriteFault;
    case Op::kMove:
      return kErrorNegativeSeek;
    case Op::kAlloc:
    case Op::kMap:
      return kErrorNotEnoughMemory;
    default:
      return kErrorGenFailure;
  }
}

// Put in place while the test build of the platform library loads, before any test runs.
std::atomic<FaultEnv*> g_process_env{[] {
  auto* env = new FaultEnv(&DefaultEnv());  // never destroyed: usable during exit
  InstallEnv(env);
  return env;
}()};

}  // namespace

FaultEnv& FaultEnv::Process() { return *g_process_env.load(std::memory_order_acquire); }

// Changes only which instance the faults functions control; the environment in use is set by
// InstallEnv. Returns the previous instance, so that it can be put back.
FaultEnv* FaultEnv::Activate(FaultEnv* env) {
  return g_process_env.exchange(env, std::memory_order_acq_rel);
}

void FaultEnv::Arm(const faults::Fault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = fault;
  // Calls made before arming do not count towards nth; the totals in counts_ are left alone.
  seen_ = 0;
  fired_ = 0;
  armed_ = true;
}

// fired_ is kept, so a test can still read it after disarming.
void FaultEnv::Disarm() {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_ = false;
}

uint64_t FaultEnv::Fired() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fired_;
}

uint64_t FaultEnv::CallCount(Op op) const { return counts_[static_cast<int>(op)].load(); }

void FaultEnv::ResetCounts() {
  for (auto& count : counts_) count = 0;
}

void FaultEnv::OverrideVersionRecord(const VersionRecord* record, bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A null record without fail lifts the override.
  version_overridden_ = record != nullptr || fail;
  version_fails_ = fail;
  if (record != nullptr) version_ = *record;
}

bool FaultEnv::ShouldFail(Op op, DWORD* count) {
  // Counted even with no fault armed, so a plain run shows how many calls an operation makes.
  ++counts_[static_cast<int>(op)];
  if (!armed_.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked again under the mutex, as another thread may have disarmed since the first look.
  if (!armed_ || fault_.op != op) return false;
  ++seen_;
  // With nth at 3, the first two matching calls pass and the third is hit; from_then_on also hits
  // the fourth and those after it.
  const bool hit = fault_.from_then_on ? seen_ >= fault_.nth : seen_ == fault_.nth;
  if (!hit) return false;
  ++fired_;
  // A shortened call counts as fired but goes ahead: 10 bytes become 5, and 1 becomes 0. Where
  // there is no count, or it is zero, the call fails instead.
  if (fault_.shorten && count != nullptr && *count > 0) {
    *count /= 2;  // at least one byte fewer than asked
    return false;
  }
  SetLastError(fault_.error != 0 ? fault_.error : DefaultError(op));
  return true;
}

Env::File* FaultEnv::Open(const char* path, DWORD access, DWORD share, Disposition disposition) {
  if (ShouldFail(Op::kOpen)) return nullptr;
  return target()->Open(path, access, share, disposition);
}

Env::File* FaultEnv::CreateBeside(const char* target, DWORD access, DWORD share,
                                  std::string* path) {
  if (ShouldFail(Op::kOpen)) return nullptr;
  return ForwardingEnv::CreateBeside(target, access, share, path);
}

bool FaultEnv::Read(File& file, uint64_t offset, void* buffer, DWORD count, DWORD* done) {
  if (ShouldFail(Op::kRead, &count)) {
    *done = 0;
    return false;
  }
  return target()->Read(file, offset, buffer, count, done);
}

bool FaultEnv::Write(File& file, uint64_t offset, const void* buffer, DWORD count, DWORD* done) {
  // ShouldFail may halve count, so the requested size is kept to recognise a short write: asked
  // 10, passed on 5, done 5.
  const DWORD asked = count;
  if (ShouldFail(Op::kWrite, &count)) {
    *done = 0;
    return false;
  }
  if (!target()->Write(file, offset, buffer, count, done)) return false;
  // A shortened write reports success with fewer bytes, as a full medium does.
  if (*done < asked) SetLastError(kErrorDiskFull);
  return true;
}

bool FaultEnv::Move(File& file, uint64_t position, int64_t distance, MoveMethod method,
                    uint64_t* result) {
  // An injected failure stops the && before the target is reached, with the last error already set
  // by ShouldFail.
  return !ShouldFail(Op::kMove) && target()->Move(file, position, distance, method, result);
}

bool FaultEnv::Flush(File& file) { return !ShouldFail(Op::kFlush) && target()->Flush(file); }

bool FaultEnv::Truncate(File& file, uint64_t size) {
  return !ShouldFail(Op::kSetEnd) && target()->Truncate(file, size);
}

bool FaultEnv::Close(File& file) { return !ShouldFail(Op::kClose) && target()->Close(file); }

bool FaultEnv::Delete(const char* path) {
  return !ShouldFail(Op::kDelete) && target()->Delete(path);
}

bool FaultEnv::Rename(const char* from, const char* to) {
  // Renames share the kDelete count, so nth for that operation runs over deletes and renames
  // together.
  return !ShouldFail(Op::kDelete) && target()->Rename(from, to);
}

bool FaultEnv::FindFiles(const char* directory, const char* pattern,
                         std::vector<std::string>* names) {
  return !ShouldFail(Op::kFind) && target()->FindFiles(directory, pattern, names);
}

bool FaultEnv::VisitFiles(const char* directory, const char* pattern,
                          void (*visit)(void* context, const char* name), void* context) {
  return !ShouldFail(Op::kFind) && target()->VisitFiles(directory, pattern, visit, context);
}

bool FaultEnv::AttachShared(const std::string& name, size_t size, SharedBlock* block,
                            bool* created) {
  return !ShouldFail(Op::kMap) && target()->AttachShared(name, size, block, created);
}

void* FaultEnv::Allocate(size_t bytes) {
  return ShouldFail(Op::kAlloc) ? nullptr : target()->Allocate(bytes);
}

void* FaultEnv::Reallocate(void* block, size_t bytes) {
  return ShouldFail(Op::kAlloc) ? nullptr : target()->Reallocate(block, bytes);
}

bool FaultEnv::MayAllocate(size_t bytes) {
  // Shares the kAlloc count with Allocate and Reallocate, so nth runs over all three.
  return !ShouldFail(Op::kAlloc) && target()->MayAllocate(bytes);
}

bool FaultEnv::GetVersionRecord(VersionRecord* record) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (version_overridden_) {
      if (version_fails_) return Fail(kErrorGenFailure);
      *record = version_;
      return true;
    }
  }
  return target()->GetVersionRecord(record);
}

namespace faults {

void Arm(const Fault& fault) { FaultEnv::Process().Arm(fault); }
void Disarm() { FaultEnv::Process().Disarm(); }
uint64_t Fired() { return FaultEnv::Process().Fired(); }
uint64_t CallCount(Op op) { return FaultEnv::Process().CallCount(op); }
void ResetCounts() { FaultEnv::Process().ResetCounts(); }

}  // namespace faults

void SetVersionRecordForTesting(const VersionRecord* record, bool fail) {
  FaultEnv::Process().OverrideVersionRecord(record, fail);
}

}  // namespace platform
}  // namespace korvel
