// Files of the POSIX environment, with share modes enforced through open file description
// locks (which conflict between two opens in one process as well as across processes), and
// its memory and version record.
#include "platform/posix_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/errno_map.h"
#include "platform/name_pattern.h"
#include "platform/ofd_lock.h"

namespace korvel {
namespace platform {
namespace {

struct PosixFile : Env::File {
  explicit PosixFile(int descriptor) : fd(descriptor) {}
  const int fd;  // after Close, a dead descriptor under the same number (see Close)
};

int DescriptorOf(Env::File& file) { return static_cast<PosixFile&>(file).fd; }

// Lock bytes far beyond any data: "has read access", "has write access", "denies read",
// "denies write". Every open takes shared locks on the bytes that describe it, then checks
// that no other open holds a byte it conflicts with. Two racing opens that conflict can both
// fail, never both succeed.
constexpr off_t kShareLockBase = kMarkerBytes;
enum ShareByte { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

// Calls `run(first, count)` for each run of adjacent bytes set in `mask`, so that the bytes of
// one open are locked and checked in as few calls as their layout allows.
template <class Run>
bool ForEachRun(unsigned mask, const Run& run) {
  for (unsigned byte = 0; byte < 4;) {
    if ((mask & (1u << byte)) == 0) {
      ++byte;
      continue;
    }
    unsigned end = byte;
    while (end < 4 && (mask & (1u << end)) != 0) ++end;
    if (!run(static_cast<off_t>(byte), static_cast<off_t>(end - byte))) return false;
    byte = end;
  }
  return true;
}

// Takes the share locks of an open; false on a sharing conflict.
bool ClaimShare(int fd, int open_flags, DWORD access, DWORD share) {
  const bool can_lock = (open_flags & O_ACCMODE) != O_WRONLY;  // read locks need read mode
  if (!can_lock) return true;
  const bool reads = (access & GENERIC_READ) != 0;
  const bool writes = (access & GENERIC_WRITE) != 0;
  const bool denies_read = (share & FILE_SHARE_READ) == 0;
  const bool denies_write = (share & FILE_SHARE_WRITE) == 0;
  const auto bit = [](bool on, ShareByte byte) { return on ? 1u << byte : 0u; };
  const unsigned held = bit(reads, kHasRead) | bit(writes, kHasWrite) |
                        bit(denies_read, kDeniesRead) | bit(denies_write, kDeniesWrite);
  // Each byte this open holds conflicts with its partner held by another open.
  const unsigned conflicting = bit(reads, kDeniesRead) | bit(writes, kDeniesWrite) |
                               bit(denies_read, kHasRead) | bit(denies_write, kHasWrite);
  ForEachRun(held, [fd](off_t first, off_t count) {
    SetOfdLock(fd, LockKind::kShared, kShareLockBase + first, count, /*wait=*/false);
    return true;
  });
  return ForEachRun(conflicting, [fd](off_t first, off_t count) {
    return !OfdRangeHeldByOthers(fd, kShareLockBase + first, count);
  });
}

// A descriptor that refers to no file: transfers on it fail with EBADF, and fstat shows no
// regular file.
int DeadDescriptor() {
  static const int fd = ::open("/dev/null", O_PATH | O_CLOEXEC);
  return fd;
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

// Linux answers as the newest system generation, whose creation mutex lives in the
// namespace shared by every user.
constexpr VersionRecord kLinuxRecord = {2, 5, 1};

}  // namespace

Env::File* PosixEnv::Open(const char* path, DWORD access, DWORD share, Disposition disposition) {
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool truncate = false;
  switch (disposition) {
    case Disposition::kCreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    // A disposition that may create or empty the file never does so through a link: a link
    // planted at the name would carry the write outside the card.
    case Disposition::kCreateAlways:
      flags |= O_CREAT | O_NOFOLLOW;
      truncate = true;
      break;
    case Disposition::kOpenExisting:
      break;
    case Disposition::kOpenAlways:
      flags |= O_CREAT | O_NOFOLLOW;
      break;
    case Disposition::kTruncateExisting:
      flags |= O_NOFOLLOW;
      truncate = true;
      break;
    default:
      Fail(kErrorInvalidParameter);
      return nullptr;
  }
  const bool wants_write = (access & GENERIC_WRITE) != 0 || truncate;
  int mode = wants_write ? O_RDWR : O_RDONLY;
  const auto open_as = [path, wants_write, access, &mode](int how) {
    int opened = ::open(path, how | mode, 0666);
    if (opened < 0 && errno == EACCES && wants_write && (access & GENERIC_READ) == 0) {
      mode = O_WRONLY;  // a write-only open of a file we may not read
      opened = ::open(path, how | mode, 0666);
    }
    return opened;
  };
  // A file made by an exclusive create is a new, empty regular file: it needs neither the
  // check that it is one (nor the non-blocking open that guards that check) nor emptying. A
  // create that may replace a file tries that first and learns from it whether one existed.
  const bool creates =
      disposition == Disposition::kCreateNew || disposition == Disposition::kCreateAlways;
  int fd = creates ? open_as((flags & ~O_NONBLOCK) | O_EXCL) : -1;
  const bool made = fd >= 0;
  const bool existed = !made && creates && errno == EEXIST;
  if (!creates || (existed && disposition == Disposition::kCreateAlways)) fd = open_as(flags);
  flags |= mode;
  if (fd < 0) {
    const int saved = errno;
    Fail(saved == ENOENT ? MissingError(path) : ErrorFromErrno(saved));
    return nullptr;
  }
  auto refuse = [fd](uint32_t error) -> File* {
    ::close(fd);
    Fail(error);
    return nullptr;
  };
  if (!made) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse(kErrorAccessDenied);
    // Blocking from here on. The open set no other flag that F_SETFL changes, so the flags it
    // was opened with serve without asking for them.
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  if (!ClaimShare(fd, flags, access, share)) return refuse(kErrorSharingViolation);
  if (truncate && !made && ::ftruncate(fd, 0) != 0) return refuse(ErrorFromErrno(errno));
  File* file = new (std::nothrow) PosixFile(fd);
  if (file == nullptr) return refuse(kErrorNotEnoughMemory);
  SetLastError(existed && disposition == Disposition::kCreateAlways ? kErrorAlreadyExists
                                                                    : kErrorSuccess);
  return file;
}

bool PosixEnv::Read(File& file, uint64_t offset, void* buffer, DWORD count, DWORD* done) {
  const int fd = DescriptorOf(file);
  DWORD total = 0;
  while (total < count) {
    const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + total, count - total,
                              static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      *done = total;
      return FailFromErrno();
    }
    if (n == 0) break;  // end of file
    total += static_cast<DWORD>(n);
  }
  *done = total;
  SetLastError(kErrorSuccess);
  return true;
}

bool PosixEnv::Write(File& file, uint64_t offset, const void* buffer, DWORD count, DWORD* done) {
  const int fd = DescriptorOf(file);
  DWORD total = 0;
  while (total < count) {
    const ssize_t n = ::pwrite(fd, static_cast<const char*>(buffer) + total, count - total,
                               static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      *done = total;
      return FailFromErrno();
    }
    total += static_cast<DWORD>(n);
  }
  *done = total;
  SetLastError(kErrorSuccess);
  return true;
}

bool PosixEnv::Flush(File& file) { return ::fdatasync(DescriptorOf(file)) == 0 || FailFromErrno(); }

bool PosixEnv::Truncate(File& file, uint64_t size) {
  return ::ftruncate(DescriptorOf(file), static_cast<off_t>(size)) == 0 || FailFromErrno();
}

// The length through the descriptor's end-of-file seek, a cheaper call than fstat: every
// transfer is positioned, so the descriptor's own offset serves nothing else. A file closed
// meanwhile has the dead descriptor, on which the seek fails with EBADF (an invalid handle).
bool PosixEnv::Size(File& file, uint64_t* size) {
  const off_t end = ::lseek(DescriptorOf(file), 0, SEEK_END);
  if (end < 0) return FailFromErrno();
  *size = static_cast<uint64_t>(end);
  return true;
}

// The descriptor's number stays taken by a dead descriptor until Destroy, so a thread that
// races the close fails on it instead of reaching a file that reused the number.
bool PosixEnv::Close(File& file) {
  const int fd = DescriptorOf(file);
  const int dead = DeadDescriptor();
  if (dead >= 0 && ::dup2(dead, fd) == fd) return true;
  return Fail(kErrorInvalidHandle);
}

void PosixEnv::Destroy(File* file) {
  ::close(DescriptorOf(*file));
  delete file;
}

// unlink removes no directory, so a directory is looked for only when it failed.
bool PosixEnv::Delete(const char* path) {
  if (::unlink(path) == 0) return true;
  const int saved = errno;
  if (IsDirectory(path)) return Fail(kErrorAccessDenied);
  return Fail(saved == ENOENT ? MissingError(path) : ErrorFromErrno(saved));
}

bool PosixEnv::Rename(const char* from, const char* to) {
  if (IsDirectory(from) || IsDirectory(to)) return Fail(kErrorAccessDenied);
  if (::rename(from, to) != 0) {
    const int saved = errno;
    return Fail(saved == ENOENT ? MissingError(from) : ErrorFromErrno(saved));
  }
  return true;
}

bool PosixEnv::FileExists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixEnv::DirectoryExists(const char* path) { return IsDirectory(path); }

// The directory read with getdents64 into one buffer: no stream to allocate, and no fstat
// of the directory for the buffer's size, which opendir makes.
bool PosixEnv::VisitFiles(const char* directory, const char* pattern,
                          void (*visit)(void* context, const char* name), void* context) {
  const int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int saved = errno;
    return Fail(saved == ENOENT ? kErrorPathNotFound : ErrorFromErrno(saved));
  }
  constexpr size_t kListingBytes = 32768;
  std::unique_ptr<char[]> listing(new (std::nothrow) char[kListingBytes]);
  if (!listing) {
    ::close(fd);
    return Fail(kErrorNotEnoughMemory);
  }
  bool any = false;
  ssize_t filled = 0;
  while ((filled = ::getdents64(fd, listing.get(), kListingBytes)) > 0) {
    for (ssize_t at = 0; at < filled;) {
      const auto* item = reinterpret_cast<const struct dirent64*>(listing.get() + at);
      at += item->d_reclen;
      if (!MatchPattern(pattern, item->d_name)) continue;
      bool regular = item->d_type == DT_REG;
      if (item->d_type == DT_UNKNOWN) {
        struct stat st;
        regular = ::fstatat(fd, item->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
      }
      if (!regular) continue;
      any = true;
      visit(context, item->d_name);
    }
  }
  ::close(fd);
  SetLastError(any ? kErrorSuccess : kErrorFileNotFound);
  return true;
}

bool PosixEnv::FindFiles(const char* directory, const char* pattern,
                         std::vector<std::string>* names) {
  const bool read = VisitFiles(
      directory, pattern,
      [](void* context, const char* name) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(name);
      },
      names);
  if (!read) return false;
  std::sort(names->begin(), names->end());
  return true;
}

Env::File* PosixEnv::CreateBeside(const char* target, DWORD access, DWORD share,
                                  std::string* path) {
  struct stat old;
  const bool keep_mode = ::stat(target, &old) == 0 && S_ISREG(old.st_mode);
  File* file = Env::CreateBeside(target, access, share, path);
  if (file == nullptr || !keep_mode) return file;
  if (::fchmod(DescriptorOf(*file), old.st_mode & 07777) != 0) {
    const int saved = errno;
    Close(*file);
    Destroy(file);
    ::unlink(path->c_str());
    Fail(ErrorFromErrno(saved));
    return nullptr;
  }
  return file;
}

bool PosixEnv::CanonicalPath(const char* path, std::string* canonical) {
  if (char* whole = ::realpath(path, nullptr)) {
    *canonical = whole;
    std::free(whole);
    return true;
  }
  // A file not made yet: its directory resolved, its own name as given.
  const std::string text(path);
  const size_t slash = text.find_last_of('/');
  const std::string leaf = slash == std::string::npos ? text : text.substr(slash + 1);
  char* directory = ::realpath(ParentOf(text).c_str(), nullptr);
  if (directory == nullptr) return FailFromErrno();
  *canonical = directory;
  std::free(directory);
  if (canonical->empty() || canonical->back() != '/') *canonical += '/';
  *canonical += leaf;
  return true;
}

void* PosixEnv::Allocate(size_t bytes) { return std::malloc(bytes); }
void* PosixEnv::Reallocate(void* block, size_t bytes) { return std::realloc(block, bytes); }
void PosixEnv::Free(void* block) { std::free(block); }
bool PosixEnv::MayAllocate(size_t) { return true; }  // the allocator itself reports running out

bool PosixEnv::GetVersionRecord(VersionRecord* record) {
  *record = kLinuxRecord;
  return true;
}

}  // namespace platform
}  // namespace korvel
