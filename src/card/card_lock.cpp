#include "card_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "staged_file.h"

namespace korvel {
namespace card {
namespace {

constexpr std::chrono::milliseconds kPollInterval{20};
constexpr HRESULT kInUse = HRESULT_FROM_WIN32(32);  // a sharing violation

// The byte of the lock file that stands for the list and tracks (0) or for one album (one of
// the bytes after it, by its name: two albums that share a byte only wait for each other).
off_t LockByte(const std::string& album) {
  if (album.empty()) return 0;
  return 1 + static_cast<off_t>(std::hash<std::string>{}(album)&0x7FFFFFFF);
}

bool TryLock(int fd, off_t byte) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

CardLock::CardLock(const std::filesystem::path& directory, std::chrono::milliseconds wait,
                   const std::string& album) {
  const std::filesystem::path path = directory / kLockFile;
  const std::string what = "locking the card " + directory.string() + " for writing";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw SystemError(errno, what);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (TryLock(fd_, LockByte(album))) return;
    const int error = errno;
    const bool held = error == EAGAIN || error == EACCES || error == EINTR;
    if (!held || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd_);
      fd_ = -1;
      if (!held) throw SystemError(error, what);
      const std::string what_is_held =
          album.empty() ? "the card " + directory.string() : "the album " + album;
      throw Error(kInUse, what_is_held + " is in use by another process (busy): another " +
                              "writer holds it");
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

CardLock::~CardLock() {
  if (fd_ >= 0) ::close(fd_);  // drops the lock
}

}  // namespace card
}  // namespace korvel
