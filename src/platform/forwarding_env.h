// An environment that passes every call on to another one unchanged: the base of a test
// environment that watches or changes a few calls and leaves the rest to the real one.
// Files stay the target's own objects.
#ifndef KORVEL_SRC_PLATFORM_FORWARDING_ENV_H_
#define KORVEL_SRC_PLATFORM_FORWARDING_ENV_H_

#include <string>
#include <vector>

#include "platform/env.h"

namespace korvel {
namespace platform {

// The handle table records files opened while a wrapper is installed under the wrapper and not
// under its target. Later calls on those handles therefore pass through the wrapper's overrides
// too, even after another environment has been installed.
class KORVEL_PLATFORM_TESTING_API ForwardingEnv : public Env {
 public:
  // The target is borrowed: it must not be null and must outlive the wrapper, whose destructor
  // still calls Destroy through it.
  explicit ForwardingEnv(Env* target) : target_(target) {}
  // Frees the closed files it still stands for, through the target.
  ~ForwardingEnv() override;
  // Slots in the handle table hold the wrapper's address, so a copy would stand for none of the
  // files opened through the original.
  ForwardingEnv(const ForwardingEnv&) = delete;
  ForwardingEnv& operator=(const ForwardingEnv&) = delete;
  // Gives direct access to the wrapped environment, past any overrides.
  Env* target() const { return target_; }

  File* Open(const char* path, DWORD access, DWORD share, Disposition disposition) override {
    return target_->Open(path, access, share, disposition);
  }
  bool Read(File& file, uint64_t offset, void* buffer, DWORD count, DWORD* done) override {
    return target_->Read(file, offset, buffer, count, done);
  }
  bool Write(File& file, uint64_t offset, const void* buffer, DWORD count, DWORD* done) override {
    return target_->Write(file, offset, buffer, count, done);
  }
  bool Move(File& file, uint64_t position, int64_t distance, MoveMethod method,
            uint64_t* result) override {
    return target_->Move(file, position, distance, method, result);
  }
  bool Flush(File& file) override { return target_->Flush(file); }
  bool Truncate(File& file, uint64_t size) override { return target_->Truncate(file, size); }
  bool Size(File& file, uint64_t* size) override { return target_->Size(file, size); }
  bool Close(File& file) override { return target_->Close(file); }
  // Has to reach the target, which made the object and knows its concrete type and how to delete
  // it.
  void Destroy(File* file) override { target_->Destroy(file); }
  bool Delete(const char* path) override { return target_->Delete(path); }
  bool Rename(const char* from, const char* to) override { return target_->Rename(from, to); }
  bool FileExists(const char* path) override { return target_->FileExists(path); }
  bool DirectoryExists(const char* path) override { return target_->DirectoryExists(path); }
  bool FindFiles(const char* directory, const char* pattern,
                 std::vector<std::string>* names) override {
    return target_->FindFiles(directory, pattern, names);
  }
  bool VisitFiles(const char* directory, const char* pattern,
                  void (*visit)(void* context, const char* name), void* context) override {
    return target_->VisitFiles(directory, pattern, visit, context);
  }
  // The parameter `target` is a path and hides the accessor of that name; `target_` is the
  // environment.
  File* CreateBeside(const char* target, DWORD access, DWORD share, std::string* path) override {
    return target_->CreateBeside(target, access, share, path);
  }
  bool CanonicalPath(const char* path, std::string* canonical) override {
    return target_->CanonicalPath(path, canonical);
  }

  // Tokens are the target's own numbers, passed through unchanged, so a token got here also works
  // directly on the target.
  int OpenMutexLock(const std::string& name) override { return target_->OpenMutexLock(name); }
  bool LockMutex(int token, bool wait) override { return target_->LockMutex(token, wait); }
  void UnlockMutex(int token) override { target_->UnlockMutex(token); }
  void CloseMutexLock(int token) override { target_->CloseMutexLock(token); }

  bool AttachShared(const std::string& name, size_t size, SharedBlock* block,
                    bool* created) override {
    return target_->AttachShared(name, size, block, created);
  }
  bool DetachShared(SharedBlock* block) override { return target_->DetachShared(block); }
  bool SharedExists(const std::string& name) override { return target_->SharedExists(name); }

  // Blocks come from the target and must go back to it through Free or Reallocate. A subclass that
  // replaces one of these calls has to keep the others matched.
  void* Allocate(size_t bytes) override { return target_->Allocate(bytes); }
  void* Reallocate(void* block, size_t bytes) override { return target_->Reallocate(block, bytes); }
  void Free(void* block) override { target_->Free(block); }
  bool MayAllocate(size_t bytes) override { return target_->MayAllocate(bytes); }

  bool GetVersionRecord(VersionRecord* record) override {
    return target_->GetVersionRecord(record);
  }

 private:
  // Fixed for the wrapper's lifetime, so forwarding from several threads needs no lock for it.
  Env* const target_;
};

// Puts `env` in place for the scope and the one it replaced back afterwards.
class ScopedEnv {
 public:
  // Keeps the environment InstallEnv hands back, for the destructor. `env` is not owned and must
  // live at least as long as the scope.
  explicit ScopedEnv(Env* env) : previous_(InstallEnv(env)) {}
  // Nested scopes must end in reverse order: with B inside A, leaving B puts A back and leaving A
  // puts back the one before it.
  ~ScopedEnv() { InstallEnv(previous_); }
  // A copy would put the previous environment back a second time, possibly over a newer one.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_SRC_PLATFORM_FORWARDING_ENV_H_
