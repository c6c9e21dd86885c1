// The records of the playback list (and group) file, encoded and decoded field by field: the
// header, the trailer, the revision stamp and the track table's entries. Pure functions on
// byte buffers of the sizes named in pblist_layout.h.
#ifndef KORVEL_SRC_PBLIST_PBLIST_RECORDS_H_
#define KORVEL_SRC_PBLIST_PBLIST_RECORDS_H_

#include <cstdint>

#include "common/header_names.h"
#include "korvel/korvel.h"
#include "pblist/pblist_layout.h"

namespace korvel {
namespace pblist_records {

constexpr HeaderNamesLayout kHeaderNames = pblist_layout::kHeaderNames;

// Header (kHeaderSize bytes) with file identifier `file_id`. `image` holds the stored names
// on entry (see EncodeHeaderNames); every other byte is written.
void EncodeHeader(const _KVA_PBLISTHEADER& header, uint32_t file_id, uint8_t* image);
// E_OUTOFMEMORY when a name cannot be allocated; the other fields are set before the names.
HRESULT DecodeHeader(const uint8_t* image, _KVA_PBLISTHEADER* header);

// Trailer (kTrailerSize bytes): the file identifier, the maker code and the revision again.
void EncodeTrailer(uint32_t file_id, uint16_t maker_code, uint32_t revision, uint8_t* trailer);

// The revision stamp (kStampSize bytes): maker code and revision, as header and trailer hold
// them from the maker code on.
void EncodeStamp(uint16_t maker_code, uint32_t revision, uint8_t* stamp);

// Track table entry `index` (from 0) of a run of entries; entries hold file numbers.
inline uint16_t DecodeEntry(const uint8_t* entries, uint32_t index) {
  return Get16(entries + pblist_layout::kEntrySize * index);
}
inline void EncodeEntry(uint16_t number, uint8_t* entries, uint32_t index) {
  Put16(entries + pblist_layout::kEntrySize * index, number);
}

}  // namespace pblist_records
}  // namespace korvel

#endif  // KORVEL_SRC_PBLIST_PBLIST_RECORDS_H_
