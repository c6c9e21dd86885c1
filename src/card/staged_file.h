// Crash-safe replacement of a card file: the change is made on a copy beside the file, which
// then takes the file's name in one rename. A process killed at any point leaves the old file
// or the new one, never a half-written one; what it may leave is the copy, under a name that
// no card file has (and that repair removes).
#ifndef KORVEL_SRC_CARD_STAGED_FILE_H_
#define KORVEL_SRC_CARD_STAGED_FILE_H_

#include <filesystem>
#include <string>

#include "korvel/card_error.h"

namespace korvel {
namespace card {

// A failed system call (`error` is its errno) as an Error whose message says what happened in
// words: disk full, permission denied, not found.
Error SystemError(int error, const std::string& what);

// Appended to a file's name for its staged copy.
constexpr char kStagingSuffix[] = ".korvel-new";
// Whether `name` is a staged copy's.
bool IsStagingName(const std::string& name);

// Copies `from` to `to` (replacing it) and flushes the copy to the medium.
void CopyCardFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Gives `from` the name `to` in one step (replacing it) and flushes the directory.
void RenameCardFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Flushes a file's bytes to the medium.
void SyncFile(const std::filesystem::path& path);

class StagedFile {
 public:
  // The staged copy of `target`: a copy of it when `copy` (the target must exist), else no file
  // yet (the caller creates it at path()).
  StagedFile(std::filesystem::path target, bool copy);
  // Removes the copy unless committed.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  const std::filesystem::path& path() const { return staging_; }
  const std::filesystem::path& target() const { return target_; }
  // Flushes the copy and renames it over the target.
  void Commit();

 private:
  std::filesystem::path target_, staging_;
  bool committed_ = false;
};

}  // namespace card
}  // namespace korvel

#endif  // KORVEL_SRC_CARD_STAGED_FILE_H_
