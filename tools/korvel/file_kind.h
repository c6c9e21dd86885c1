// Telling the card's file kinds apart by their content.
#ifndef KORVEL_TOOLS_KORVEL_FILE_KIND_H_
#define KORVEL_TOOLS_KORVEL_FILE_KIND_H_

#include <string>

namespace korvel_tool {

enum class FileKind { kUnknown, kAudioTrack, kPlaybackList, kGroupList, kAlbum, kNames };

// By the first four bytes: "HD-0" audio track, "TL-0" playback list, "AL-0" album, "NM-0" name
// file; a 16384-byte file whose trailer repeats its own identifier is a group list.
FileKind RecogniseFile(const std::string& path);
const char* FileKindName(FileKind kind);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_FILE_KIND_H_
