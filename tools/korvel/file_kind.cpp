/*
 * Tells what kind a file is from its bytes, not its name. Four kinds have a fixed tag at the
 * start; a group list has none, so its size and a repeated identifier give it away.
 */
#include "file_kind.h"

#include <cstring>
#include <vector>

#include "tool_support.h"

namespace korvel_tool {

namespace {

constexpr DWORD kListSize = 16384;
// The trailer starts 16 bytes before the end: 16384 - 16 = 16368.
constexpr DWORD kListTrailer = 16368;
constexpr DWORD kTagSize = 4;

bool TagIs(const std::vector<BYTE>& bytes, const char* tag) {
  // The size test comes first so that memcmp does not read past the end of a shorter result.
  return bytes.size() >= kTagSize && std::memcmp(bytes.data(), tag, kTagSize) == 0;
}

}  // namespace

FileKind RecogniseFile(const std::string& path) {
  const std::vector<BYTE> tag = ReadBytesAt(path, 0, kTagSize);
  if (TagIs(tag, "HD-0")) return FileKind::kAudioTrack;
  if (TagIs(tag, "TL-0")) return FileKind::kPlaybackList;
  if (TagIs(tag, "AL-0")) return FileKind::kAlbum;
  if (TagIs(tag, "NM-0")) return FileKind::kNames;
  // Tested last, once the fixed tags are ruled out. The tag must be a full four bytes, or two
  // empty reads would compare equal.
  if (tag.size() == kTagSize && FileSizeOf(path) == kListSize &&
      ReadBytesAt(path, kListTrailer, kTagSize) == tag) {
    return FileKind::kGroupList;
  }
  return FileKind::kUnknown;
}

const char* FileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::kAudioTrack:
      return "audio track";
    case FileKind::kPlaybackList:
      return "playback list";
    case FileKind::kGroupList:
      return "group list";
    case FileKind::kAlbum:
      return "album";
    case FileKind::kNames:
      return "name file";
    case FileKind::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace korvel_tool
