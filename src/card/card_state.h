// What a Card and its TrackWriters share: the card's paths, encoding and open playback list.
#ifndef KORVEL_SRC_CARD_CARD_STATE_H_
#define KORVEL_SRC_CARD_CARD_STATE_H_

#include <korvel/card.h>
#include <korvel/comptr.h>
#include <korvel/korvel.h>

#include <filesystem>
#include <memory>

#include "text_encoding.h"

namespace korvel {

// Lives as long as the Card or a TrackWriter of it; the list closes with the last of them.
struct CardState {
  CardState() = default;
  ~CardState();
  CardState(const CardState&) = delete;
  CardState& operator=(const CardState&) = delete;

  std::shared_ptr<const card::Encoding> encoding;
  std::filesystem::path directory, list_path;
  DWORD access = GENERIC_READ;
  ComPtr<IKorvelAudioPbList3> list;

  bool writable() const { return (access & GENERIC_WRITE) != 0; }
  // Throws unless the card is open for writing.
  void RequireWriter(const char* what) const;
  IKorvelAudioPbList3* OpenList() const;
  USHORT TrackCount() const;
  // `position` checked against the count (1 to the count).
  USHORT CheckedPosition(unsigned position) const;
  ComPtr<IKorvelAudioFile2> OpenTrack(USHORT position, DWORD access) const;
  // The group list that the entry at `position` names, opened.
  ComPtr<IKorvelAudioPbList3> OpenGroup(USHORT position, DWORD access) const;
};

}  // namespace korvel

#endif  // KORVEL_SRC_CARD_CARD_STATE_H_
