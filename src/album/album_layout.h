// The album file and the timed-structure records: offsets, sizes and kinds, named once.
#ifndef KORVEL_SRC_ALBUM_ALBUM_LAYOUT_H_
#define KORVEL_SRC_ALBUM_ALBUM_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace korvel {
namespace album_layout {

// Header; every multi-byte field is big-endian.
constexpr uint8_t kMagic[4] = {'A', 'L', '-', '0'};
constexpr uint32_t kMagicOffset = 0;
constexpr uint32_t kTrackCountOffset = 4;
constexpr uint32_t kMakerCodeOffset = 6;
constexpr uint32_t kUpdateDateOffset = 8;
constexpr uint32_t kDataOriginOffset = 12;  // m_Offset
constexpr uint32_t kRvidOffset = 16;
constexpr uint32_t kRvidSize = 16;
constexpr uint32_t kAlbumNumOffset = 32;
constexpr uint32_t kHeaderSize = 36;  // magic and the six fields; 8 reserved bytes follow

// Directory: entry n at kDirectoryOffset + 4 × n; entry 0 is the album list.
constexpr uint32_t kDirectoryOffset = 44;
constexpr uint32_t kEntrySize = 4;
constexpr uint32_t kMaxTracks = 400;
// The directory image: the entries of tracks 1 to 400.
constexpr uint32_t kTrackEntriesOffset = kDirectoryOffset + kEntrySize;
constexpr uint32_t kTrackEntriesSize = kMaxTracks * kEntrySize;
// Released entries may spill into the 16 reserved bytes behind the directory.
constexpr uint32_t kReservedTailOffset = kTrackEntriesOffset + kTrackEntriesSize;
constexpr uint32_t kSkeletonSize = 1664;  // what Create writes, all zero
constexpr uint32_t kDefaultDataOrigin = kSkeletonSize;
static_assert(kReservedTailOffset == 1648, "the directory ends at 1648");
// Entry slots up to the skeleton's end, reserved bytes included.
constexpr uint32_t kEntrySlots = (kSkeletonSize - kDirectoryOffset) / kEntrySize;

constexpr uint32_t EntryOffset(uint32_t n) { return kDirectoryOffset + kEntrySize * n; }

// Entry words: start and length in 4-byte units from the data origin; bit 15 of the length
// word marks a released entry.
constexpr uint32_t kUnitSize = 4;
constexpr uint16_t kReleasedFlag = 0x8000;
constexpr uint16_t kLengthMask = 0x7FFF;
// A region must start less than 65536 units after the data origin and be shorter than 32768
// units, or its words would wrap or set the released flag.
constexpr uint32_t kMaxRegionStart = 0xFFFF * kUnitSize;  // bytes, the last start that fits
constexpr uint32_t kMaxRegionLength = kLengthMask * kUnitSize;

// Timed-structure kinds.
constexpr uint8_t kSeqKind = 0x81;
constexpr uint8_t kSeqEndKind = 0x82;
constexpr uint8_t kParKind = 0x83;
constexpr uint8_t kParEndKind = 0x84;
constexpr uint8_t kMediaObjectKind = 0x85;
constexpr uint8_t kTempoKind = 0x86;

// Value layouts (big-endian).
constexpr size_t kGroupValueSize = 12;  // sequence and parallel group
constexpr size_t kRepeatOffset = 0;
constexpr size_t kEndSyncOffset = 2;  // zero in a sequence
constexpr size_t kBeginOffset = 4;
constexpr size_t kEndOffset = 8;

constexpr size_t kTempoValueSize = 12;
constexpr size_t kTempoUsedSize = 8;  // bytes 8 to 11 are zero
constexpr size_t kResolutionOffset = 0;
constexpr size_t kTempoOffset = 4;

constexpr size_t kMediaTypeOffset = 0;
constexpr size_t kMediaFillOffset = 2;
constexpr size_t kMediaBeginOffset = 4;
constexpr size_t kMediaEndOffset = 8;
constexpr size_t kClipBeginOffset = 12;
constexpr size_t kClipEndOffset = 16;
constexpr size_t kUriOffset = 20;  // the URI's multi-byte text runs to the end of the value

// A group's children end with this record: 69 00, the end kind, Reserved3, the length 16,
// Maker, Char, ReservedA, four zero bytes.
constexpr size_t kEndRecordSize = 16;

// Groups nested deeper than this are refused when loading, so that a crafted album cannot
// exhaust the stack. Real structures nest a handful of levels.
constexpr unsigned kMaxNestingDepth = 128;

}  // namespace album_layout
}  // namespace korvel

#endif  // KORVEL_SRC_ALBUM_ALBUM_LAYOUT_H_
