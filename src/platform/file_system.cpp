// The file calls: checks that every environment shares, the handle table's lookup and
// position, and one environment call each.
#include <cstring>

#include "korvel/platform.h"
#include "platform/env.h"
#include "platform/errno_map.h"
#include "platform/handle_table.h"

namespace korvel {
namespace platform {
namespace {

using Slot = HandleTable::Slot;

// The length leaves out the terminator, so the longest path accepted has kMaxPath - 1 bytes.
bool CheckPath(const char* path) {
  if (path == nullptr || *path == '\0') return Fail(kErrorInvalidParameter);
  if (std::strlen(path) >= kMaxPath) return Fail(kErrorFilenameTooLong);
  return true;
}

Slot* Lookup(FileHandle file) {
  Slot* slot = HandleTable::Instance().Find(file);
  if (slot == nullptr) SetLastError(kErrorInvalidHandle);
  return slot;
}

// Relaxed loads are enough here: Find read the handle with acquire, which pairs with the release
// store that Add makes after filling in these fields.
Env& EnvOf(const Slot& slot) { return *slot.env.load(std::memory_order_relaxed); }
Env::File& FileOf(const Slot& slot) { return *slot.file.load(std::memory_order_relaxed); }
// True when the handle was opened with at least one of the bits in `access`.
bool Allows(const Slot& slot, DWORD access) {
  return (slot.access.load(std::memory_order_relaxed) & access) != 0;
}

// The slot of an open file the caller may write to, or null with the last error set.
Slot* LookupWritable(FileHandle file) {
  Slot* slot = Lookup(file);
  if (slot != nullptr && !Allows(*slot, GENERIC_WRITE)) {
    Fail(kErrorAccessDenied);
    return nullptr;
  }
  return slot;
}

// One read or write at the handle's position, which then advances by the bytes done (also
// when the transfer fails part way).
template <class Move>
bool Transfer(FileHandle file, DWORD access, const void* buffer, DWORD count, DWORD* done,
              const Move& move) {
  // Cleared before any check, so that each early return below reports zero bytes done.
  if (done != nullptr) *done = 0;
  Slot* slot = Lookup(file);
  if (slot == nullptr) return false;
  // A null buffer is accepted for a zero-byte transfer, which still goes to the environment.
  if (buffer == nullptr && count > 0) return Fail(kErrorInvalidParameter);
  if (!Allows(*slot, access)) return Fail(kErrorAccessDenied);
  const uint64_t position = slot->position.load(std::memory_order_relaxed);
  DWORD moved = 0;
  const bool ok = move(EnvOf(*slot), FileOf(*slot), position, count, &moved);
  // Counted even when the write failed, because part of the data may have reached the file.
  if (access == GENERIC_WRITE) slot->writes.fetch_add(1, std::memory_order_relaxed);
  // A write of 50 bytes at position 100 that stops after 20 leaves the position at 120, so the
  // caller can go on from there.
  slot->position.store(position + moved, std::memory_order_relaxed);
  if (done != nullptr) *done = moved;
  return ok;
}

}  // namespace

namespace {

// A handle for a file `env` has just opened; on failure the file is closed again.
FileHandle AddToTable(Env& env, Env::File* file, DWORD access) {
  // A successful open may leave a meaningful code, such as kErrorAlreadyExists. It is put back
  // below because Add can destroy an older file on the way.
  const uint32_t opened_error = GetLastError();
  const FileHandle handle = HandleTable::Instance().Add(&env, file, access);
  if (handle == kNoFile) {
    // The table did not take the file, so it is still ours to close and destroy. The error is set
    // last, since either call may change it.
    env.Close(*file);
    env.Destroy(file);
    SetLastError(kErrorTooManyOpenFiles);
    return kNoFile;
  }
  SetLastError(opened_error);
  return handle;
}

}  // namespace

FileHandle OpenFile(const char* path, DWORD access, DWORD share, Disposition disposition) {
  if (!CheckPath(path)) return kNoFile;
  // Fetched once, so the environment that opened the file is also the one recorded in its slot.
  // Later calls on the handle go there even if another environment has been installed since.
  Env& env = CurrentEnv();
  Env::File* file = env.Open(path, access, share, disposition);
  if (file == nullptr) return kNoFile;
  return AddToTable(env, file, access);
}

FileHandle CreateFileBeside(const char* target, DWORD access, DWORD share, std::string* path) {
  if (!CheckPath(target)) return kNoFile;
  if (path == nullptr) {
    Fail(kErrorInvalidParameter);
    return kNoFile;
  }
  Env& env = CurrentEnv();
  // Collected in a local, so the caller's string stays untouched unless the whole call succeeds.
  std::string created;
  Env::File* file = env.CreateBeside(target, access, share, &created);
  if (file == nullptr) return kNoFile;
  const FileHandle handle = AddToTable(env, file, access);
  if (handle == kNoFile) {
    // The new file already has a name by now, so giving up must remove it as well as close it. The
    // error is set again in case Delete changed it.
    env.Delete(created.c_str());
    SetLastError(kErrorTooManyOpenFiles);
    return kNoFile;
  }
  *path = std::move(created);
  return handle;
}

bool CanonicalPath(const char* path, std::string* canonical) {
  if (canonical == nullptr) return Fail(kErrorInvalidParameter);
  return CheckPath(path) && CurrentEnv().CanonicalPath(path, canonical);
}

bool ReadFile(FileHandle file, void* buffer, DWORD count, DWORD* done) {
  return Transfer(file, GENERIC_READ, buffer, count, done,
                  [buffer](Env& env, Env::File& open, uint64_t at, DWORD n, DWORD* moved) {
                    return env.Read(open, at, buffer, n, moved);
                  });
}

bool WriteFile(FileHandle file, const void* buffer, DWORD count, DWORD* done) {
  return Transfer(file, GENERIC_WRITE, buffer, count, done,
                  [buffer](Env& env, Env::File& open, uint64_t at, DWORD n, DWORD* moved) {
                    return env.Write(open, at, buffer, n, moved);
                  });
}

DWORD SetFilePointer(FileHandle file, int64_t distance, MoveMethod method) {
  Slot* slot = Lookup(file);
  if (slot == nullptr) return kInvalidPosition;
  uint64_t target = 0;
  if (!EnvOf(*slot).Move(FileOf(*slot), slot->position.load(std::memory_order_relaxed), distance,
                         method, &target)) {
    return kInvalidPosition;
  }
  // The position lives in the slot and not in the environment's file, so a failed Move leaves it
  // as it was.
  slot->position.store(target, std::memory_order_relaxed);
  // The result holds just the low 32 bits: position 0x100000005 comes back as 5. A good position
  // can thus equal kInvalidPosition, and a caller tells it from a failure by this cleared error.
  SetLastError(kErrorSuccess);
  return static_cast<DWORD>(target);
}

bool FlushFileBuffers(FileHandle file) {
  Slot* slot = LookupWritable(file);
  return slot != nullptr && EnvOf(*slot).Flush(FileOf(*slot));
}

bool SetEndOfFile(FileHandle file) {
  Slot* slot = LookupWritable(file);
  if (slot == nullptr) return false;
  // Counted before the attempt, so a failed truncation also shows in GetFileWriteCount.
  slot->writes.fetch_add(1, std::memory_order_relaxed);
  return EnvOf(*slot).Truncate(FileOf(*slot), slot->position.load(std::memory_order_relaxed));
}

bool GetFileWriteCount(FileHandle file, uint64_t* count) {
  Slot* slot = Lookup(file);
  if (slot == nullptr) return false;
  *count = slot->writes.load(std::memory_order_relaxed);
  return true;
}

DWORD GetFileSize(FileHandle file) {
  Slot* slot = Lookup(file);
  if (slot == nullptr) return kInvalidPosition;
  uint64_t size = 0;
  if (!EnvOf(*slot).Size(FileOf(*slot), &size)) return kInvalidPosition;
  // A size equal to kInvalidPosition would read as a failure, so it is refused along with the
  // larger ones.
  if (size >= uint64_t{kInvalidPosition}) {
    SetLastError(kErrorInvalidParameter);
    return kInvalidPosition;
  }
  return static_cast<DWORD>(size);
}

bool CloseFile(FileHandle file) {
  HandleTable& table = HandleTable::Instance();
  // Claiming first hides the handle from new lookups and lets one of several closing threads win;
  // the others get kErrorInvalidHandle.
  Slot* slot = table.Claim(file);
  if (slot == nullptr) return Fail(kErrorInvalidHandle);
  if (!EnvOf(*slot).Close(FileOf(*slot))) {
    // The environment did not close the file, so the same handle is made valid again and the
    // caller can retry.
    table.Restore(slot, file);
    return false;
  }
  // Comes after the close, because a released slot may be given to another file.
  table.Release(file);
  return true;
}

bool DeleteFile(const char* path) { return CheckPath(path) && CurrentEnv().Delete(path); }

bool RenameFile(const char* from, const char* to) {
  return CheckPath(from) && CheckPath(to) && CurrentEnv().Rename(from, to);
}

bool FileExists(const char* path) { return CheckPath(path) && CurrentEnv().FileExists(path); }

bool DirectoryExists(const char* path) {
  return CheckPath(path) && CurrentEnv().DirectoryExists(path);
}

bool FindFiles(const char* directory, const char* pattern, std::vector<std::string>* names) {
  if (names == nullptr || pattern == nullptr) return Fail(kErrorInvalidParameter);
  // Environments may append to the list, as MemEnv does, so old names must go first. The list is
  // emptied even when the directory path is then refused.
  names->clear();
  return CheckPath(directory) && CurrentEnv().FindFiles(directory, pattern, names);
}

bool VisitFiles(const char* directory, const char* pattern,
                void (*visit)(void* context, const char* name), void* context) {
  if (visit == nullptr || pattern == nullptr) return Fail(kErrorInvalidParameter);
  return CheckPath(directory) && CurrentEnv().VisitFiles(directory, pattern, visit, context);
}

}  // namespace platform
}  // namespace korvel
