/*
 * Hands out handles for open files and retires them, keeping closed file objects for a while. A
 * handle goes from Add through Claim to Release. Release queues the slot, and Add reuses the
 * oldest queued one when more than kQuarantine wait or no fresh slot is left. Adding and releasing
 * hold the mutex, whereas Claim relies on a compare-exchange alone.
 */
#include "platform/handle_table.h"

#include <new>

namespace korvel {
namespace platform {

HandleTable& HandleTable::Instance() {
  static HandleTable* table = new HandleTable;  // never destroyed: usable during exit
  return *table;
}

void HandleTable::DestroyFile(Slot* slot) {
  // Leaves null behind, so a file is destroyed once although Add, Release and DestroyClosedFilesOf
  // may each reach its slot.
  Env::File* file = slot->file.exchange(nullptr, std::memory_order_relaxed);
  if (file != nullptr) slot->env.load(std::memory_order_relaxed)->Destroy(file);
}

FileHandle HandleTable::Add(Env* env, Env::File* file, DWORD access) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t index = 0;
  const bool fresh_left = next_fresh_ < kChunks * kChunkSlots;
  if (!free_.empty() && (free_.size() > kQuarantine || !fresh_left)) {
    index = free_.front();
    free_.pop_front();
    DestroyFile(SlotAt(index));
  } else if (fresh_left) {
    index = next_fresh_;
    const uint32_t chunk = index / kChunkSlots;
    if (chunks_[chunk].load(std::memory_order_relaxed) == nullptr) {
      Slot* slots = new (std::nothrow) Slot[kChunkSlots];
      // Returns before next_fresh_ moves on, so a later Add tries the same slot again.
      if (slots == nullptr) return kNoFile;
      chunks_[chunk].store(slots, std::memory_order_release);
    }
    ++next_fresh_;
  } else {
    return kNoFile;
  }
  Slot* slot = SlotAt(index);
  // A new generation makes the slot's old handles stale: slot 5 in generation 2 gives 0x00020005.
  ++slot->generation;
  const FileHandle handle = (FileHandle{slot->generation} << 16) | index;
  slot->env.store(env, std::memory_order_relaxed);
  slot->file.store(file, std::memory_order_relaxed);
  slot->access.store(access, std::memory_order_relaxed);
  slot->position.store(0, std::memory_order_relaxed);
  slot->writes.store(0, std::memory_order_relaxed);
  // Stored last and with release, so a thread that finds the handle also sees the fields above.
  slot->handle.store(handle, std::memory_order_release);
  return handle;
}

HandleTable::Slot* HandleTable::Claim(FileHandle handle) {
  Slot* slot = Find(handle);
  if (slot == nullptr) return nullptr;
  FileHandle expected = handle;
  // Two closing threads may both get past Find; the exchange succeeds for one of them.
  return slot->handle.compare_exchange_strong(expected, kNoFile, std::memory_order_acq_rel)
             ? slot
             : nullptr;
}

void HandleTable::Release(FileHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With 65 slots waiting after this push, the index below is 65 - 1 - 64 = 0, the oldest.
  free_.push_back(handle & 0xFFFFu);
  // The slot freed kQuarantine closes ago has waited long enough: free its file now, so that
  // closed files do not pile up while many slots stay free.
  if (free_.size() > kQuarantine) DestroyFile(SlotAt(free_[free_.size() - 1 - kQuarantine]));
}

void HandleTable::DestroyClosedFilesOf(const Env* env) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const uint32_t index : free_) {
    // The slot stays queued with a null file; slots of files still open are not in free_ and are
    // left alone.
    Slot* slot = SlotAt(index);
    if (slot->env.load(std::memory_order_relaxed) == env) DestroyFile(slot);
  }
}

}  // namespace platform
}  // namespace korvel
