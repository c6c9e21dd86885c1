/*
 * Wraps a target environment and logs file changes with their paths and data. Except in
 * CreateBeside, a change goes through Record, where the process can be killed, before it is
 * forwarded. paths_ maps open files to their names, because Write, Flush and Truncate receive only
 * the file; the opening calls fill it, Rename updates it and Destroy removes the entry. One mutex
 * guards log and map, and no forwarded call runs under it.
 */
#include "platform/crash_recorder_env.h"

#include <signal.h>
#include <sys/stat.h>

namespace korvel {
namespace platform {

std::vector<CrashRecorderEnv::Change> CrashRecorderEnv::changes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

void CrashRecorderEnv::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  changes_.clear();
  // Change numbers start again from 1, and a pending kill is called off.
  kill_before_ = 0;
}

void CrashRecorderEnv::Record(Change change) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With kill_before_ at 3 and two changes logged, 2 + 1 matches and the process ends before the
  // third is logged.
  if (kill_before_ != 0 && changes_.size() + 1 == kill_before_) ::raise(SIGKILL);
  changes_.push_back(std::move(change));
}

std::string CrashRecorderEnv::PathOf(File& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = paths_.find(&file);
  return found == paths_.end() ? std::string() : found->second;
}

Env::File* CrashRecorderEnv::Open(const char* path, DWORD access, DWORD share,
                                  Disposition disposition) {
  struct stat st;
  const bool existed = ::lstat(path, &st) == 0;
  const bool creates = disposition != Disposition::kOpenExisting &&
                       disposition != Disposition::kTruncateExisting && !existed;
  const bool empties =
      disposition == Disposition::kCreateAlways || disposition == Disposition::kTruncateExisting;
  // The change is logged first, so that a kill before it leaves the file untouched.
  if (creates) Record({Change::kCreate, path, {}, 0, {}});
  if (empties && existed) Record({Change::kTruncate, path, {}, 0, {}});
  File* file = ForwardingEnv::Open(path, access, share, disposition);
  if (file != nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_[file] = path;
  }
  return file;
}

Env::File* CrashRecorderEnv::CreateBeside(const char* target, DWORD access, DWORD share,
                                          std::string* path) {
  File* file = ForwardingEnv::CreateBeside(target, access, share, path);
  if (file != nullptr) {
    // The forwarded call picks the name, so the creation can be logged only afterwards.
    Record({Change::kCreate, *path, {}, 0, {}});
    std::lock_guard<std::mutex> lock(mutex_);
    paths_[file] = *path;
  }
  return file;
}

bool CrashRecorderEnv::Write(File& file, uint64_t offset, const void* buffer, DWORD count,
                             DWORD* done) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // PathOf releases the mutex before Record takes it, as it is not recursive. The bytes are copied
  // because the caller may reuse its buffer after the call.
  Record({Change::kWrite, PathOf(file), {}, offset, std::vector<uint8_t>(bytes, bytes + count)});
  return ForwardingEnv::Write(file, offset, buffer, count, done);
}

bool CrashRecorderEnv::Flush(File& file) {
  Record({Change::kFlush, PathOf(file), {}, 0, {}});
  return ForwardingEnv::Flush(file);
}

bool CrashRecorderEnv::Truncate(File& file, uint64_t size) {
  Record({Change::kTruncate, PathOf(file), {}, size, {}});
  return ForwardingEnv::Truncate(file, size);
}

void CrashRecorderEnv::Destroy(File* file) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removed before the file is freed, since a later file may get the same address.
    paths_.erase(file);
  }
  ForwardingEnv::Destroy(file);
}

bool CrashRecorderEnv::Delete(const char* path) {
  Record({Change::kDelete, path, {}, 0, {}});
  return ForwardingEnv::Delete(path);
}

bool CrashRecorderEnv::Rename(const char* from, const char* to) {
  Record({Change::kRename, from, to, 0, {}});
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : paths_) {
      // Files already open under the old name are logged under the new one from here on.
      if (entry.second == from) entry.second = to;
    }
  }
  return ForwardingEnv::Rename(from, to);
}

}  // namespace platform
}  // namespace korvel
