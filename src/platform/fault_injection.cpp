/*
 * Counts platform calls by kind and decides whether one armed fault makes a call fail or transfer
 * less. Arm stores the fault and zeroes its tallies; ShouldFail counts each call it is asked about
 * and, on a hit, halves the transfer or hands back an error. The per-kind counters are atomics
 * outside the lock, while g_mutex guards the fault and its tallies.
 */
#include "platform/fault_injection.h"

#include <atomic>
#include <mutex>

#include "korvel/platform.h"

namespace korvel {
namespace platform {
namespace faults {
namespace {

constexpr int kKinds = static_cast<int>(Op::kCount);

std::atomic<uint64_t> g_counts[kKinds];
std::atomic<bool> g_armed{false};
std::mutex g_mutex;
Fault g_fault;
uint64_t g_seen = 0;  // calls of the armed kind since arming
uint64_t g_fired = 0;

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

}  // namespace

void Arm(const Fault& fault) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fault = fault;
  g_seen = 0;
  g_fired = 0;
  g_armed = true;
}

void Disarm() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_armed = false;
}

uint64_t Fired() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_fired;
}

uint64_t CallCount(Op op) { return g_counts[static_cast<int>(op)].load(); }

void ResetCounts() {
  for (auto& count : g_counts) count = 0;
}

bool ShouldFail(Op op, uint32_t* count, uint32_t* error) {
  ++g_counts[static_cast<int>(op)];
  // Keeps disarmed calls off the mutex. The flag is read again under the lock, since Disarm may
  // have run in between.
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_armed || g_fault.op != op) return false;
  ++g_seen;
  // With nth = 3 the third matching call hits; from_then_on lets the fourth and later ones hit
  // too.
  const bool hit = g_fault.from_then_on ? g_seen >= g_fault.nth : g_seen == g_fault.nth;
  if (!hit) return false;
  ++g_fired;
  // A count of 5 becomes 2 and 1 becomes 0. A null or zero count cannot shrink, so the call fails
  // instead.
  if (g_fault.shorten && count != nullptr && *count > 0) {
    *count /= 2;  // at least one byte fewer than asked
    return false;
  }
  if (error != nullptr) *error = g_fault.error != 0 ? g_fault.error : DefaultError(op);
  return true;
}

}  // namespace faults
}  // namespace platform
}  // namespace korvel
