// The environment of a POSIX system: files through positioned reads and writes with share
// modes kept by open file description locks, mutexes and shared memory through lock files and
// shm objects, memory from the C allocator.
#ifndef KORVEL_SRC_PLATFORM_POSIX_ENV_H_
#define KORVEL_SRC_PLATFORM_POSIX_ENV_H_

#include <string>
#include <vector>

#include "platform/env.h"

namespace korvel {
namespace platform {

// Open yields a File holding one descriptor, which positioned transfers then share without a
// common file position. Close must come before Destroy, which gives up the descriptor number and
// frees the object. Mutex calls pass around the descriptor from OpenMutexLock as their token,
// while AttachShared fills the block that DetachShared later needs unchanged.
class PosixEnv : public Env {
 public:
  File* Open(const char* path, DWORD access, DWORD share, Disposition disposition) override;
  // Success with a short count means end of file: 100 bytes asked at offset 50 of a 120-byte file
  // set *done to 70.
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
  // Finding no match still returns true, with kErrorFileNotFound as the last error.
  bool VisitFiles(const char* directory, const char* pattern,
                  void (*visit)(void* context, const char* name), void* context) override;
  File* CreateBeside(const char* target, DWORD access, DWORD share, std::string* path) override;
  bool CanonicalPath(const char* path, std::string* canonical) override;

  int OpenMutexLock(const std::string& name) override;
  bool LockMutex(int token, bool wait) override;
  void UnlockMutex(int token) override;
  void CloseMutexLock(int token) override;

  // An object with live holders grows but never shrinks: asking 8192 bytes of a 4096-byte one
  // extends it.
  bool AttachShared(const std::string& name, size_t size, SharedBlock* block,
                    bool* created) override;
  // The block is reset even when unmapping fails, so a false return can't be retried.
  bool DetachShared(SharedBlock* block) override;
  bool SharedExists(const std::string& name) override;

  void* Allocate(size_t bytes) override;
  void* Reallocate(void* block, size_t bytes) override;
  void Free(void* block) override;
  bool MayAllocate(size_t bytes) override;

  bool GetVersionRecord(VersionRecord* record) override;
};

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_SRC_PLATFORM_POSIX_ENV_H_
