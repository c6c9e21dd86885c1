// Opening the card's objects the way every command does.
#ifndef KORVEL_TOOLS_KORVEL_CARD_ACCESS_H_
#define KORVEL_TOOLS_KORVEL_CARD_ACCESS_H_

#include <korvel/comptr.h>
#include <korvel/korvel.h>

#include <string>

namespace korvel_tool {

// The playback list of the card at `path` (a directory or the list file itself). A missing
// file is refused here: the list object would otherwise attach a memory image of that name.
korvel::ComPtr<IKorvelAudioPbList3> OpenPlaybackList(const std::string& path, DWORD access,
                                                     std::string* list_path = nullptr);

// The audio file of list entry `track`.
korvel::ComPtr<IKorvelAudioFile2> OpenTrack(IKorvelAudioPbList* list, USHORT track, DWORD access);

// The track count, and a position checked against it (1 to the count).
USHORT TrackCount(IKorvelAudioPbList* list);
USHORT CheckedPosition(IKorvelAudioPbList* list, unsigned position);

// Whether the audio file extras of the library are built (they answer E_NOTIMPL until then).
bool AudioExtrasAvailable();

// A title attribute holding `text` as big-endian UTF-16.
korvel::ComPtr<IKorvelAttribute> NewTitleAttribute(const std::string& text);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_CARD_ACCESS_H_
