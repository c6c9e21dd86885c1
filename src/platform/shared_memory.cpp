// Named shared memory through POSIX shm objects. Every holder keeps a shared lock on a byte of
// the object; whoever can take that byte exclusively knows no live holder is left (the kernel
// drops the locks of a process that dies). A second byte, locked exclusively, makes attaching
// and detaching one step at a time across processes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include "korvel/platform.h"
#include "platform/errno_map.h"
#include "platform/fault_injection.h"
#include "platform/name_escape.h"
#include "platform/ofd_lock.h"

namespace korvel {
namespace platform {
namespace {

constexpr off_t kHolderByte = kMarkerBytes;
constexpr off_t kGateByte = kMarkerBytes + 1;

bool SetLock(int fd, LockKind kind, off_t byte, bool wait) {
  return SetOfdLock(fd, kind, byte, 1, wait);
}

// One component of the shared-memory namespace, whatever the name holds.
std::string ObjectName(const std::string& name) { return "/korvel-shm." + EscapeName(name); }

bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxSharedMemoryName;
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::Attach(const std::string& name, size_t size,
                                                   bool* created) {
  if (created != nullptr) *created = false;
  uint32_t error = 0;
  if (faults::ShouldFail(faults::Op::kMap, nullptr, &error)) {
    SetLastError(error);
    return nullptr;
  }
  if (!ValidName(name) || size == 0 || size > (size_t{1} << 30)) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  const std::string object_name = ObjectName(name);
  int fd = -1;
  auto fail = [&](uint32_t code) -> std::unique_ptr<SharedMemory> {
    if (fd >= 0) ::close(fd);
    SetLastError(code);
    return nullptr;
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
  if (created != nullptr) *created = fresh;
  SetLastError(fresh ? kErrorSuccess : kErrorAlreadyExists);
  return std::unique_ptr<SharedMemory>(
      new SharedMemory(fd, static_cast<uint8_t*>(mapped), size, object_name));
}

SharedMemory::SharedMemory(int fd, uint8_t* data, size_t size, std::string object_name)
    : fd_(fd), data_(data), size_(size), object_name_(std::move(object_name)) {}

SharedMemory::~SharedMemory() { Detach(); }

bool SharedMemory::Detach() {
  if (fd_ < 0) return true;
  const bool unmapped = ::munmap(data_, size_) == 0;
  const int saved = errno;
  SetLock(fd_, LockKind::kExclusive, kGateByte, /*wait=*/true);
  SetLock(fd_, LockKind::kUnlock, kHolderByte, false);
  if (SetLock(fd_, LockKind::kExclusive, kHolderByte, /*wait=*/false)) {
    ::shm_unlink(object_name_.c_str());  // the last holder: nobody can see it any more
  }
  ::close(fd_);  // drops every lock of this holder, the gate included
  fd_ = -1;
  data_ = nullptr;
  size_ = 0;
  if (!unmapped) {
    SetLastError(ErrorFromErrno(saved));
    return false;
  }
  return true;
}

bool SharedMemory::Exists(const std::string& name) {
  if (!ValidName(name)) return false;
  const int fd = ::shm_open(ObjectName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace platform
}  // namespace korvel
