// What the card API knows of the files' layout below the interfaces: the names of a card's
// files, the attribute kinds it reads and writes, and the offsets and tags its check reads.
#ifndef KORVEL_SRC_CARD_CARD_LAYOUT_H_
#define KORVEL_SRC_CARD_CARD_LAYOUT_H_

#include <korvel/com.h>

#include <cstddef>
#include <cstdint>

namespace korvel {
namespace card {

constexpr char kPlaybackListFile[] = "PBLIST.KVL";
constexpr char kNameFile[] = "NAME.KVN";
constexpr char kAudioFilePattern[] = "QPD%05X.KVA";
constexpr char kGroupFilePattern[] = "GP%05X.KVF";

// Attribute kinds. The thumbnail's and the timed structures' are the format's; the title is
// this API's own: big-endian UTF-16 text (character code 0x8400).
constexpr BYTE kTitleAttribute = 0x10;
constexpr BYTE kThumbnailAttribute = 0x71;
constexpr BYTE kSequenceAttribute = 0x81;
constexpr BYTE kParallelAttribute = 0x83;
constexpr BYTE kMediaAttribute = 0x85;
constexpr BYTE kTempoAttribute = 0x86;

constexpr USHORT kWideTextMask = 0xFF00;

// The headers' name fields (audio file, lists, name file): name 1 holds 255 bytes of
// multi-byte text, name 2 510 bytes or 255 UTF-16 units; a terminator always follows.
constexpr size_t kName1MaxBytes = 255;
constexpr size_t kName2MaxBytes = 510;
constexpr size_t kName2MaxUnits = 255;

// The maker code written into the files this API makes: the one the playback list stamps.
constexpr USHORT kMakerCode = 0x0003;

constexpr int kMaxCodec1Mode = 7;
constexpr unsigned kMaxListTracks = 400;
constexpr uint32_t kMaxFileNumber = 0xFFFF;

// Audio files: a 16384-byte header block, then 16384-byte data blocks.
constexpr uint32_t kBlock = 16384;
constexpr uint32_t kHeaderTrailer = 16368;  // the header block's trailer: its tag
constexpr uint32_t kBlockTrailer = 16352;   // a data block's trailer
constexpr uint32_t kBlockHeaderSize = 32;
constexpr uint32_t kPartTable = 880;
constexpr uint32_t kPartRecord = 24;
constexpr unsigned kMaxParts = (kHeaderTrailer - kPartTable) / kPartRecord;
constexpr unsigned kAttributeUnit = 16;  // the header counts the attribute region in these
// Units per block: whole units in a block's payload.
constexpr long kBlockPayload = 16296;
// Both 8-bit start and end 0xFF: the part record's 16-bit fields hold them.
constexpr unsigned kWideStartEnd = 0xFF;

// Lists: 16384 bytes, identifier and stamp (maker code, revision) in header and trailer.
constexpr uint32_t kListSize = 16384;
constexpr uint32_t kListTrailer = 16368;
constexpr uint32_t kStampSize = 12;
constexpr uint32_t kRevisionField = 8;     // within the stamp: the revision, big-endian
constexpr uint32_t kMakerAndRevision = 6;  // maker code and revision, within the stamp
constexpr uint32_t kTagSize = 4;
// The track table, as a repair reads it from a list that may not open: the count's field and
// the entries (big-endian file numbers).
constexpr uint32_t kListCountField = 22;
constexpr uint32_t kListTable = 848;
constexpr uint32_t kListEntrySize = 2;

// Albums: a directory entry n at 44 + 4n holds start and length in 4-byte units; bit 15 of
// the length word marks a released entry. The data region starts right behind the directory.
constexpr int32_t kAlbumDirectory = 44;
constexpr unsigned kAlbumRegionUnit = 4;
constexpr unsigned kAlbumLengthMask = 0x7FFF;
constexpr uint8_t kAlbumReleasedBit = 0x80;  // bit 15 of the length word, in its first byte
constexpr uint32_t kAlbumDataOrigin = 1664;
constexpr uint16_t kTempoResolution = 480;

constexpr uint64_t kNameFileSize = 816;

// Records pad values to 4 bytes; a picture never ends with the padding's zero (a JPEG ends
// with FF D9, a GIF with 3B).
constexpr size_t kMaxPadding = 3;
constexpr BYTE kGifTrailer = 0x3B;

}  // namespace card
}  // namespace korvel

#endif  // KORVEL_SRC_CARD_CARD_LAYOUT_H_
