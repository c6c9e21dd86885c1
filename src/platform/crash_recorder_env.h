// A test environment that records every change an operation makes to files -- creations,
// writes, flushes, truncations, renames and deletes, with the bytes written -- so that a test
// can rebuild each state a crash or a power loss could leave. It can also kill its own
// process just before the Nth change, to stop a real operation at that point.
#ifndef KORVEL_SRC_PLATFORM_CRASH_RECORDER_ENV_H_
#define KORVEL_SRC_PLATFORM_CRASH_RECORDER_ENV_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/forwarding_env.h"

namespace korvel {
namespace platform {

class KORVEL_PLATFORM_TESTING_API CrashRecorderEnv : public ForwardingEnv {
 public:
  struct Change {
    enum Kind { kCreate, kWrite, kFlush, kTruncate, kRename, kDelete } kind;
    std::string path;            // the file (for a rename, the old name)
    std::string to;              // a rename's new name
    uint64_t offset = 0;         // a write's offset, a truncation's size
    std::vector<uint8_t> bytes;  // a write's bytes
  };

  explicit CrashRecorderEnv(Env* target) : ForwardingEnv(target) {}

  // Kills the process with SIGKILL just before change number `nth` (from 1); 0 never.
  void KillBefore(uint64_t nth) { kill_before_ = nth; }
  // Forgets the changes recorded so far. (A recorder outlives the files it opened: the handle
  // table may hand a closed file back to it later.)
  void Clear();
  std::vector<Change> changes() const;

  File* Open(const char* path, DWORD access, DWORD share, Disposition disposition) override;
  File* CreateBeside(const char* target, DWORD access, DWORD share, std::string* path) override;
  bool Write(File& file, uint64_t offset, const void* buffer, DWORD count, DWORD* done) override;
  bool Flush(File& file) override;
  bool Truncate(File& file, uint64_t size) override;
  void Destroy(File* file) override;
  bool Delete(const char* path) override;
  bool Rename(const char* from, const char* to) override;

 private:
  void Record(Change change);
  std::string PathOf(File& file);

  mutable std::mutex mutex_;
  std::map<File*, std::string> paths_;
  std::vector<Change> changes_;
  uint64_t kill_before_ = 0;
};

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_SRC_PLATFORM_CRASH_RECORDER_ENV_H_
