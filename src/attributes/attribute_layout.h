// The attribute record and the attribute region: offsets, sizes and kinds, named once.
#ifndef KORVEL_SRC_ATTRIBUTES_ATTRIBUTE_LAYOUT_H_
#define KORVEL_SRC_ATTRIBUTES_ATTRIBUTE_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace korvel {
namespace attribute_layout {

// Record: offsets from its first byte; every multi-byte field is big-endian.
constexpr uint8_t kRecordTag = 0x69;     // byte 0 as written
constexpr uint8_t kRecordFiller = 0x00;  // byte 1 as written
constexpr size_t kTagOffset = 0;
constexpr size_t kFillerOffset = 1;
constexpr size_t kKindOffset = 2;
constexpr size_t kReserved3Offset = 3;
constexpr size_t kLengthOffset = 4;  // record length L = header + padded value
constexpr size_t kMakerOffset = 6;
constexpr size_t kCharOffset = 8;
constexpr size_t kReservedAOffset = 10;
constexpr size_t kHeaderSize = 12;  // the value starts here
// What Load reads itself, from offset 3 (the list reader consumed bytes 0 to 2).
constexpr size_t kLoadedHeaderSize = kHeaderSize - kReserved3Offset;

// The value is padded with zeros to a multiple of 4; an empty value still takes 4 bytes.
constexpr size_t kValueAlignment = 4;
constexpr size_t kEmptyValuePadding = 4;
constexpr size_t kMinRecordSize = kHeaderSize + kEmptyValuePadding;
// The largest value whose record length still fits its 16 bits (0xFFFC).
constexpr size_t kMaxValueSize = 65520;

// A value whose character code has this high byte is big-endian UTF-16 text.
constexpr unsigned kWideCharCodeMask = 0xFF00;
// GetValue converts at most this many UTF-16 units of such a text.
constexpr size_t kMaxTextUnits = 1022;

// Region: no bound for Load, SaveAttribute and Save.
constexpr uint32_t kNoBound = 0xFFFFFFFFu;
// Save writes the records' byte length here, as 16 bits, at this absolute file offset.
constexpr uint32_t kLengthWordOffset = 20;
constexpr size_t kLengthWordSize = 2;

// Kinds.
constexpr uint8_t kThumbnailKind = 0x71;

// Thumbnail: the data form in the low byte of Char, width and height in ReservedA.
constexpr int32_t kDataFormJpeg = 0;
constexpr int32_t kDataFormGif = 1;
constexpr unsigned kDataFormMask = 0x00FF;
constexpr unsigned kImageSideMask = 0xFF;
constexpr unsigned kImageWidthShift = 8;
constexpr int32_t kHimetricPerInch = 2540;  // hundredths of a millimetre

// The padded length P of a value of `size` bytes.
constexpr size_t PaddedValueSize(size_t size) {
  return size == 0 ? kEmptyValuePadding
                   : (size + kValueAlignment - 1) / kValueAlignment * kValueAlignment;
}
constexpr size_t RecordSize(size_t size) { return kHeaderSize + PaddedValueSize(size); }
static_assert(RecordSize(kMaxValueSize) == 0xFFFC, "the largest record length fits 16 bits");
static_assert(RecordSize(0) == kMinRecordSize, "an empty value still takes 4 bytes");

}  // namespace attribute_layout
}  // namespace korvel

#endif  // KORVEL_SRC_ATTRIBUTES_ATTRIBUTE_LAYOUT_H_
