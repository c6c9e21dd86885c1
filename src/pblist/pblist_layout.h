// The 16384-byte playback list (and group) file, big-endian throughout. The memory image has
// the same layout at the same offsets.
#ifndef KORVEL_SRC_PBLIST_PBLIST_LAYOUT_H_
#define KORVEL_SRC_PBLIST_PBLIST_LAYOUT_H_

#include <cstdint>

#include "attributes/attribute_layout.h"
#include "common/file_header_layout.h"

namespace korvel {
namespace pblist_layout {

// The maker code, character codes, attribute length word and names (offsets 6 to 799).
using namespace file_header_layout;

constexpr uint32_t kListSize = 16384;

// File identifier, at the start of the header and of the trailer: PutHeader writes "TL-0",
// PutHeaderEx a value of the caller's, both big-endian.
constexpr uint32_t kFileIdOffset = 0;
constexpr uint32_t kFileIdSize = 4;
constexpr uint32_t kFileId = 0x544C2D30;  // "TL-0"

// Header fields.
constexpr uint32_t kRevisionOffset = 8;  // 4 bytes
constexpr uint32_t kExtraValueOffset = 12;
constexpr uint32_t kTrackCountOffset = 22;
constexpr uint32_t kVersionOffset = 24;
constexpr uint32_t kContentsKeyOffset = 808;
constexpr uint32_t kMacOffset = 824;
constexpr uint32_t kKeySize = 8;  // contents key and integrity-check field
constexpr uint32_t kUpdateDateOffset = 844;
// The header image that GetHeader reads and PutHeader writes in one piece.
constexpr uint32_t kHeaderSize = 848;

// Track table: entry n (from 1) at 846 + 2n.
constexpr uint32_t kTableOffset = 848;
constexpr uint32_t kMaxTracks = 400;
constexpr uint32_t kEntrySize = 2;
constexpr uint32_t kTableSize = kMaxTracks * kEntrySize;  // 800
constexpr uint32_t EntryOffset(uint32_t track) { return kTableOffset + kEntrySize * (track - 1); }

// Attribute region, 1648 through 16367 inclusive.
constexpr uint32_t kAttributeRegionOffset = 1648;
constexpr uint32_t kAttributeRegionLast = 16367;
// The bound of a load: the region's end, and (m_InfSize + slack) × unit below it.
constexpr uint32_t kAttributeLoadSlack = 100;
constexpr uint32_t kAttributeLoadUnit = 16;

// Trailer: the file identifier, the maker code and the revision again.
constexpr uint32_t kTrailerOffset = 16368;
constexpr uint32_t kTrailerSize = 16;
constexpr uint32_t kTrailerMakerCodeAt = 6;  // within the trailer
constexpr uint32_t kTrailerRevisionAt = 8;
constexpr uint32_t kTrailerMakerCodeOffset = kTrailerOffset + kTrailerMakerCodeAt;  // 16374

// The end selectors of GetEndFileNumber and PutEndFileNumber.
constexpr int32_t kFirstEntry = 0x113;
constexpr int32_t kLastEntry = 0x114;

// The group number chosen in file mode: the smallest free one up to this.
constexpr uint32_t kMaxFreeGroupNumber = kMaxTracks;

// PutName1 keeps at most this many bytes of the name (less than the field holds).
constexpr uint32_t kPutName1MaxBytes = 223;

// The revision stamp writes maker code and revision as one 6-byte piece, at both places.
constexpr uint32_t kStampSize = 6;

static_assert(kTableOffset + kTableSize == kAttributeRegionOffset, "table ends at the region");
static_assert(kAttributeRegionLast + 1 == kTrailerOffset, "region ends at the trailer");
static_assert(kTrailerOffset + kTrailerSize == kListSize, "trailer ends the file");
static_assert(kName2Offset + kName2Size + 8 == kContentsKeyOffset, "name 2 then 8 reserved");

}  // namespace pblist_layout
}  // namespace korvel

#endif  // KORVEL_SRC_PBLIST_PBLIST_LAYOUT_H_
