// Named mutex: in the process, a table of states by name gives thread ownership and nesting;
// across processes, the environment's mutex lock does the excluding.

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "korvel/platform.h"
#include "platform/env.h"
#include "platform/errno_map.h"

namespace korvel {
namespace platform {

struct NamedMutex::State {
  std::string name;
  pid_t pid = 0;          // a state inherited through fork shares the parent's lock: not ours
  Env* env = nullptr;     // the environment that holds the cross-process lock
  int fd = -1;            // its token for that lock
  std::thread::id owner;  // default id: no owner in this process
  int depth = 0;
  std::condition_variable released;
  ~State() {
    if (fd >= 0) env->CloseMutexLock(fd);
  }
};

namespace {

constexpr size_t kMaxNameBytes = 259;

std::mutex g_table_mutex;
std::map<std::string, std::weak_ptr<NamedMutex::State>>& Table() {
  static auto* table = new std::map<std::string, std::weak_ptr<NamedMutex::State>>;
  return *table;
}

// This process's id, asked once and again in a child of fork only.
pid_t ThisProcess() {
  static std::atomic<pid_t> pid{0};
  static std::once_flag once;
  std::call_once(once, [] {
    pid = ::getpid();
    ::pthread_atfork(nullptr, nullptr, [] { pid = ::getpid(); });
  });
  return pid;
}

using Clock = std::chrono::steady_clock;

// How a caller waits: not at all, without a limit, or until a deadline.
struct WaitPolicy {
  bool wait = false;
  bool bounded = false;
  Clock::time_point deadline;
};

// The cross-process lock within the policy: a bounded wait tries again and again, each pause
// a little longer (up to 50 ms), until the deadline.
bool LockWithin(NamedMutex::State& state, const WaitPolicy& policy) {
  if (!policy.bounded) return state.env->LockMutex(state.fd, policy.wait);
  std::chrono::milliseconds pause(1);
  for (;;) {
    if (state.env->LockMutex(state.fd, /*wait=*/false)) return true;
    const Clock::time_point now = Clock::now();
    if (now >= policy.deadline) return Fail(kErrorWaitTimeout);
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, policy.deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// Takes ownership for the calling thread: first the in-process slot, then the file lock.
bool Acquire(NamedMutex::State& state, const WaitPolicy& policy) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(g_table_mutex);
  if (state.owner == self) {
    ++state.depth;
    return true;
  }
  if (!policy.wait && state.owner != std::thread::id()) return false;
  const auto free = [&] { return state.owner == std::thread::id(); };
  if (!policy.bounded) {
    state.released.wait(lock, free);
  } else if (!state.released.wait_until(lock, policy.deadline, free)) {
    return Fail(kErrorWaitTimeout);
  }
  state.owner = self;  // claims the slot; the file lock is taken outside the table lock
  lock.unlock();
  const bool locked = LockWithin(state, policy);
  lock.lock();
  if (!locked) {
    state.owner = std::thread::id();
    state.released.notify_one();
    return false;
  }
  state.depth = 1;
  return true;
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool initial_owner) {
  if (name.empty() || name.size() > kMaxNameBytes || name.find('\0') != std::string::npos) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  std::shared_ptr<State> state;
  {
    std::lock_guard<std::mutex> lock(g_table_mutex);
    state = Table()[name].lock();
    if (state && state->pid != ThisProcess()) state.reset();
  }
  if (!state) {
    Env& env = CurrentEnv();
    const int fd = env.OpenMutexLock(name);
    if (fd < 0) return nullptr;
    std::lock_guard<std::mutex> lock(g_table_mutex);
    state = Table()[name].lock();
    if (state && state->pid == ThisProcess()) {
      env.CloseMutexLock(fd);  // another thread opened it meanwhile
    } else {
      state = std::make_shared<State>();
      state->name = name;
      state->pid = ThisProcess();
      state->env = &env;
      state->fd = fd;
      Table()[name] = state;
    }
  }
  std::unique_ptr<NamedMutex> mutex(new NamedMutex(std::move(state)));
  if (initial_owner && Acquire(*mutex->state_, WaitPolicy())) {
    mutex->held_ = 1;
    SetLastError(kErrorSuccess);
  } else {
    SetLastError(kErrorAlreadyExists);
  }
  return mutex;
}

NamedMutex::NamedMutex(std::shared_ptr<State> state) : state_(std::move(state)) {}

NamedMutex::~NamedMutex() {
  while (held_ > 0) Release();
  std::lock_guard<std::mutex> lock(g_table_mutex);
  const std::string name = state_->name;
  state_.reset();
  auto it = Table().find(name);
  if (it != Table().end() && it->second.expired()) Table().erase(it);
}

bool NamedMutex::owned() const {
  std::lock_guard<std::mutex> lock(g_table_mutex);
  return state_->owner == std::this_thread::get_id() && held_ > 0;
}

bool NamedMutex::Wait() {
  WaitPolicy policy;
  policy.wait = true;
  if (!Acquire(*state_, policy)) return FailFromErrno();
  ++held_;
  return true;
}

bool NamedMutex::WaitFor(uint32_t milliseconds) {
  WaitPolicy policy;
  policy.wait = true;
  policy.bounded = true;
  policy.deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  if (!Acquire(*state_, policy)) return false;  // the last error tells why
  ++held_;
  return true;
}

bool NamedMutex::Release() {
  std::lock_guard<std::mutex> lock(g_table_mutex);
  if (held_ == 0 || state_->owner != std::this_thread::get_id()) return Fail(kErrorAccessDenied);
  --held_;
  if (--state_->depth == 0) {
    state_->env->UnlockMutex(state_->fd);
    state_->owner = std::thread::id();
    state_->released.notify_one();
  }
  return true;
}

}  // namespace platform
}  // namespace korvel
