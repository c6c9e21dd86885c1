/*
 * Converts the album header and directory entries between structs and big-endian file bytes one
 * field at a time, so that neither struct padding nor the machine's byte order reaches the file.
 */
#include "album/album_records.h"

#include <cstring>

#include "common/byte_codec.h"

namespace korvel {
namespace album_records {

using namespace album_layout;  // NOLINT: the layout constants read best unqualified here

namespace {
constexpr uint32_t kEntryLengthAt = 2;  // within an entry, after the start word
}  // namespace

void EncodeHeader(const _KVAL_FILEHEADER& header, uint8_t* bytes) {
  std::memcpy(bytes + kMagicOffset, kMagic, sizeof kMagic);
  Put16(bytes + kTrackCountOffset, header.m_TrackCount);
  Put16(bytes + kMakerCodeOffset, header.m_MakerCode);
  Put32(bytes + kUpdateDateOffset, header.m_UpdateDate);
  Put32(bytes + kDataOriginOffset, header.m_Offset);
  std::memcpy(bytes + kRvidOffset, header.m_RVID, kRvidSize);
  Put32(bytes + kAlbumNumOffset, header.m_AlbumNum);
}

// The magic is not looked at, so the six fields decode the same whatever the first four bytes
// hold.
void DecodeHeader(const uint8_t* bytes, _KVAL_FILEHEADER* header) {
  header->m_TrackCount = Get16(bytes + kTrackCountOffset);
  header->m_MakerCode = Get16(bytes + kMakerCodeOffset);
  header->m_UpdateDate = Get32(bytes + kUpdateDateOffset);
  header->m_Offset = Get32(bytes + kDataOriginOffset);
  std::memcpy(header->m_RVID, bytes + kRvidOffset, kRvidSize);
  header->m_AlbumNum = Get32(bytes + kAlbumNumOffset);
}

void EncodeEntry(const DirectoryEntry& entry, uint8_t* bytes) {
  Put16(bytes, entry.start);
  Put16(bytes + kEntryLengthAt, entry.length_word);
}

// The bytes 00 10 80 05 give start 16 and length word 0x8005: a released region of 5 units, 64
// bytes behind the data origin.
DirectoryEntry DecodeEntry(const uint8_t* bytes) {
  return {Get16(bytes), Get16(bytes + kEntryLengthAt)};
}

}  // namespace album_records
}  // namespace korvel
