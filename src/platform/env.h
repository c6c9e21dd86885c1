// The environment: every service of the platform layer that reaches the system (files,
// directories, the cross-process side of named mutexes, shared memory, memory, the version
// record) behind one interface. The POSIX environment is the default; a test build can put
// another one in place, or a wrapper around it, before the first object is created.
//
// Files are positioned: the handle table (handle_table.h) keeps each open file's position and
// passes it with every transfer, so an environment never keeps a current position.
#ifndef KORVEL_SRC_PLATFORM_ENV_H_
#define KORVEL_SRC_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvel/platform.h"

// Exported from the test build of the platform library only; hidden in the release one.
#if defined(KORVEL_PLATFORM_BUILDING) && defined(KORVEL_PLATFORM_TESTING)
#define KORVEL_PLATFORM_TESTING_API __attribute__((visibility("default")))
#else
#define KORVEL_PLATFORM_TESTING_API
#endif

namespace korvel {
namespace platform {

class KORVEL_PLATFORM_TESTING_API Env {
 public:
  // An open file. Each environment derives its own; only that environment looks inside.
  class File {
   public:
    virtual ~File() = default;
  };

  // Where a shared memory block lives: an environment's own token, the mapping and its name.
  struct SharedBlock {
    int token = -1;
    uint8_t* data = nullptr;
    size_t size = 0;
    std::string object_name;
  };

  virtual ~Env() = default;

  // ---- Files. Paths reach these already checked (not empty, shorter than kMaxPath). Every
  // failure sets the last error. ----

  // Opens as OpenFile describes, share modes enforced. On success the last error is
  // kErrorAlreadyExists when kCreateAlways replaced a file, else kErrorSuccess.
  virtual File* Open(const char* path, DWORD access, DWORD share, Disposition disposition) = 0;
  // Transfers `count` bytes at `offset` (a read stops at the end of the file); `*done` gets
  // the bytes transferred, also when the call fails part way. On success the last error is
  // kErrorSuccess, or kErrorDiskFull when a write came back short.
  virtual bool Read(File& file, uint64_t offset, void* buffer, DWORD count, DWORD* done) = 0;
  virtual bool Write(File& file, uint64_t offset, const void* buffer, DWORD count, DWORD* done) = 0;
  // The position a move leads to from `position`. Arithmetic, save for moves from the end,
  // which ask Size. Fails (kErrorNegativeSeek, kErrorInvalidParameter) as SetFilePointer does.
  virtual bool Move(File& file, uint64_t position, int64_t distance, MoveMethod method,
                    uint64_t* result);
  virtual bool Flush(File& file) = 0;
  // Cuts or extends the file to `size` bytes.
  virtual bool Truncate(File& file, uint64_t size) = 0;
  virtual bool Size(File& file, uint64_t* size) = 0;
  // Lets go of the file and its share modes. A call that still reaches the object afterwards
  // (a thread racing the close) fails with kErrorInvalidHandle and touches no other file.
  virtual bool Close(File& file) = 0;
  // Frees a closed file once no call can reach it any more.
  virtual void Destroy(File* file) = 0;
  virtual bool Delete(const char* path) = 0;
  // Gives `from` the name `to` in one step, replacing a file of that name.
  virtual bool Rename(const char* from, const char* to) = 0;
  virtual bool FileExists(const char* path) = 0;
  virtual bool DirectoryExists(const char* path) = 0;
  // The matching regular files of `directory`, sorted (see FindFiles).
  virtual bool FindFiles(const char* directory, const char* pattern,
                         std::vector<std::string>* names) = 0;
  // Calls `visit(context, name)` for each matching regular file of `directory`, in no order,
  // in one pass over the directory that keeps no names (see VisitFiles). The default builds on
  // FindFiles.
  virtual bool VisitFiles(const char* directory, const char* pattern,
                          void (*visit)(void* context, const char* name), void* context);
  // Creates a new file beside `target`: in its directory, named after it with an unpredictable
  // tail, exclusively (never an existing file, never through a link). When `target` is a file,
  // the new one takes its permission bits, so that renaming it over `target` keeps them.
  // `*path` gets the new file's name. The default builds on Open with kCreateNew.
  virtual File* CreateBeside(const char* target, DWORD access, DWORD share, std::string* path);
  // One spelling for every name of a file: absolute, without links or dot components in the
  // directory part, and the file itself resolved when it is a link. A missing file keeps its
  // last component as given. The default answers the path unchanged.
  virtual bool CanonicalPath(const char* path, std::string* canonical);

  // ---- The cross-process side of a named mutex: a lock that excludes every other holder of
  // the name in any process and is dropped when its holder dies. ----

  // A token (>= 0) for the lock of `name`, or -1 with the last error set.
  virtual int OpenMutexLock(const std::string& name) = 0;
  // Takes the lock; without `wait`, false at once when another holder has it.
  virtual bool LockMutex(int token, bool wait) = 0;
  virtual void UnlockMutex(int token) = 0;
  virtual void CloseMutexLock(int token) = 0;

  // ---- Shared memory (see SharedMemory). Names reach these already checked. ----
  virtual bool AttachShared(const std::string& name, size_t size, SharedBlock* block,
                            bool* created) = 0;
  virtual bool DetachShared(SharedBlock* block) = 0;
  virtual bool SharedExists(const std::string& name) = 0;

  // ---- Memory ----

  // Blocks of the C allocator: task memory and strings.
  virtual void* Allocate(size_t bytes) = 0;
  virtual void* Reallocate(void* block, size_t bytes) = 0;
  virtual void Free(void* block) = 0;
  // Asked before the library allocates one of its own objects or buffers with operator new.
  virtual bool MayAllocate(size_t bytes) = 0;

  // ---- System ----
  virtual bool GetVersionRecord(VersionRecord* record) = 0;
};

// The environment in use. The first call settles on the default unless one was installed.
KORVEL_PLATFORM_TESTING_API Env& CurrentEnv();
// The POSIX environment.
KORVEL_PLATFORM_TESTING_API Env& DefaultEnv();
// Puts `env` in place for every file opened from now on and every other service; returns the
// one it replaces. Files keep the environment that opened them.
KORVEL_PLATFORM_TESTING_API Env* InstallEnv(Env* env);

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_SRC_PLATFORM_ENV_H_
