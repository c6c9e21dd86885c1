// Files behind the process-wide handle table, with share modes enforced through open file
// description locks (which conflict between two opens in one process as well as across
// processes).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "korvel/platform.h"
#include "platform/errno_map.h"
#include "platform/fault_injection.h"
#include "platform/ofd_lock.h"

namespace korvel {
namespace platform {
namespace {

using faults::Op;
using faults::ShouldFail;

// One open file. The descriptor closes when the last user lets go, so a handle closed on one
// thread while another is inside a call never reaches a reused descriptor.
struct OpenFileEntry {
  int fd = -1;
  DWORD access = 0;
  ~OpenFileEntry() {
    if (fd >= 0) ::close(fd);
  }
};

class HandleTable {
 public:
  FileHandle Add(std::shared_ptr<OpenFileEntry> entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbers run on, skipping 0 and any still in use, so a stale handle finds nothing.
    do {
      ++next_;
    } while (next_ == kNoFile || entries_.count(next_) != 0);
    entries_[next_] = std::move(entry);
    return next_;
  }
  std::shared_ptr<OpenFileEntry> Find(FileHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(handle);
    return it == entries_.end() ? nullptr : it->second;
  }
  std::shared_ptr<OpenFileEntry> Remove(FileHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end()) return nullptr;
    auto entry = std::move(it->second);
    entries_.erase(it);
    return entry;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<FileHandle, std::shared_ptr<OpenFileEntry>> entries_;
  FileHandle next_ = 0;
};

HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // never destroyed: usable during exit
  return *table;
}

// Lock bytes far beyond any data: "has read access", "has write access", "denies read",
// "denies write". Every open takes shared locks on the bytes that describe it, then checks
// that no other open holds a byte it conflicts with. Two racing opens that conflict can both
// fail, never both succeed.
constexpr off_t kShareLockBase = kMarkerBytes;
enum ShareByte { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

bool LockByte(int fd, ShareByte byte) {
  return SetOfdLock(fd, LockKind::kShared, kShareLockBase + byte, 1, /*wait=*/false);
}

bool ByteHeldByOthers(int fd, ShareByte byte) {
  return OfdByteHeldByOthers(fd, kShareLockBase + byte);
}

// Takes the share locks of an open; false on a sharing conflict.
bool ClaimShare(int fd, int open_flags, DWORD access, DWORD share) {
  const bool can_lock = (open_flags & O_ACCMODE) != O_WRONLY;  // read locks need read mode
  if (!can_lock) return true;
  const bool reads = (access & GENERIC_READ) != 0;
  const bool writes = (access & GENERIC_WRITE) != 0;
  const bool denies_read = (share & FILE_SHARE_READ) == 0;
  const bool denies_write = (share & FILE_SHARE_WRITE) == 0;
  if (reads) LockByte(fd, kHasRead);
  if (writes) LockByte(fd, kHasWrite);
  if (denies_read) LockByte(fd, kDeniesRead);
  if (denies_write) LockByte(fd, kDeniesWrite);
  if (reads && ByteHeldByOthers(fd, kDeniesRead)) return false;
  if (writes && ByteHeldByOthers(fd, kDeniesWrite)) return false;
  if (denies_read && ByteHeldByOthers(fd, kHasRead)) return false;
  if (denies_write && ByteHeldByOthers(fd, kHasWrite)) return false;
  return true;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ENOENT means "file not found" when the directory exists and "path not found" otherwise.
uint32_t MissingError(const char* path) {
  return IsDirectory(ParentOf(path)) ? kErrorFileNotFound : kErrorPathNotFound;
}

bool CheckPath(const char* path) {
  if (path == nullptr || *path == '\0') return Fail(kErrorInvalidParameter);
  if (std::strlen(path) >= kMaxPath) return Fail(kErrorFilenameTooLong);
  return true;
}

std::shared_ptr<OpenFileEntry> Lookup(FileHandle file) {
  auto entry = Handles().Find(file);
  if (!entry) SetLastError(kErrorInvalidHandle);
  return entry;
}

bool MatchPattern(const char* pattern, const char* name) {
  for (; *pattern != '\0'; ++pattern, ++name) {
    if (*pattern == '*') {
      while (pattern[1] == '*') ++pattern;
      for (const char* rest = name;; ++rest) {
        if (MatchPattern(pattern + 1, rest)) return true;
        if (*rest == '\0') return false;
      }
    }
    if (*name == '\0') return false;
    if (*pattern == '?') continue;
    if (std::tolower(static_cast<unsigned char>(*pattern)) !=
        std::tolower(static_cast<unsigned char>(*name))) {
      return false;
    }
  }
  return *name == '\0';
}

}  // namespace

FileHandle OpenFile(const char* path, DWORD access, DWORD share, Disposition disposition) {
  uint32_t error = 0;
  if (ShouldFail(Op::kOpen, nullptr, &error)) {
    SetLastError(error);
    return kNoFile;
  }
  if (!CheckPath(path)) return kNoFile;

  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool truncate = false;
  switch (disposition) {
    case Disposition::kCreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case Disposition::kCreateAlways:
      flags |= O_CREAT;
      truncate = true;
      break;
    case Disposition::kOpenExisting:
      break;
    case Disposition::kOpenAlways:
      flags |= O_CREAT;
      break;
    case Disposition::kTruncateExisting:
      truncate = true;
      break;
    default:
      SetLastError(kErrorInvalidParameter);
      return kNoFile;
  }
  const bool wants_write = (access & GENERIC_WRITE) != 0 || truncate;
  struct stat before;
  const bool existed = (flags & O_CREAT) != 0 && ::stat(path, &before) == 0;
  int mode = wants_write ? O_RDWR : O_RDONLY;
  int fd = ::open(path, flags | mode, 0666);
  if (fd < 0 && errno == EACCES && wants_write && (access & GENERIC_READ) == 0) {
    mode = O_WRONLY;  // a write-only open of a file we may not read
    fd = ::open(path, flags | mode, 0666);
  }
  flags |= mode;
  if (fd < 0) {
    const int saved = errno;
    SetLastError(saved == ENOENT ? MissingError(path) : ErrorFromErrno(saved));
    return kNoFile;
  }
  auto entry = std::make_shared<OpenFileEntry>();
  entry->fd = fd;
  entry->access = access;

  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(kErrorAccessDenied);
    return kNoFile;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!ClaimShare(fd, flags, access, share)) {
    SetLastError(kErrorSharingViolation);
    return kNoFile;
  }
  if (truncate && ::ftruncate(fd, 0) != 0) {
    FailFromErrno();
    return kNoFile;
  }
  const FileHandle handle = Handles().Add(std::move(entry));
  SetLastError(existed && disposition == Disposition::kCreateAlways ? kErrorAlreadyExists
                                                                    : kErrorSuccess);
  return handle;
}

bool ReadFile(FileHandle file, void* buffer, DWORD count, DWORD* done) {
  if (done != nullptr) *done = 0;
  uint32_t error = 0;
  if (ShouldFail(Op::kRead, &count, &error)) return Fail(error);
  auto entry = Lookup(file);
  if (!entry) return false;
  if (buffer == nullptr && count > 0) return Fail(kErrorInvalidParameter);
  if ((entry->access & GENERIC_READ) == 0) return Fail(kErrorAccessDenied);
  DWORD total = 0;
  while (total < count) {
    const ssize_t n = ::read(entry->fd, static_cast<char*>(buffer) + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done != nullptr) *done = total;
      return FailFromErrno();
    }
    if (n == 0) break;  // end of file
    total += static_cast<DWORD>(n);
  }
  if (done != nullptr) *done = total;
  SetLastError(kErrorSuccess);
  return true;
}

bool WriteFile(FileHandle file, const void* buffer, DWORD count, DWORD* done) {
  if (done != nullptr) *done = 0;
  uint32_t error = 0;
  const DWORD asked = count;
  if (ShouldFail(Op::kWrite, &count, &error)) return Fail(error);
  auto entry = Lookup(file);
  if (!entry) return false;
  if (buffer == nullptr && count > 0) return Fail(kErrorInvalidParameter);
  if ((entry->access & GENERIC_WRITE) == 0) return Fail(kErrorAccessDenied);
  DWORD total = 0;
  while (total < count) {
    const ssize_t n = ::write(entry->fd, static_cast<const char*>(buffer) + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done != nullptr) *done = total;
      return FailFromErrno();
    }
    total += static_cast<DWORD>(n);
  }
  if (done != nullptr) *done = total;
  // A shortened write reports success with fewer bytes, as a full medium does.
  SetLastError(total < asked ? kErrorDiskFull : kErrorSuccess);
  return true;
}

DWORD SetFilePointer(FileHandle file, int64_t distance, MoveMethod method) {
  uint32_t error = 0;
  if (ShouldFail(Op::kMove, nullptr, &error)) {
    SetLastError(error);
    return kInvalidPosition;
  }
  auto entry = Lookup(file);
  if (!entry) return kInvalidPosition;
  int64_t origin = 0;
  if (method == MoveMethod::kCurrent) {
    origin = ::lseek(entry->fd, 0, SEEK_CUR);
  } else if (method == MoveMethod::kEnd) {
    struct stat st;
    origin = ::fstat(entry->fd, &st) == 0 ? st.st_size : -1;
  } else if (method != MoveMethod::kBegin) {
    SetLastError(kErrorInvalidParameter);
    return kInvalidPosition;
  }
  if (origin < 0) {
    FailFromErrno();
    return kInvalidPosition;
  }
  // Overflow-safe: both terms are far below the int64 limits.
  const int64_t target = origin + distance;
  if (distance < -(int64_t{1} << 40) || distance > (int64_t{1} << 40) || target < 0) {
    SetLastError(kErrorNegativeSeek);
    return kInvalidPosition;
  }
  if (target >= int64_t{kInvalidPosition}) {
    SetLastError(kErrorInvalidParameter);
    return kInvalidPosition;
  }
  if (::lseek(entry->fd, target, SEEK_SET) < 0) {
    FailFromErrno();
    return kInvalidPosition;
  }
  SetLastError(kErrorSuccess);
  return static_cast<DWORD>(target);
}

bool FlushFileBuffers(FileHandle file) {
  uint32_t error = 0;
  if (ShouldFail(Op::kFlush, nullptr, &error)) return Fail(error);
  auto entry = Lookup(file);
  if (!entry) return false;
  if ((entry->access & GENERIC_WRITE) == 0) return Fail(kErrorAccessDenied);
  if (::fdatasync(entry->fd) != 0) return FailFromErrno();
  return true;
}

bool SetEndOfFile(FileHandle file) {
  uint32_t error = 0;
  if (ShouldFail(Op::kSetEnd, nullptr, &error)) return Fail(error);
  auto entry = Lookup(file);
  if (!entry) return false;
  if ((entry->access & GENERIC_WRITE) == 0) return Fail(kErrorAccessDenied);
  const off_t position = ::lseek(entry->fd, 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(entry->fd, position) != 0) return FailFromErrno();
  return true;
}

DWORD GetFileSize(FileHandle file) {
  auto entry = Lookup(file);
  if (!entry) return kInvalidPosition;
  struct stat st;
  if (::fstat(entry->fd, &st) != 0) {
    FailFromErrno();
    return kInvalidPosition;
  }
  if (st.st_size >= int64_t{kInvalidPosition}) {
    SetLastError(kErrorInvalidParameter);
    return kInvalidPosition;
  }
  return static_cast<DWORD>(st.st_size);
}

bool CloseFile(FileHandle file) {
  uint32_t error = 0;
  if (ShouldFail(Op::kClose, nullptr, &error)) return Fail(error);
  if (!Handles().Remove(file)) return Fail(kErrorInvalidHandle);
  return true;
}

bool DeleteFile(const char* path) {
  uint32_t error = 0;
  if (ShouldFail(Op::kDelete, nullptr, &error)) return Fail(error);
  if (!CheckPath(path)) return false;
  if (IsDirectory(path)) return Fail(kErrorAccessDenied);
  if (::unlink(path) != 0) {
    const int saved = errno;
    return Fail(saved == ENOENT ? MissingError(path) : ErrorFromErrno(saved));
  }
  return true;
}

bool FileExists(const char* path) {
  if (!CheckPath(path)) return false;
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const char* path) {
  if (!CheckPath(path)) return false;
  return IsDirectory(path);
}

bool FindFiles(const char* directory, const char* pattern, std::vector<std::string>* names) {
  uint32_t error = 0;
  if (ShouldFail(Op::kFind, nullptr, &error)) return Fail(error);
  if (names == nullptr || pattern == nullptr) return Fail(kErrorInvalidParameter);
  names->clear();
  if (!CheckPath(directory)) return false;
  DIR* dir = ::opendir(directory);
  if (dir == nullptr) {
    const int saved = errno;
    return Fail(saved == ENOENT ? kErrorPathNotFound : ErrorFromErrno(saved));
  }
  const std::string prefix = std::string(directory) + "/";
  while (struct dirent* item = ::readdir(dir)) {
    if (!MatchPattern(pattern, item->d_name)) continue;
    bool regular = item->d_type == DT_REG;
    if (item->d_type == DT_UNKNOWN) {
      struct stat st;
      regular = ::stat((prefix + item->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names->emplace_back(item->d_name);
  }
  ::closedir(dir);
  std::sort(names->begin(), names->end());
  SetLastError(names->empty() ? kErrorFileNotFound : kErrorSuccess);
  return true;
}

}  // namespace platform
}  // namespace korvel
