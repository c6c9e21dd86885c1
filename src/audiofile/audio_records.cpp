// CKorvelAudioFile: the track information, the part records and the block headers.
#include <cstring>

#include "audiofile/audio_block_codec.h"
#include "audiofile/audio_layout.h"
#include "audiofile/korvel_audio_file.h"
#include "common/byte_codec.h"
#include "common/positioned_io.h"

namespace korvel {

using namespace audio_layout;

namespace {

// A part record must lie inside the header region, before its trailer.
bool PartIndexFits(LONG i) {
  return i >= 0 && PartRecordOffset(static_cast<uint64_t>(i)) + kPartRecordSize <= kPartTableEnd;
}

// A block header must be addressable with a 32-bit position.
bool BlockIndexFits(LONG i) {
  return i >= 0 && BlockOffset(static_cast<uint64_t>(i)) + kUnitSize <= platform::kInvalidPosition;
}

// The joint mode sits in bits 2 and 3 of the codec word's first byte.
constexpr size_t kCodecValueJointByte = kCodecWordOffset;

}  // namespace

// The byte 0x02 is what a codec 3 track stores. A codec 1 track of mode 0 with only the skip
// flag stores the same byte; its data blocks carry the codec 1 tag, which tells the two apart.
bool CKorvelAudioFile::IsCodec3Track(uint8_t mode_byte) {
  if (mode_byte != kCodec3ModeByte) return false;
  uint8_t tag[kTagSize];
  return !(ReadFirstBlockTag(tag) && std::memcmp(tag, kCodec1BlockTag, kTagSize) == 0);
}

HRESULT CKorvelAudioFile::InitTrackInf(_KVA_TRACKINF* pData) {
  if (pData == nullptr) return E_POINTER;
  std::memset(pData, 0, sizeof *pData);
  return S_OK;
}

HRESULT CKorvelAudioFile::GetTrackInf(_KVA_TRACKINF** ppData) {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (ppData == nullptr) return E_POINTER;
  auto* info = static_cast<_KVA_TRACKINF*>(CoTaskMemAlloc(sizeof(_KVA_TRACKINF)));
  *ppData = info;
  if (info == nullptr) return E_OUTOFMEMORY;
  InitTrackInf(info);

  uint8_t area[kTrackInfSize];
  HRESULT hr = ReadAt(file(), kTrackInfOffset, area, kTrackInfSize);
  if (FAILED(hr)) return hr;
  std::memcpy(info->m_ContentsKey, area + kTiContentsKey, kKeySize);
  std::memcpy(info->m_MAC, area + kTiMac, kKeySize);

  const uint8_t mode_byte = area[kTiModeByte];
  if (IsCodec3Track(mode_byte)) {
    std::vector<uint8_t> value;
    if (LookupCodecAttribute(&value) != S_OK || value.size() < kCodecValueMinSize) {
      return KV_E_NOT_VALID_FILE;
    }
    info->m_Mode = 8;
    info->m_Joint = static_cast<BYTE>((value[kCodecValueJointByte] >> 2) & 3);
    info->m_Codec = 3;
  } else {
    info->m_Joint = GetBits(mode_byte, kJointBits);
    info->m_Mode = GetBits(mode_byte, kModeBits);
    info->m_DataKind = GetBits(mode_byte, kDataKindBits);
    info->m_Skip = GetBits(mode_byte, kSkipBits);
    info->m_Emphasis = GetBits(mode_byte, kEmphasisBits);
    info->m_Codec = 1;
  }
  mode_ = info->m_Mode;
  codec_ = info->m_Codec;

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
  return S_OK;
}

HRESULT CKorvelAudioFile::PutTrackInf(_KVA_TRACKINF* pData) {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (pData == nullptr) return E_POINTER;

  uint8_t area[kTrackInfSize] = {};
  std::memcpy(area + kTiContentsKey, pData->m_ContentsKey, kKeySize);
  std::memcpy(area + kTiMac, pData->m_MAC, kKeySize);
  if (pData->m_Mode > 7) {
    area[kTiModeByte] = kCodec3ModeByte;
    codec_ = 3;  // the mode stays: codec 3 sizes come from the codec's own mode
  } else {
    uint8_t mode_byte = 0;
    mode_byte = SetBits(mode_byte, kJointBits, FlagBit(pData->m_Joint));
    mode_byte = SetBits(mode_byte, kModeBits, pData->m_Mode);
    mode_byte = SetBits(mode_byte, kDataKindBits, FlagBit(pData->m_DataKind));
    mode_byte = SetBits(mode_byte, kSkipBits, FlagBit(pData->m_Skip));
    mode_byte = SetBits(mode_byte, kEmphasisBits, FlagBit(pData->m_Emphasis));
    area[kTiModeByte] = mode_byte;
    mode_ = pData->m_Mode;
    codec_ = 1;
  }
  uint8_t security = 0;
  security = SetBits(security, kPlayRestrictionBits, FlagBit(pData->m_PlayRestriction));
  security = SetBits(security, kNotPlayableBits, FlagBit(pData->m_NotPlayable));
  security = SetBits(security, kSecurityVersionBits, pData->m_SecurityVersion);
  area[kTiSecurityByte] = security;
  Put16(area + kTiSqn, pData->m_Sqn);
  std::memcpy(area + kTiRvid, pData->m_RVID, kRvidSize);
  Put32(area + kTiConNum, pData->m_ConNum);
  Put32(area + kTiDateBegin, pData->m_DateBegin);
  Put32(area + kTiDateEnd, pData->m_DateEnd);
  area[kTiMaxPlayCount] = pData->m_MaxPlayCount;
  area[kTiPlayCount] = pData->m_PlayCount;
  // Each two-bit value is kept to its own bits, so that no value spills into its neighbour.
  uint8_t copy_control = 0;
  copy_control = SetBits(copy_control, kScmsBits, pData->m_SCMS);
  copy_control = SetBits(copy_control, kHcmsBits, pData->m_HCMS);
  copy_control = SetBits(copy_control, kRvLevelBits, pData->m_RVLevel);
  area[kTiCopyControlByte] = copy_control;
  area[kTiCopyCount] = pData->m_CopyCount;
  return WriteAt(file(), kTrackInfOffset, area, kTrackInfSize);
}

HRESULT CKorvelAudioFile::InitPartInf(_KVA_PARTINF* pData) {
  if (pData == nullptr) return E_POINTER;
  std::memset(pData, 0, sizeof *pData);
  return S_OK;
}

HRESULT CKorvelAudioFile::GetPartInf(LONG i, _KVA_PARTINF** ppData) {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (ppData == nullptr) return E_POINTER;
  if (!PartIndexFits(i)) return E_INVALIDARG;
  auto* part = static_cast<_KVA_PARTINF*>(CoTaskMemAlloc(sizeof(_KVA_PARTINF)));
  *ppData = part;
  if (part == nullptr) return E_OUTOFMEMORY;
  InitPartInf(part);

  uint8_t record[kPartRecordSize];
  const HRESULT hr =
      ReadAt(file(), static_cast<uint32_t>(PartRecordOffset(i)), record, kPartRecordSize);
  if (FAILED(hr)) return hr;
  part->m_ClusterCount = Get16(record + kPrClusterCount);
  part->m_StartSU = record[kPrStartSu];
  part->m_EndSU = record[kPrEndSu];
  std::memcpy(part->m_PartKey, record + kPrPartKey, kKeySize);
  part->m_ExtStartSU = Get16(record + kPrExtStartSu);
  part->m_ExtEndSU = Get16(record + kPrExtEndSu);
  part->m_ConNum0 = Get32(record + kPrConNum0);
  return S_OK;
}

HRESULT CKorvelAudioFile::PutPartInf(LONG i, _KVA_PARTINF* pData) {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (pData == nullptr) return E_POINTER;
  if (!PartIndexFits(i)) return E_INVALIDARG;
  uint8_t record[kPartRecordSize] = {};
  Put16(record + kPrClusterCount, pData->m_ClusterCount);
  record[kPrStartSu] = pData->m_StartSU;
  record[kPrEndSu] = pData->m_EndSU;
  std::memcpy(record + kPrPartKey, pData->m_PartKey, kKeySize);
  Put16(record + kPrExtStartSu, pData->m_ExtStartSU);
  Put16(record + kPrExtEndSu, pData->m_ExtEndSU);
  Put32(record + kPrConNum0, pData->m_ConNum0);
  return WriteAt(file(), static_cast<uint32_t>(PartRecordOffset(i)), record, kPartRecordSize);
}

HRESULT CKorvelAudioFile::InitSoundHeader(_KVA_SOUNDHEADER* pData) {
  if (pData == nullptr) return E_POINTER;
  std::memset(pData, 0, sizeof *pData);
  return S_OK;
}

// Reads before it allocates: a failed read hands out no record.
HRESULT CKorvelAudioFile::GetSoundHeader(LONG i, _KVA_SOUNDHEADER** ppData) {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (ppData == nullptr) return E_POINTER;
  if (!BlockIndexFits(i)) return E_INVALIDARG;
  uint8_t header[kBlockHeaderSize];
  const HRESULT hr =
      ReadAt(file(), static_cast<uint32_t>(BlockOffset(i)), header, kBlockHeaderSize);
  if (FAILED(hr)) return hr;
  auto* sound = static_cast<_KVA_SOUNDHEADER*>(CoTaskMemAlloc(sizeof(_KVA_SOUNDHEADER)));
  *ppData = sound;
  if (sound == nullptr) return E_OUTOFMEMORY;
  InitSoundHeader(sound);
  sound->m_MakerCode = Get16(header + kBhMakerCode);
  sound->m_ConNum0 = Get32(header + kBhConNum0);
  sound->m_BlockSerial = Get32(header + kBhSerial);
  std::memcpy(sound->m_BlockSeed, header + kBhSeed, kKeySize);
  std::memcpy(sound->m_InitVector, header + kBhInitVector, kKeySize);
  return S_OK;
}

HRESULT CKorvelAudioFile::PutSoundHeader(LONG i, _KVA_SOUNDHEADER* pData) {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (pData == nullptr) return E_POINTER;
  if (!BlockIndexFits(i)) return E_INVALIDARG;
  BlockFields fields;
  fields.codec = codec_;
  fields.maker_code = pData->m_MakerCode;
  fields.con_num0 = pData->m_ConNum0;
  fields.serial = static_cast<uint32_t>(i) + 1;  // the record's serial is not used
  fields.seed = pData->m_BlockSeed;
  fields.init_vector = pData->m_InitVector;
  uint8_t header[kBlockHeaderSize];
  uint8_t trailer[kBlockTrailerSize];
  EncodeBlockHeader(fields, header);
  EncodeBlockTrailer(fields, trailer);
  const uint32_t at = static_cast<uint32_t>(BlockOffset(i));
  const HRESULT hr = WriteAt(file(), at, header, kBlockHeaderSize);
  if (FAILED(hr)) return hr;
  return WriteAt(file(), at + kBlockTrailerOffset, trailer, kBlockTrailerSize);
}

}  // namespace korvel
