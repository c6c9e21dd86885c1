// The POSIX environment's mutex locks and shared memory. A mutex lock is an open file
// description lock on a lock file; shared memory is a POSIX shm object whose every holder
// keeps a shared lock on a byte of it, so whoever can take that byte exclusively knows no live
// holder is left (the kernel drops the locks of a process that dies). A second byte, locked
// exclusively, makes attaching and detaching one step at a time across processes.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/errno_map.h"
#include "platform/name_escape.h"
#include "platform/ofd_lock.h"
#include "platform/posix_env.h"

namespace korvel {
namespace platform {
namespace {

constexpr char kGlobalPrefix[] = "Global\\";

// Global names live in a directory every user shares and nobody but root controls: a
// root-owned directory that others may write to only with the sticky bit, so that no user can
// remove, rename or replace a lock file another user made. /dev/shm and /tmp are such
// directories on every Linux system. Names of the calling user live in a directory of its
// own that nobody else may write to.
constexpr const char* kSharedLockDirectories[] = {"/dev/shm", "/tmp"};
constexpr char kLockFilePrefix[] = "korvel-mutex.";
constexpr mode_t kSharedLockMode = 0666;  // every user may lock a shared name
constexpr mode_t kPrivateLockMode = 0600;

// Whether the open directory `fd` may hold lock files: a directory owned by root, or by the
// calling user (not root) when nobody else may write to it; others may write to it only when
// it is root's and sticky.
bool TrustedDirectoryStat(const struct stat& st, bool shared) {
  if (!S_ISDIR(st.st_mode)) return false;
  const uid_t self = ::geteuid();
  const bool writable_by_others = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (st.st_uid == 0) return !writable_by_others || (st.st_mode & S_ISVTX) != 0;
  if (shared || st.st_uid != self) return false;
  return !writable_by_others;
}

bool TrustedDirectory(int fd, bool shared) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && TrustedDirectoryStat(st, shared);
}

// The directory of the calling user's own names, made private when missing.
std::string PrivateLockDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/korvel-mutex";
  return "/tmp/.korvel-mutex-" + std::to_string(::geteuid());
}

// An open descriptor of the lock directory, never reached through a link; -1 with the last
// error set (kErrorAccessDenied for a directory that fails the checks).
int OpenLockDirectory(bool shared, std::string* opened) {
  if (shared) {
    for (const char* path : kSharedLockDirectories) {
      const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      if (TrustedDirectory(fd, true)) {
        *opened = path;
        return fd;
      }
      ::close(fd);
    }
    Fail(kErrorAccessDenied);
    return -1;
  }
  const std::string path = PrivateLockDirectory();
  *opened = path;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    FailFromErrno();
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    Fail(kErrorAccessDenied);  // a link or a file planted at the name
    return -1;
  }
  if (!TrustedDirectory(fd, false)) {
    ::close(fd);
    Fail(kErrorAccessDenied);
    return -1;
  }
  return fd;
}

// Whether an open lock file may be used: a regular file with one name, of a shared name any
// user's with the shared mode exactly (ours is given that mode), of a private name ours.
// `fd`, when not -1, may be given the mode when it is ours.
bool UsableLockStat(const struct stat& st, bool shared, int fd) {
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
  const mode_t wanted = shared ? kSharedLockMode : kPrivateLockMode;
  const bool exact = (st.st_mode & 07777) == wanted;
  // A shared name takes anyone's file of exactly its mode, so the owner is asked only for a
  // private name or a mode to mend.
  if (shared && exact) return true;
  if (st.st_uid != ::geteuid()) return false;
  return exact || (fd >= 0 && ::fchmod(fd, wanted) == 0);
}

bool EndsWithLeaf(const std::string& path, const std::string& leaf) {
  return path.size() > leaf.size() && path[path.size() - leaf.size() - 1] == '/' &&
         path.compare(path.size() - leaf.size(), leaf.size(), leaf) == 0;
}

bool UsableLockFile(int fd, bool shared) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && UsableLockStat(st, shared, fd);
}

// Opens the lock file `leaf` of the directory `dir_fd`, making it when missing. It is first
// opened without creating (a sticky directory may refuse creating opens of another user's
// file), and made exclusively when missing; neither ever follows a link.
int OpenLockFileAt(int dir_fd, const std::string& leaf, bool shared) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::openat(dir_fd, leaf.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = ::openat(dir_fd, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    shared ? kSharedLockMode : kPrivateLockMode);
      if (fd < 0 && errno == EEXIST) continue;  // another process made it meanwhile
    }
    if (fd < 0) {
      Fail(errno == ELOOP || errno == ENXIO ? kErrorAccessDenied : ErrorFromErrno(errno));
      return -1;
    }
    if (!UsableLockFile(fd, shared)) {
      ::close(fd);
      Fail(kErrorAccessDenied);
      return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  Fail(kErrorSharingViolation);
  return -1;
}

// Lock files stay open once a process closed them, so that taking a mutex again costs a check
// that its name still leads to the same usable file (one stat of the name, compared with the
// identity of the open file) instead of opening both again. The directory was trusted when the
// file was opened, and only its owner (root or the user) can change that; whoever replaces
// the file at the name is caught by the comparison. A kept file is closed when the check
// fails and nobody uses it; a child of fork closes what it inherited at once, since its copy
// would keep a lock of the parent's alive after the parent died.
struct KeptLock {
  std::string path;
  bool shared = false;
  int fd = -1;
  dev_t device = 0;  // of the open file, which never changes
  ino_t inode = 0;
  int users = 0;
  bool locked = false;  // its holder's lock is taken
};

std::mutex& KeptMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<KeptLock>& Kept() {
  static auto* kept = new std::vector<KeptLock>;
  return *kept;
}

void CloseKeptInChild() {
  KeptMutex().unlock();
  for (KeptLock& lock : Kept()) {
    if (lock.fd >= 0) ::close(lock.fd);
    lock.fd = -1;
    lock.users = 0;
  }
}

void WatchForks() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::pthread_atfork([] { KeptMutex().lock(); }, [] { KeptMutex().unlock(); }, CloseKeptInChild);
  });
}

bool StillValid(const KeptLock& lock) {
  struct stat named;
  return ::fstatat(AT_FDCWD, lock.path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == lock.device && named.st_ino == lock.inode &&
         UsableLockStat(named, lock.shared, -1);
}

KeptLock* FindKept(int fd) {
  for (KeptLock& lock : Kept()) {
    if (lock.fd == fd) return &lock;
  }
  return nullptr;
}

int OpenLockFile(const std::string& name) {
  WatchForks();
  const bool shared = name.compare(0, sizeof kGlobalPrefix - 1, kGlobalPrefix) == 0;
  const std::string bare = shared ? name.substr(sizeof kGlobalPrefix - 1) : name;
  const std::string leaf = kLockFilePrefix + EscapeName(bare);
  std::lock_guard<std::mutex> hold(KeptMutex());
  std::vector<KeptLock>& kept = Kept();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    // Only a file nobody holds open is taken again: two opens at once get descriptions of their
    // own, so that their locks exclude each other as any two holders' do.
    if (it->fd < 0 || it->users > 0 || it->shared != shared || !EndsWithLeaf(it->path, leaf)) {
      continue;
    }
    if (StillValid(*it)) {
      ++it->users;
      return it->fd;
    }
    it->path.clear();  // no longer found; closed now, or by its last user
    if (it->users == 0) {
      ::close(it->fd);
      it->fd = -1;
    }
  }
  std::string directory;
  const int dir_fd = OpenLockDirectory(shared, &directory);
  if (dir_fd < 0) return -1;
  const int fd = OpenLockFileAt(dir_fd, leaf, shared);
  const uint32_t error = GetLastError();
  ::close(dir_fd);
  if (fd >= 0) {
    kept.erase(
        std::remove_if(kept.begin(), kept.end(), [](const KeptLock& lock) { return lock.fd < 0; }),
        kept.end());
    KeptLock lock;
    lock.path = directory + "/" + leaf;
    lock.shared = shared;
    lock.fd = fd;
    struct stat st;
    if (::fstat(fd, &st) == 0) {  // checked usable a moment ago; a failure never matches again
      lock.device = st.st_dev;
      lock.inode = st.st_ino;
    } else {
      lock.path.clear();
    }
    lock.users = 1;
    kept.push_back(std::move(lock));
  }
  SetLastError(error);
  return fd;
}

// A kept file stays open for the next acquisition; one that is no longer found closes with
// its last user.
void CloseLockFile(int fd) {
  std::lock_guard<std::mutex> hold(KeptMutex());
  std::vector<KeptLock>& kept = Kept();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->fd != fd) continue;
    if (--it->users == 0 && it->path.empty()) {
      ::close(fd);
      kept.erase(it);
    } else if (it->users == 0 && it->locked) {
      // Kept for the next open: closing drops the holder's lock, as closing the file would.
      SetOfdLock(fd, LockKind::kUnlock, 0, kWholeFile, false);
      it->locked = false;
    }
    return;
  }
  ::close(fd);
}

constexpr off_t kHolderByte = kMarkerBytes;
constexpr off_t kGateByte = kMarkerBytes + 1;

bool SetLock(int fd, LockKind kind, off_t byte, bool wait) {
  return SetOfdLock(fd, kind, byte, 1, wait);
}

// One component of the shared-memory namespace, whatever the name holds.
std::string ObjectName(const std::string& name) { return "/korvel-shm." + EscapeName(name); }

}  // namespace

int PosixEnv::OpenMutexLock(const std::string& name) { return OpenLockFile(name); }

// The kept file's record knows whether its lock is taken, so that closing it need not unlock
// again.
bool PosixEnv::LockMutex(int token, bool wait) {
  if (!SetOfdLock(token, LockKind::kExclusive, 0, kWholeFile, wait)) return false;
  std::lock_guard<std::mutex> hold(KeptMutex());
  if (KeptLock* lock = FindKept(token)) lock->locked = true;
  return true;
}

void PosixEnv::UnlockMutex(int token) {
  SetOfdLock(token, LockKind::kUnlock, 0, kWholeFile, false);
  std::lock_guard<std::mutex> hold(KeptMutex());
  if (KeptLock* lock = FindKept(token)) lock->locked = false;
}

void PosixEnv::CloseMutexLock(int token) { CloseLockFile(token); }

bool PosixEnv::AttachShared(const std::string& name, size_t size, SharedBlock* block,
                            bool* created) {
  const std::string object_name = ObjectName(name);
  int fd = -1;
  auto fail = [&](uint32_t code) {
    if (fd >= 0) ::close(fd);
    return Fail(code);
  };
  // Opens the object and takes the gate; retried when the last holder removed the name between
  // the two steps, so that every holder ends up on the object the name stands for.
  for (int attempt = 0;; ++attempt) {
    fd = ::shm_open(object_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(ErrorFromErrno(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return fail(kErrorAccessDenied);
    if (!SetLock(fd, LockKind::kExclusive, kGateByte, /*wait=*/true))
      return fail(ErrorFromErrno(errno));
    const int current = ::shm_open(object_name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    struct stat now;
    const bool same = current >= 0 && ::fstat(current, &now) == 0 && now.st_ino == st.st_ino &&
                      now.st_dev == st.st_dev;
    if (current >= 0) ::close(current);
    if (same) break;
    ::close(fd);  // drops the gate too
    fd = -1;
    if (attempt == 100) return fail(kErrorSharingViolation);
  }
  struct stat st;
  // No live holder: the memory is new, or was left by a holder that died. Start from zeros.
  const bool fresh = SetLock(fd, LockKind::kExclusive, kHolderByte, /*wait=*/false);
  bool ok = true;
  if (fresh) ok = ::ftruncate(fd, 0) == 0;
  if (ok) ok = ::fstat(fd, &st) == 0;
  if (ok && static_cast<size_t>(st.st_size) < size) {
    ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  }
  ok = ok && SetLock(fd, LockKind::kShared, kHolderByte, /*wait=*/false);  // now one of the holders
  void* mapped = ok ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  const int saved = errno;
  SetLock(fd, LockKind::kUnlock, kGateByte, false);
  if (mapped == MAP_FAILED) return fail(ErrorFromErrno(saved));
  *created = fresh;
  block->token = fd;
  block->data = static_cast<uint8_t*>(mapped);
  block->size = size;
  block->object_name = object_name;
  SetLastError(fresh ? kErrorSuccess : kErrorAlreadyExists);
  return true;
}

bool PosixEnv::DetachShared(SharedBlock* block) {
  const int fd = block->token;
  const bool unmapped = ::munmap(block->data, block->size) == 0;
  const int saved = errno;
  SetLock(fd, LockKind::kExclusive, kGateByte, /*wait=*/true);
  SetLock(fd, LockKind::kUnlock, kHolderByte, false);
  if (SetLock(fd, LockKind::kExclusive, kHolderByte, /*wait=*/false)) {
    ::shm_unlink(block->object_name.c_str());  // the last holder: nobody can see it any more
  }
  ::close(fd);  // drops every lock of this holder, the gate included
  *block = SharedBlock();
  return unmapped || Fail(ErrorFromErrno(saved));
}

bool PosixEnv::SharedExists(const std::string& name) {
  const int fd = ::shm_open(ObjectName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace platform
}  // namespace korvel
