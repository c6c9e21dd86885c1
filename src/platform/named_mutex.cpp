// Named mutex: in the process, a table of states by name gives thread ownership and nesting;
// across processes, an open file description lock on a lock file does the excluding. The
// kernel drops that lock when its process dies, so a killed owner never blocks the others.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "korvel/platform.h"
#include "platform/errno_map.h"
#include "platform/name_escape.h"
#include "platform/ofd_lock.h"

namespace korvel {
namespace platform {

struct NamedMutex::State {
  std::string name;
  pid_t pid = 0;  // a state inherited through fork shares the parent's lock: not ours
  int fd = -1;
  std::thread::id owner;  // default id: no owner in this process
  int depth = 0;
  std::condition_variable released;
  ~State() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

constexpr char kGlobalPrefix[] = "Global\\";
constexpr size_t kMaxNameBytes = 259;

std::mutex g_table_mutex;
std::map<std::string, std::weak_ptr<NamedMutex::State>>& Table() {
  static auto* table = new std::map<std::string, std::weak_ptr<NamedMutex::State>>;
  return *table;
}

// Makes `path` a directory we can trust: not a link, owned by us or root, and for the shared
// one world-writable only with the sticky bit, so nobody can replace another's lock file.
bool EnsureLockDirectory(const std::string& path, bool shared) {
  const mode_t mode = shared ? 01777 : 0700;
  if (::mkdir(path.c_str(), mode) == 0) {
    ::chmod(path.c_str(), mode);  // undo the umask
  } else if (errno != EEXIST) {
    return FailFromErrno();
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return FailFromErrno();
  if (!S_ISDIR(st.st_mode)) return Fail(kErrorAccessDenied);
  if (shared) {
    if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) return Fail(kErrorAccessDenied);
  } else if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return Fail(kErrorAccessDenied);
  }
  return true;
}

std::string LockDirectory(bool shared) {
  if (shared) return "/tmp/.korvel-mutex";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/korvel-mutex";
  return "/tmp/.korvel-mutex-" + std::to_string(::geteuid());
}

int OpenLockFile(const std::string& name) {
  const bool shared = name.compare(0, sizeof kGlobalPrefix - 1, kGlobalPrefix) == 0;
  const std::string bare = shared ? name.substr(sizeof kGlobalPrefix - 1) : name;
  const std::string dir = LockDirectory(shared);
  if (!EnsureLockDirectory(dir, shared)) return -1;
  const std::string path = dir + "/" + EscapeName(bare);
  const mode_t mode = shared ? 0666 : 0600;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    FailFromErrno();
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail(kErrorAccessDenied);
    return -1;
  }
  if (st.st_uid == ::geteuid()) ::fchmod(fd, mode);  // every user may lock the shared ones
  return fd;
}

bool LockFile(int fd, bool wait) {
  return SetOfdLock(fd, LockKind::kExclusive, 0, kWholeFile, wait);
}

void UnlockFile(int fd) { SetOfdLock(fd, LockKind::kUnlock, 0, kWholeFile, false); }

// Takes ownership for the calling thread: first the in-process slot, then the file lock.
bool Acquire(NamedMutex::State& state, bool wait) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(g_table_mutex);
  if (state.owner == self) {
    ++state.depth;
    return true;
  }
  if (!wait && state.owner != std::thread::id()) return false;
  state.released.wait(lock, [&] { return state.owner == std::thread::id(); });
  state.owner = self;  // claims the slot; the file lock is taken outside the table lock
  lock.unlock();
  const bool locked = LockFile(state.fd, wait);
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
    if (state && state->pid != ::getpid()) state.reset();
  }
  if (!state) {
    const int fd = OpenLockFile(name);
    if (fd < 0) return nullptr;
    std::lock_guard<std::mutex> lock(g_table_mutex);
    state = Table()[name].lock();
    if (state && state->pid == ::getpid()) {
      ::close(fd);  // another thread opened it meanwhile
    } else {
      state = std::make_shared<State>();
      state->name = name;
      state->pid = ::getpid();
      state->fd = fd;
      Table()[name] = state;
    }
  }
  std::unique_ptr<NamedMutex> mutex(new NamedMutex(std::move(state)));
  if (initial_owner && Acquire(*mutex->state_, /*wait=*/false)) {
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
  if (!Acquire(*state_, /*wait=*/true)) return FailFromErrno();
  ++held_;
  return true;
}

bool NamedMutex::Release() {
  std::lock_guard<std::mutex> lock(g_table_mutex);
  if (held_ == 0 || state_->owner != std::this_thread::get_id()) return Fail(kErrorAccessDenied);
  --held_;
  if (--state_->depth == 0) {
    UnlockFile(state_->fd);
    state_->owner = std::thread::id();
    state_->released.notify_one();
  }
  return true;
}

}  // namespace platform
}  // namespace korvel
