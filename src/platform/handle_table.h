// The process-wide table of open files. A handle names a slot by its low 16 bits and the
// slot's generation by its high 16 bits; a slot remembers the handle it was last given, so a
// stale or made-up handle finds nothing. Slots never move or go away, so finding one takes no
// lock and no reference count: two loads and a compare. Each slot keeps its file's position.
//
// A closed file stays allocated (its environment made it inert) until its slot is reused or
// has been free through kQuarantine later closes, so a thread that raced the close fails on
// it instead of touching freed memory or another file.
#ifndef KORVEL_SRC_PLATFORM_HANDLE_TABLE_H_
#define KORVEL_SRC_PLATFORM_HANDLE_TABLE_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "korvel/platform.h"
#include "platform/env.h"

namespace korvel {
namespace platform {

class HandleTable {
 public:
  struct Slot {
    std::atomic<FileHandle> handle{kNoFile};  // kNoFile while free or being closed
    std::atomic<Env*> env{nullptr};
    std::atomic<Env::File*> file{nullptr};
    std::atomic<DWORD> access{0};
    std::atomic<uint64_t> position{0};
    std::atomic<uint64_t> writes{0};  // writes and end-of-file changes through this handle
    uint16_t generation = 0;          // under the table's mutex
  };

  static constexpr uint32_t kChunkSlots = 256;
  static constexpr uint32_t kChunks = 256;  // 65,535 handles: slot 0 is never used
  static constexpr size_t kQuarantine = 64;

  static HandleTable& Instance();

  // A handle for `file`, or kNoFile when every slot is taken (the caller destroys the file).
  FileHandle Add(Env* env, Env::File* file, DWORD access);

  Slot* Find(FileHandle handle) const {
    const uint32_t index = handle & 0xFFFFu;
    if (index == 0) return nullptr;  // kNoFile, and the slot that is never used
    Slot* chunk = chunks_[index / kChunkSlots].load(std::memory_order_acquire);
    if (chunk == nullptr) return nullptr;
    Slot* slot = &chunk[index % kChunkSlots];
    return slot->handle.load(std::memory_order_acquire) == handle ? slot : nullptr;
  }

  // Takes the slot out of use so that no other call finds it; null when `handle` is not open
  // (or another thread is closing it).
  Slot* Claim(FileHandle handle);
  // Puts a claimed slot back in use, for a close that failed.
  void Restore(Slot* slot, FileHandle handle) {
    slot->handle.store(handle, std::memory_order_release);
  }
  // Frees the claimed slot of `handle` once the environment has closed its file.
  void Release(FileHandle handle);

  // Frees now the closed files still held for `env`: an environment that goes away (a test's
  // wrapper, for one) must not be called later for the files it opened.
  void DestroyClosedFilesOf(const Env* env);

 private:
  HandleTable() = default;
  Slot* SlotAt(uint32_t index) const {
    return &chunks_[index / kChunkSlots].load(std::memory_order_acquire)[index % kChunkSlots];
  }
  static void DestroyFile(Slot* slot);

  std::atomic<Slot*> chunks_[kChunks] = {};
  std::mutex mutex_;           // guards the rest, and adding and freeing slots
  uint32_t next_fresh_ = 1;    // the first slot never used
  std::deque<uint32_t> free_;  // freed slots, oldest first
};

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_SRC_PLATFORM_HANDLE_TABLE_H_
