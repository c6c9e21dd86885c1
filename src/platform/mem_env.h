// An environment that keeps everything in the memory of the process (test build of the
// platform library only): a tree of directories and files, share modes, named mutex locks and
// shared memory blocks. Results and last errors are those of the POSIX environment for every
// call the library makes; only what a single process cannot see differs (no other process
// shares the files, mutexes or blocks, and nothing survives the process). Memory and the
// version record come from the default environment.
//
// Paths are taken lexically: "//", "." and ".." are folded, a relative path starts at the root.
// Files hold at most `max_file_bytes`; a write or an extension beyond that fails as a full
// medium does (kErrorDiskFull), so that a far move and a write cannot take the process's memory.
#ifndef KORVEL_SRC_PLATFORM_MEM_ENV_H_
#define KORVEL_SRC_PLATFORM_MEM_ENV_H_

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"

namespace korvel {
namespace platform {

class FaultEnv;

class KORVEL_PLATFORM_TESTING_API MemEnv : public Env {
 public:
  static constexpr uint64_t kDefaultMaxFileBytes = uint64_t{64} << 20;

  explicit MemEnv(uint64_t max_file_bytes = kDefaultMaxFileBytes);
  ~MemEnv() override;
  MemEnv(const MemEnv&) = delete;
  MemEnv& operator=(const MemEnv&) = delete;

  // The process's memory environment, never destroyed, and the fault seam wrapped around it.
  static MemEnv& Process();
  static FaultEnv& ProcessFaults();
  // Whether the environment in use is the process's memory environment (bare or under its
  // fault seam).
  static bool InUse();

  // ---- Set-up and inspection for tests, outside the platform calls ----

  // Makes `path` and every missing directory above it; false when a file is in the way.
  bool CreateDirectories(const std::string& path);
  // Removes `path` and everything below it; open files stay usable by their holders.
  void RemoveTree(const std::string& path);
  // The whole file, whatever share modes its holders keep (as another program would see it).
  bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes);
  // Creates or replaces the content of `path`, whatever share modes its holders keep.
  bool WriteWhole(const std::string& path, const uint8_t* data, size_t size);
  // Drops every file and directory but the root.
  void Clear();

  File* Open(const char* path, DWORD access, DWORD share, Disposition disposition) override;
  bool Read(File& file, uint64_t offset, void* buffer, DWORD count, DWORD* done) override;
  bool Write(File& file, uint64_t offset, const void* buffer, DWORD count, DWORD* done) override;
  bool Flush(File& file) override;
  bool Truncate(File& file, uint64_t size) override;
  bool Size(File& file, uint64_t* size) override;
  bool Close(File& file) override;
  void Destroy(File* file) override;
  bool Delete(const char* path) override;
  bool Rename(const char* from, const char* to) override;
  bool FileExists(const char* path) override;
  bool DirectoryExists(const char* path) override;
  bool FindFiles(const char* directory, const char* pattern,
                 std::vector<std::string>* names) override;

  int OpenMutexLock(const std::string& name) override;
  bool LockMutex(int token, bool wait) override;
  void UnlockMutex(int token) override;
  void CloseMutexLock(int token) override;

  bool AttachShared(const std::string& name, size_t size, SharedBlock* block,
                    bool* created) override;
  bool DetachShared(SharedBlock* block) override;
  bool SharedExists(const std::string& name) override;

  void* Allocate(size_t bytes) override;
  void* Reallocate(void* block, size_t bytes) override;
  void Free(void* block) override;
  bool MayAllocate(size_t bytes) override;

  bool GetVersionRecord(VersionRecord* record) override;

  struct Inode;

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    int holders = 0;
  };

  // Where `path` stands: the folded path, and whether its parent is a directory.
  bool ParentIsDirectory(const std::string& path) const;
  uint32_t MissingError(const std::string& path) const;
  bool IsDirectory(const std::string& path) const { return directories_.count(path) != 0; }

  const uint64_t max_file_bytes_;
  mutable std::mutex mutex_;  // guards everything below, and the content of every file
  std::set<std::string> directories_;
  std::map<std::string, std::shared_ptr<Inode>> files_;
  int next_token_ = 1;
  std::map<int, std::string> mutex_names_;    // open mutex locks: token -> name
  std::map<std::string, int> mutex_holders_;  // taken locks: name -> token
  std::condition_variable mutex_released_;
  std::map<std::string, Block> blocks_;
  std::map<int, std::string> block_names_;  // attached blocks: token -> name
};

// Puts the process's memory environment, under its fault seam, in place for the scope: every
// file opened and every other service then lives in memory, and faults::Arm reaches its seam.
// Undone at the end of the scope, which drops every file and directory made in memory. Files
// opened before stay with the environment that opened them.
class KORVEL_PLATFORM_TESTING_API ScopedMemEnv {
 public:
  ScopedMemEnv();
  ~ScopedMemEnv();
  ScopedMemEnv(const ScopedMemEnv&) = delete;
  ScopedMemEnv& operator=(const ScopedMemEnv&) = delete;

 private:
  Env* previous_env_;
  FaultEnv* previous_faults_;
};

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_SRC_PLATFORM_MEM_ENV_H_
