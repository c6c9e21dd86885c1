// What a Card and its TrackWriters share: the card's paths, encoding and open playback list.
#ifndef KORVEL_SRC_CARD_CARD_STATE_H_
#define KORVEL_SRC_CARD_CARD_STATE_H_

#include <korvel/card.h>
#include <korvel/comptr.h>
#include <korvel/korvel.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "card_lock.h"
#include "staged_file.h"
#include "text_encoding.h"

namespace korvel {

// Lives as long as the Card or a TrackWriter of it; the list closes (and a writer's lock goes)
// with the last of them. The list is held open for reading only, also by a writer: a writer
// changes it through EditList, whose copy takes the list's name, and then opens it again.
struct CardState {
  CardState() = default;
  ~CardState();
  CardState(const CardState&) = delete;
  CardState& operator=(const CardState&) = delete;

  std::shared_ptr<const card::Encoding> encoding;
  std::filesystem::path directory, list_path;
  DWORD access = GENERIC_READ;
  std::unique_ptr<card::CardLock> lock;  // held by a writer
  ComPtr<IKorvelAudioPbList3> list;

  bool writable() const { return (access & GENERIC_WRITE) != 0; }
  // Throws unless the card is open for writing.
  void RequireWriter(const char* what) const;
  IKorvelAudioPbList3* OpenList() const;
  USHORT TrackCount() const;
  // `position` checked against the count (1 to the count).
  USHORT CheckedPosition(unsigned position) const;
  ComPtr<IKorvelAudioFile2> OpenTrack(USHORT position, DWORD access) const;
  // The file number of entry `position`.
  uint16_t FileNumber(USHORT position) const;

  // The checks an edit makes before it writes: DamagedCard when the list (with its entries)
  // or the audio file of entry `position` breaks a rule of the card check.
  void RequireSoundList(const std::string& what) const;
  void RequireSoundTrack(USHORT position, const std::string& what) const;

  // Runs `edit` on a copy of the list opened for writing, closes it and gives it the list's
  // name; the list is then open again on the result. A failed edit leaves the list as it was.
  void EditList(const std::string& what,
                const std::function<void(IKorvelAudioPbList3* list)>& edit);
  // The two halves of EditList, for an edit that changes other files between them: the copy
  // edited and flushed (nothing of the card changed yet), then its rename.
  std::unique_ptr<card::StagedFile> PrepareList(
      const std::string& what, const std::function<void(IKorvelAudioPbList3* list)>& edit) const;
  void CommitList(card::StagedFile& staged);
  void ReopenList();

  // The audio file of entry `position`, and an audio file opened by path.
  std::filesystem::path TrackPath(USHORT position) const;
  ComPtr<IKorvelAudioFile2> OpenFileAt(const std::filesystem::path& path, DWORD access) const;
  // Checks the list and the track, then runs `edit` on a copy of the track's file, which then
  // takes the file's name. A failed edit leaves the file as it was.
  void EditTrack(USHORT position, const std::string& what,
                 const std::function<void(IKorvelAudioFile2* file)>& edit);
  // The number a new audio file gets: one above the largest entry, past numbers whose file
  // exists.
  uint16_t NewFileNumber() const;
  // The group list that the entry at `position` names, opened.
  ComPtr<IKorvelAudioPbList3> OpenGroup(USHORT position, DWORD access) const;
  // The path of the group file the entry at `position` names.
  std::filesystem::path GroupFilePath(USHORT position) const;
};

}  // namespace korvel

#endif  // KORVEL_SRC_CARD_CARD_STATE_H_
