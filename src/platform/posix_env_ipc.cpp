// The POSIX environment's mutex locks and shared memory. A mutex lock is an open file
// description lock on a lock file; shared memory is a POSIX shm object whose every holder
// keeps a shared lock on a byte of it, so whoever can take that byte exclusively knows no live
// holder is left (the kernel drops the locks of a process that dies). A second byte, locked
// exclusively, makes attaching and detaching one step at a time across processes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/errno_map.h"
#include "platform/name_escape.h"
#include "platform/ofd_lock.h"
#include "platform/posix_env.h"

namespace korvel {
namespace platform {
namespace {

constexpr char kGlobalPrefix[] = "Global\\";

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

constexpr off_t kHolderByte = kMarkerBytes;
constexpr off_t kGateByte = kMarkerBytes + 1;

bool SetLock(int fd, LockKind kind, off_t byte, bool wait) {
  return SetOfdLock(fd, kind, byte, 1, wait);
}

// One component of the shared-memory namespace, whatever the name holds.
std::string ObjectName(const std::string& name) { return "/korvel-shm." + EscapeName(name); }

}  // namespace

int PosixEnv::OpenMutexLock(const std::string& name) { return OpenLockFile(name); }

bool PosixEnv::LockMutex(int token, bool wait) {
  return SetOfdLock(token, LockKind::kExclusive, 0, kWholeFile, wait);
}

void PosixEnv::UnlockMutex(int token) {
  SetOfdLock(token, LockKind::kUnlock, 0, kWholeFile, false);
}

void PosixEnv::CloseMutexLock(int token) { ::close(token); }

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
