// One writer per card: an open-file-description lock on a lock file in the card directory,
// held by every object that edits the card. The kernel drops it when its holder dies, so a
// killed writer never leaves the card locked.
#ifndef KORVEL_SRC_CARD_CARD_LOCK_H_
#define KORVEL_SRC_CARD_CARD_LOCK_H_

#include <chrono>
#include <filesystem>
#include <string>

namespace korvel {
namespace card {

// The lock file's name: it stays in the card directory (taking its name away while another
// process waits on it would let two writers in).
constexpr char kLockFile[] = "KORVEL.LCK";

class CardLock {
 public:
  // Takes the lock of `directory`'s list and tracks (no `album`), or of one album file in it,
  // waiting up to `wait` for another writer to finish; then Error ERROR_SHARING_VIOLATION
  // ("in use by another process"). Two locks in one process exclude each other as two
  // processes do; the list's lock and an album's do not.
  CardLock(const std::filesystem::path& directory, std::chrono::milliseconds wait,
           const std::string& album = {});
  ~CardLock();
  CardLock(const CardLock&) = delete;
  CardLock& operator=(const CardLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace card
}  // namespace korvel

#endif  // KORVEL_SRC_CARD_CARD_LOCK_H_
