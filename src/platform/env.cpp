/*
 * Holds the process-wide environment pointer and the default versions of some Env services. Move,
 * VisitFiles and CreateBeside are built on the virtual Size, FindFiles and Open, so a derived
 * environment gets them by supplying those. Callers reach the environment through CurrentEnv,
 * which settles on the POSIX one unless InstallEnv came first.
 */
#include "platform/env.h"

#include <atomic>
#include <cstdio>
#include <random>

#include "platform/errno_map.h"
#include "platform/posix_env.h"

namespace korvel {
namespace platform {
namespace {

std::atomic<Env*> g_env{nullptr};

}  // namespace

// Only computes a position: a distance of -10 from the end of a 100-byte file gives 90. *result is
// written only on success.
bool Env::Move(File& file, uint64_t position, int64_t distance, MoveMethod method,
               uint64_t* result) {
  uint64_t origin = position;
  if (method == MoveMethod::kEnd) {
    if (!Size(file, &origin)) return false;
  } else if (method != MoveMethod::kBegin && method != MoveMethod::kCurrent) {
    return Fail(kErrorInvalidParameter);
  } else if (method == MoveMethod::kBegin) {
    origin = 0;
  }
  // Overflow-safe: both terms are far below the int64 limits.
  constexpr int64_t kFar = int64_t{1} << 40;
  const int64_t target = static_cast<int64_t>(origin) + distance;
  if (distance < -kFar || distance > kFar || target < 0) return Fail(kErrorNegativeSeek);
  if (target >= int64_t{kInvalidPosition}) return Fail(kErrorInvalidParameter);
  *result = static_cast<uint64_t>(target);
  return true;
}

bool Env::VisitFiles(const char* directory, const char* pattern,
                     void (*visit)(void* context, const char* name), void* context) {
  std::vector<std::string> names;
  if (!FindFiles(directory, pattern, &names)) return false;
  for (const std::string& name : names) visit(context, name.c_str());
  return true;
}

namespace {

// The target's name, a dot, 16 random hex digits and a tilde.
std::string BesideName(const char* target, uint64_t tail) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx~", static_cast<unsigned long long>(tail));
  return std::string(target) + suffix;
}

}  // namespace

Env::File* Env::CreateBeside(const char* target, DWORD access, DWORD share, std::string* path) {
  std::random_device random;
  for (int attempt = 0; attempt < 64; ++attempt) {
    // Two 32-bit draws form the 64-bit tail.
    const uint64_t tail = (uint64_t{random()} << 32) | random();
    std::string name = BesideName(target, tail);
    if (name.size() >= kMaxPath) {
      Fail(kErrorFilenameTooLong);
      return nullptr;
    }
    File* file = Open(name.c_str(), access, share, Disposition::kCreateNew);
    if (file != nullptr) {
      *path = std::move(name);
      return file;
    }
    // Only a name already taken is worth another draw; for any other failure the error that Open
    // set is passed on.
    if (GetLastError() != kErrorFileExists) return nullptr;
  }
  Fail(kErrorFileExists);
  return nullptr;
}

bool Env::CanonicalPath(const char* path, std::string* canonical) {
  *canonical = path;
  return true;
}

Env& DefaultEnv() {
  static PosixEnv* env = new PosixEnv;  // never destroyed: usable during exit
  return *env;
}

Env& CurrentEnv() {
  Env* env = g_env.load(std::memory_order_acquire);
  if (env != nullptr) return *env;
  Env* expected = nullptr;
  // If another thread installs an environment first, the exchange fails and the load below returns
  // that one instead of the default.
  g_env.compare_exchange_strong(expected, &DefaultEnv(), std::memory_order_acq_rel);
  return *g_env.load(std::memory_order_acquire);
}

// When nothing was set yet, the default is reported as the one replaced, so the result can be
// passed back in to restore it.
Env* InstallEnv(Env* env) {
  Env* previous = g_env.exchange(env, std::memory_order_acq_rel);
  return previous != nullptr ? previous : &DefaultEnv();
}

bool MayAllocate(size_t bytes) { return CurrentEnv().MayAllocate(bytes); }

}  // namespace platform
}  // namespace korvel
