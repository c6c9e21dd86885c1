// The records of the album file's directory, encoded and decoded field by field: the header
// and the directory entries. Pure functions on byte buffers of the sizes named in
// album_layout.h. The timed-structure values have their codecs beside their classes.
#ifndef KORVEL_SRC_ALBUM_ALBUM_RECORDS_H_
#define KORVEL_SRC_ALBUM_ALBUM_RECORDS_H_

#include <cstdint>

#include "album/album_layout.h"
#include "korvel/korvel.h"

namespace korvel {

struct DirectoryEntry {
  uint16_t start = 0;        // units of 4 bytes from the data origin
  uint16_t length_word = 0;  // length in units, and the released flag

  bool released() const { return (length_word & album_layout::kReleasedFlag) != 0; }
  uint16_t length() const { return length_word & album_layout::kLengthMask; }
  DirectoryEntry Flagged(bool released) const {
    return {start, static_cast<uint16_t>(released ? length_word | album_layout::kReleasedFlag
                                                  : length_word & album_layout::kLengthMask)};
  }
  bool operator==(const DirectoryEntry& other) const {
    return start == other.start && length_word == other.length_word;
  }
};

namespace album_records {

// Header (kHeaderSize bytes: the magic and the six fields).
void EncodeHeader(const _KVAL_FILEHEADER& header, uint8_t* bytes);
void DecodeHeader(const uint8_t* bytes, _KVAL_FILEHEADER* header);

// Directory entry (kEntrySize bytes).
void EncodeEntry(const DirectoryEntry& entry, uint8_t* bytes);
DirectoryEntry DecodeEntry(const uint8_t* bytes);

}  // namespace album_records
}  // namespace korvel

#endif  // KORVEL_SRC_ALBUM_ALBUM_RECORDS_H_
