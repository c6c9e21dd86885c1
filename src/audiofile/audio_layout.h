// Layout of the audio track file: every offset, size and tag, named once.
//
// The file is a run of 16384-byte units: unit 0 is the header region, unit b + 1 data block b.
#ifndef KORVEL_SRC_AUDIOFILE_AUDIO_LAYOUT_H_
#define KORVEL_SRC_AUDIOFILE_AUDIO_LAYOUT_H_

#include <cstddef>
#include <cstdint>

#include "attributes/attribute_layout.h"
#include "common/file_header_layout.h"

#include "common/byte_codec.h"

namespace korvel {
namespace audio_layout {

// The maker code, character codes, attribute length word and names (offsets 6 to 799).
using namespace file_header_layout;

constexpr uint32_t kUnitSize = 16384;  // header region and every data block
constexpr uint32_t kHeaderRegionSize = kUnitSize;

// File header, offsets from the start of the file.
constexpr uint32_t kFileHeaderSize = 800;
constexpr uint32_t kFileTagOffset = 0;
constexpr uint32_t kBlockSerialOffset = 12;
constexpr uint32_t kPartCountOffset = 22;
constexpr uint32_t kSuCountOffset = 24;
constexpr uint32_t kIndexPositionOffset = 28;
constexpr uint32_t kIndexDurationOffset = 30;
constexpr uint32_t kCharCodeSize = 2;

constexpr char kFileTag[4] = {'H', 'D', '-', '0'};
constexpr uint32_t kTagSize = 4;

// Header trailer: tag, 2 zero bytes, maker code, 8 zero bytes.
constexpr uint32_t kHeaderTrailerOffset = 16368;
constexpr uint32_t kHeaderTrailerSize = 16;
constexpr uint32_t kHeaderTrailerMakerOffset = 6;  // within the trailer
constexpr char kCodec3TrailerTag[4] = {'0', '0', '0', '1'};

// Track information area.
constexpr uint32_t kTrackInfOffset = 800;
constexpr uint32_t kTrackInfSize = 80;
// Offsets within the area.
constexpr uint32_t kTiContentsKey = 8;
constexpr uint32_t kTiMac = 24;
constexpr uint32_t kTiModeByte = 44;
constexpr uint32_t kTiSecurityByte = 45;
constexpr uint32_t kTiSqn = 46;
constexpr uint32_t kTiRvid = 48;
constexpr uint32_t kTiConNum = 64;
constexpr uint32_t kTiDateBegin = 68;
constexpr uint32_t kTiDateEnd = 72;
constexpr uint32_t kTiMaxPlayCount = 76;
constexpr uint32_t kTiPlayCount = 77;
constexpr uint32_t kTiCopyControlByte = 78;
constexpr uint32_t kTiCopyCount = 79;
constexpr uint32_t kKeySize = 8;
constexpr uint32_t kRvidSize = 16;
constexpr uint32_t kModeByteOffset = kTrackInfOffset + kTiModeByte;  // 844

// Packed bits of the mode byte (44), the security byte (45) and the copy-control byte (78).
constexpr BitField kJointBits{7, 7};
constexpr BitField kModeBits{4, 6};
constexpr BitField kDataKindBits{2, 2};
constexpr BitField kSkipBits{1, 1};
constexpr BitField kEmphasisBits{0, 0};
constexpr BitField kPlayRestrictionBits{7, 7};
constexpr BitField kNotPlayableBits{6, 6};
constexpr BitField kSecurityVersionBits{0, 5};
constexpr BitField kScmsBits{6, 7};
constexpr BitField kHcmsBits{4, 5};
constexpr BitField kRvLevelBits{2, 3};
// The whole mode byte of a codec 3 track.
constexpr uint8_t kCodec3ModeByte = 0x02;

// Part table: one 24-byte record per part from offset 880.
constexpr uint32_t kPartTableOffset = 880;
constexpr uint32_t kPartRecordSize = 24;
constexpr uint32_t kPrClusterCount = 0;
constexpr uint32_t kPrStartSu = 2;
constexpr uint32_t kPrEndSu = 3;
constexpr uint32_t kPrPartKey = 4;
constexpr uint32_t kPrExtStartSu = 12;
constexpr uint32_t kPrExtEndSu = 14;
constexpr uint32_t kPrConNum0 = 20;
// Both one-byte unit fields at this value: the 16-bit fields hold start and end.
constexpr uint8_t kExtendedUnitMark = 0xFF;
// Records must end at or before the header trailer.
constexpr uint32_t kPartTableEnd = kHeaderTrailerOffset;

// Attribute region: from the end of the part table up to the header trailer. Its length is
// kept at offset 20 in 16-byte units, rounded up (an empty region counts one unit).
constexpr uint32_t kAttributeRegionEnd = kHeaderTrailerOffset;
constexpr uint32_t kInfSizeUnit = 16;
// A list written back at Close leaves at least one zero byte before the trailer.
constexpr uint32_t kWrittenBackListEnd = kAttributeRegionEnd - 1;
constexpr uint8_t kAttributeRegionTerminator = 0;
constexpr uint16_t InfSizeFor(int64_t length) {
  return static_cast<uint16_t>((length - 1) / kInfSizeUnit + 1);
}

// The codec attribute of a codec 3 track: value bytes 2 and 3 form a big-endian word with the
// unit size in bits 0 to 9, the joint mode in bits 10 and 11, the sampling rate in 13 to 15.
constexpr uint8_t kCodecAttributeId = 0x52;
constexpr size_t kCodecValueMinSize = 4;
constexpr size_t kCodecWordOffset = 2;
constexpr uint16_t kCodecUnitSizeMask = 0x3FF;
constexpr int kCodecRateShift = 13;

// The bytes the track's integrity-check value covers: mode byte through the copy count.
constexpr uint32_t kMacTargetOffset = kModeByteOffset;                                      // 844
constexpr uint32_t kMacTargetSize = kTrackInfOffset + kTiCopyCount + 1 - kMacTargetOffset;  // 36

// Data blocks: header, sound units, trailer (the header's fields again, rearranged).
constexpr uint32_t kBlockHeaderSize = 32;
constexpr uint32_t kBhMakerCode = 6;
constexpr uint32_t kBhConNum0 = 8;
constexpr uint32_t kBhSerial = 12;
constexpr uint32_t kBhSeed = 16;
constexpr uint32_t kBhInitVector = 24;
constexpr uint32_t kBlockTrailerOffset = 16352;  // within the block
constexpr uint32_t kBlockTrailerSize = 32;
constexpr uint32_t kBtSeed = 0;
constexpr uint32_t kBtTag = 16;
constexpr uint32_t kBtMakerCode = 22;
constexpr uint32_t kBtConNum0 = 24;
constexpr uint32_t kBtSerial = 28;
constexpr uint32_t kSoundAreaOffset = kBlockHeaderSize;  // 32
constexpr uint32_t kSoundAreaEnd = kBlockTrailerOffset;  // 16352
constexpr char kCodec1BlockTag[4] = {'Q', 'P', 'D', ' '};
constexpr char kCodec3BlockTag[4] = {'Q', 'P', 'X', ' '};
constexpr uint32_t kFirstBlockOffset = kUnitSize;  // data block 0

// The write buffer holds four data blocks and goes to the file in one write.
constexpr uint32_t kBufferedBlocks = 4;
constexpr uint32_t kWriteBufferSize = kBufferedBlocks * kUnitSize;

// Codec 3 units share a block's sound area less a reserve.
constexpr uint32_t kCodecInfoSoundArea = 16296;
constexpr uint32_t kCodecDescriptorSizeMask = 0x1FF;

// Offset of data block `block` (64-bit so that no index wraps).
constexpr uint64_t BlockOffset(uint64_t block) { return kUnitSize * (block + 1); }
constexpr uint64_t PartRecordOffset(uint64_t part) {
  return kPartTableOffset + kPartRecordSize * part;
}

}  // namespace audio_layout
}  // namespace korvel

#endif  // KORVEL_SRC_AUDIOFILE_AUDIO_LAYOUT_H_
