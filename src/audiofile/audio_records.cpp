/*
 * Translates between the stored bytes of a track file and the structures callers work with, one
 * encode and decode pair per kind of record. Nothing here touches a file or keeps state: the
 * caller reads the bytes and then decodes, or encodes and then writes. A codec 3 track takes two
 * steps to decode, DecodeTrackInf first and SetCodec3Fields over its result. A part's units also
 * take two, the plain field copy and then PartUnitsOf to choose between the one-byte and the
 * 16-bit pair. Block headers and trailers are built from one shared BlockFields, which keeps the
 * two in agreement.
 */
#include "audiofile/audio_records.h"

#include <cstring>

#include "common/byte_codec.h"

namespace korvel {
namespace audio_records {

using namespace audio_layout;

namespace {

// Codecs other than 3 get the codec 1 tag. Header and trailer both ask here, so their tags cannot
// differ.
const char* BlockTagFor(int32_t codec) { return codec == 3 ? kCodec3BlockTag : kCodec1BlockTag; }

// The joint mode sits in bits 2 and 3 of the codec word's first byte.
constexpr int kCodecJointShift = 2;
constexpr uint8_t kCodecJointMask = 3;
// Above 7 on purpose: a decoded codec 3 record handed back to EncodeTrackInf takes the codec 3
// branch again.
constexpr BYTE kCodec3Mode = 8;

}  // namespace

void EncodeFileHeader(const _KVA_FILEHEADER& header, uint8_t* image) {
  uint8_t names[kFileHeaderSize];
  // The stored names are input as well as output, so they are copied before the memset below wipes
  // them.
  std::memcpy(names, image, kFileHeaderSize);
  EncodeHeaderNames(kHeaderNames,
                    {header.m_Name1, header.m_CharCode1, header.m_Name2, header.m_CharCode2},
                    names);
  std::memset(image, 0, kFileHeaderSize);
  std::memcpy(image + kFileTagOffset, kFileTag, kTagSize);
  Put16(image + kMakerCodeOffset, header.m_MakerCode);
  // Bytes 8 to 15 stay zero: the header region's serial is always 0.
  Put16(image + kInfSizeOffset, header.m_InfSize);
  Put16(image + kPartCountOffset, header.m_PartCount);
  Put32(image + kSuCountOffset, header.m_SUCount);
  Put16(image + kIndexPositionOffset, header.m_IndexPosition);
  Put16(image + kIndexDurationOffset, header.m_IndexDuration);
  // One copy moves both character codes, which relies on the second lying directly behind the
  // first. They come from the scratch copy, as EncodeHeaderNames left them.
  std::memcpy(image + kCharCode1Offset, names + kCharCode1Offset, 2 * kCharCodeSize);
  std::memcpy(image + kName1Offset, names + kName1Offset, kName1Size);
  std::memcpy(image + kName2Offset, names + kName2Offset, kName2Size);
}

// Reports the serial found in the image, although EncodeFileHeader writes 0 there: a nonzero
// serial does not survive a decode and encode.
HRESULT DecodeFileHeader(const uint8_t* image, _KVA_FILEHEADER* header) {
  header->m_MakerCode = Get16(image + kMakerCodeOffset);
  header->m_BlockSerial = Get32(image + kBlockSerialOffset);
  header->m_CharCode1 = Get16(image + kCharCode1Offset);
  header->m_CharCode2 = Get16(image + kCharCode2Offset);
  header->m_InfSize = Get16(image + kInfSizeOffset);
  header->m_PartCount = Get16(image + kPartCountOffset);
  header->m_SUCount = Get32(image + kSuCountOffset);
  header->m_IndexPosition = Get16(image + kIndexPositionOffset);
  header->m_IndexDuration = Get16(image + kIndexDurationOffset);
  return DecodeHeaderNames(kHeaderNames, image, &header->m_Name1, &header->m_Name2);
}

// Builds the area from zero instead of merging with what was stored, so bytes that no field covers
// end up 0.
void EncodeTrackInf(const _KVA_TRACKINF& info, uint8_t* area) {
  std::memset(area, 0, kTrackInfSize);
  std::memcpy(area + kTiContentsKey, info.m_ContentsKey, kKeySize);
  std::memcpy(area + kTiMac, info.m_MAC, kKeySize);
  // The mode alone decides; m_Codec is not consulted. Mode 8 with m_Codec 1 still stores the codec
  // 3 byte, and the record's joint, data kind, skip and emphasis are then not stored.
  if (info.m_Mode > 7) {
    area[kTiModeByte] = kCodec3ModeByte;
  } else {
    uint8_t mode_byte = 0;
    mode_byte = SetBits(mode_byte, kJointBits, FlagBit(info.m_Joint));
    mode_byte = SetBits(mode_byte, kModeBits, info.m_Mode);
    mode_byte = SetBits(mode_byte, kDataKindBits, FlagBit(info.m_DataKind));
    mode_byte = SetBits(mode_byte, kSkipBits, FlagBit(info.m_Skip));
    mode_byte = SetBits(mode_byte, kEmphasisBits, FlagBit(info.m_Emphasis));
    area[kTiModeByte] = mode_byte;
  }
  uint8_t security = 0;
  security = SetBits(security, kPlayRestrictionBits, FlagBit(info.m_PlayRestriction));
  security = SetBits(security, kNotPlayableBits, FlagBit(info.m_NotPlayable));
  security = SetBits(security, kSecurityVersionBits, info.m_SecurityVersion);
  area[kTiSecurityByte] = security;
  Put16(area + kTiSqn, info.m_Sqn);
  std::memcpy(area + kTiRvid, info.m_RVID, kRvidSize);
  Put32(area + kTiConNum, info.m_ConNum);
  Put32(area + kTiDateBegin, info.m_DateBegin);
  Put32(area + kTiDateEnd, info.m_DateEnd);
  area[kTiMaxPlayCount] = info.m_MaxPlayCount;
  area[kTiPlayCount] = info.m_PlayCount;
  // Each two-bit value is kept to its own bits, so that no value spills into its neighbour.
  uint8_t copy_control = 0;
  copy_control = SetBits(copy_control, kScmsBits, info.m_SCMS);
  copy_control = SetBits(copy_control, kHcmsBits, info.m_HCMS);
  copy_control = SetBits(copy_control, kRvLevelBits, info.m_RVLevel);
  area[kTiCopyControlByte] = copy_control;
  area[kTiCopyCount] = info.m_CopyCount;
}

void DecodeTrackInf(const uint8_t* area, _KVA_TRACKINF* info) {
  std::memcpy(info->m_ContentsKey, area + kTiContentsKey, kKeySize);
  std::memcpy(info->m_MAC, area + kTiMac, kKeySize);
  const uint8_t mode_byte = area[kTiModeByte];
  info->m_Joint = GetBits(mode_byte, kJointBits);
  info->m_Mode = GetBits(mode_byte, kModeBits);
  info->m_DataKind = GetBits(mode_byte, kDataKindBits);
  info->m_Skip = GetBits(mode_byte, kSkipBits);
  info->m_Emphasis = GetBits(mode_byte, kEmphasisBits);
  // Provisional for a codec 3 track, whose byte 0x02 reads here as mode 0 with skip set.
  // SetCodec3Fields must therefore run after this function, or its values would be overwritten.
  info->m_Codec = 1;
  const uint8_t security = area[kTiSecurityByte];
  info->m_PlayRestriction = GetBits(security, kPlayRestrictionBits);
  info->m_NotPlayable = GetBits(security, kNotPlayableBits);
  info->m_SecurityVersion = GetBits(security, kSecurityVersionBits);
  info->m_Sqn = Get16(area + kTiSqn);
  std::memcpy(info->m_RVID, area + kTiRvid, kRvidSize);
  info->m_ConNum = Get32(area + kTiConNum);
  info->m_DateBegin = Get32(area + kTiDateBegin);
  info->m_DateEnd = Get32(area + kTiDateEnd);
  info->m_MaxPlayCount = area[kTiMaxPlayCount];
  info->m_PlayCount = area[kTiPlayCount];
  const uint8_t copy_control = area[kTiCopyControlByte];
  info->m_SCMS = GetBits(copy_control, kScmsBits);
  info->m_HCMS = GetBits(copy_control, kHcmsBits);
  info->m_RVLevel = GetBits(copy_control, kRvLevelBits);
  info->m_CopyCount = area[kTiCopyCount];
}

void SetCodec3Fields(const uint8_t* codec_value, _KVA_TRACKINF* info) {
  info->m_Mode = kCodec3Mode;
  // For a byte of 0x1B the shift gives 6 and the mask leaves 2; without the mask, higher bits of
  // the byte would leak into the joint mode.
  info->m_Joint =
      static_cast<BYTE>((codec_value[kCodecWordOffset] >> kCodecJointShift) & kCodecJointMask);
  // Clears what DecodeTrackInf took from the mode byte, where the codec 3 marker would otherwise
  // show up as a skip flag.
  info->m_DataKind = 0;
  info->m_Skip = 0;
  info->m_Emphasis = 0;
  info->m_Codec = 3;
}

void EncodePart(const _KVA_PARTINF& part, uint8_t* record) {
  // Callers pass an uninitialised array, so this keeps stray memory out of the bytes that no field
  // fills.
  std::memset(record, 0, kPartRecordSize);
  Put16(record + kPrClusterCount, part.m_ClusterCount);
  record[kPrStartSu] = part.m_StartSU;
  record[kPrEndSu] = part.m_EndSU;
  std::memcpy(record + kPrPartKey, part.m_PartKey, kKeySize);
  Put16(record + kPrExtStartSu, part.m_ExtStartSU);
  Put16(record + kPrExtEndSu, part.m_ExtEndSU);
  Put32(record + kPrConNum0, part.m_ConNum0);
}

// Copies the unit fields as stored, marks included; PartUnitsOf turns them into real unit numbers.
void DecodePart(const uint8_t* record, _KVA_PARTINF* part) {
  part->m_ClusterCount = Get16(record + kPrClusterCount);
  part->m_StartSU = record[kPrStartSu];
  part->m_EndSU = record[kPrEndSu];
  std::memcpy(part->m_PartKey, record + kPrPartKey, kKeySize);
  part->m_ExtStartSU = Get16(record + kPrExtStartSu);
  part->m_ExtEndSU = Get16(record + kPrExtEndSu);
  part->m_ConNum0 = Get32(record + kPrConNum0);
}

void SetPartUnits(const PartUnits& units, _KVA_PARTINF* part, bool extended) {
  // Both units change form together: one that reaches the mark sends the pair to the 16-bit
  // fields. A unit equal to the mark goes there too, since in one byte it would look like the mark
  // itself.
  if (!extended && units.start < kExtendedUnitMark && units.end < kExtendedUnitMark) {
    part->m_StartSU = static_cast<BYTE>(units.start);
    part->m_EndSU = static_cast<BYTE>(units.end);
    part->m_ExtStartSU = 0;
    part->m_ExtEndSU = 0;
  } else {
    part->m_StartSU = kExtendedUnitMark;
    part->m_EndSU = kExtendedUnitMark;
    // Units are expected within 0 to 65535, as the cast keeps only the low 16 bits.
    part->m_ExtStartSU = static_cast<USHORT>(units.start);
    part->m_ExtEndSU = static_cast<USHORT>(units.end);
  }
}

PartUnits PartUnitsOf(const _KVA_PARTINF& part) {
  // Both bytes must hold the mark. SetPartUnits never writes it to just one, so a single mark is
  // read as an ordinary unit number.
  if (part.m_StartSU == kExtendedUnitMark && part.m_EndSU == kExtendedUnitMark) {
    return {part.m_ExtStartSU, part.m_ExtEndSU};
  }
  return {part.m_StartSU, part.m_EndSU};
}

void EncodeBlockHeader(const BlockFields& fields, uint8_t* header) {
  // Seed and initial vector must be non-null and must not point into this header. Fields fresh
  // from DecodeBlockHeader do point into theirs, and encoding them over the same bytes would clear
  // both before they are copied.
  std::memset(header, 0, kBlockHeaderSize);
  std::memcpy(header, BlockTagFor(fields.codec), kTagSize);
  Put16(header + kBhMakerCode, fields.maker_code);
  Put32(header + kBhConNum0, fields.con_num0);
  Put32(header + kBhSerial, fields.serial);
  std::memcpy(header + kBhSeed, fields.seed, kKeySize);
  std::memcpy(header + kBhInitVector, fields.init_vector, kKeySize);
}

// The initial vector is not repeated here; the block's header is its only place.
void EncodeBlockTrailer(const BlockFields& fields, uint8_t* trailer) {
  std::memset(trailer, 0, kBlockTrailerSize);
  std::memcpy(trailer + kBtSeed, fields.seed, kKeySize);
  std::memcpy(trailer + kBtTag, BlockTagFor(fields.codec), kTagSize);
  Put16(trailer + kBtMakerCode, fields.maker_code);
  Put32(trailer + kBtConNum0, fields.con_num0);
  Put32(trailer + kBtSerial, fields.serial);
}

BlockFields DecodeBlockHeader(const uint8_t* header) {
  BlockFields fields;
  // A tag that is not codec 3's, even one of zeros, counts as codec 1; the tag is not validated.
  fields.codec = std::memcmp(header, kCodec3BlockTag, kTagSize) == 0 ? 3 : 1;
  fields.maker_code = Get16(header + kBhMakerCode);
  fields.con_num0 = Get32(header + kBhConNum0);
  fields.serial = Get32(header + kBhSerial);
  // Borrowed, not copied: valid only while the caller's header buffer lives and is unchanged.
  fields.seed = header + kBhSeed;
  fields.init_vector = header + kBhInitVector;
  return fields;
}

void DecodeSoundHeader(const uint8_t* header, _KVA_SOUNDHEADER* sound) {
  const BlockFields fields = DecodeBlockHeader(header);
  sound->m_MakerCode = fields.maker_code;
  sound->m_ConNum0 = fields.con_num0;
  sound->m_BlockSerial = fields.serial;
  // Copied out because the record outlives the header buffer, a local array in GetSoundHeader. The
  // codec found from the tag is not passed on.
  std::memcpy(sound->m_BlockSeed, fields.seed, kKeySize);
  std::memcpy(sound->m_InitVector, fields.init_vector, kKeySize);
}

}  // namespace audio_records
}  // namespace korvel
