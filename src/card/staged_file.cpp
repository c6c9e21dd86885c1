/*
 * Replaces a file by preparing its new content under a staging name beside it and renaming that
 * over the target. StagedFile sets up the staging path, the caller edits the file there, and
 * Commit flushes it, renames it and flushes the directory, in that order. Without a Commit the
 * destructor removes the staging file and the target stays as it was. Failed system calls become
 * Error values through SystemError.
 */
#include "staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "korvel/card_error.h"

namespace korvel {
namespace card {
// Errors outside the cases below keep E_FAIL and the system's own words.
Error SystemError(int error, const std::string& what) {
  HRESULT code = E_FAIL;
  std::string words = std::strerror(error);
  switch (error) {
    case ENOSPC:
      code = KV_E_WRITE;
      words = "disk full";
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      code = HRESULT_FROM_WIN32(5);
      words = "permission denied";
      break;
    case ENOENT:
      code = HRESULT_FROM_WIN32(2);
      words = "not found";
      break;
    default:
      break;
  }
  return Error(code, what + ": " + words);
}

namespace {

void Sync(const std::filesystem::path& path, bool directory) {
  // A directory can only be opened for reading, so only plain files get O_RDWR.
  const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) throw SystemError(errno, "opening " + path.string() + " to flush it");
  const bool synced = ::fsync(fd) == 0;
  // Saved at once because close may change errno.
  const int error = errno;
  ::close(fd);
  // Some file systems cannot flush a directory; the rename itself has happened.
  if (!synced && !(directory && (error == EINVAL || error == EROFS))) {
    throw SystemError(error, "flushing " + path.string());
  }
}

std::filesystem::path DirectoryOf(const std::filesystem::path& path) {
  // A bare file name has an empty parent, which open would reject; its directory is the current
  // one.
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

bool IsStagingName(const std::string& name) {
  // The array size counts the terminating zero, hence 11 characters. The name must be longer than
  // that, so the bare suffix does not count as a staged copy.
  const size_t length = sizeof kStagingSuffix - 1;
  return name.size() > length && name.compare(name.size() - length, length, kStagingSuffix) == 0;
}

void CopyCardFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    std::filesystem::remove(to, error);
    throw SystemError(error.value(), "copying " + from.string() + " to " + to.string());
  }
  Sync(to, false);
}

void SyncFile(const std::filesystem::path& path) { Sync(path, false); }

void RenameCardFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throw SystemError(errno, "renaming " + from.string() + " to " + to.string());
  }
  Sync(DirectoryOf(to), true);
}

// target_ is declared before staging_ and so is initialised first; the parameter is already moved
// from when staging_ is built. Staying in the target's directory keeps the rename within one file
// system, where it is atomic.
StagedFile::StagedFile(std::filesystem::path target, bool copy)
    : target_(std::move(target)), staging_(target_.string() + kStagingSuffix) {
  if (copy) {
    CopyCardFile(target_, staging_);
  } else {
    std::error_code ignored;
    std::filesystem::remove(staging_, ignored);  // a leftover of a killed edit
  }
}

StagedFile::~StagedFile() {
  if (committed_) return;
  std::error_code ignored;
  std::filesystem::remove(staging_, ignored);
}

void StagedFile::Commit() {
  // The flush in the constructor covered only the initial copy. Edits made since must reach the
  // medium before the rename, or a crash could leave the target's name on incomplete data.
  SyncFile(staging_);
  RenameCardFile(staging_, target_);
  // If flushing the directory throws, the rename has already happened; the destructor then finds
  // no staging file to remove, and ignores that.
  committed_ = true;
}

}  // namespace card
}  // namespace korvel
