// CKorvelAudioFile: the track information, the part records and the block headers.
#include <cstring>

#include "audiofile/audio_layout.h"
#include "audiofile/audio_records.h"
#include "audiofile/korvel_audio_file.h"
#include "common/byte_codec.h"
#include "common/memory.h"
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

}  // namespace

// The byte 0x02 is what a codec 3 track stores. A codec 1 track of mode 0 with only the skip
// flag stores the same byte; its data blocks carry the codec 1 tag, which tells the two apart.
HRESULT CKorvelAudioFile::IsCodec3Track(uint8_t mode_byte, bool* codec3) {
  *codec3 = false;
  if (mode_byte != kCodec3ModeByte) return S_OK;
  uint8_t tag[kTagSize];
  const HRESULT hr = ReadFirstBlockTag(tag);
  if (FAILED(hr)) return hr;
  *codec3 = std::memcmp(tag, kCodec1BlockTag, kTagSize) != 0;
  return S_OK;
}

HRESULT CKorvelAudioFile::InitTrackInf(_KVA_TRACKINF* pData) { return ZeroRecord(pData); }

HRESULT CKorvelAudioFile::GetTrackInf(_KVA_TRACKINF** ppData) try {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (ppData == nullptr) return E_POINTER;
  HRESULT hr = NewRecord(ppData);
  if (FAILED(hr)) return hr;
  _KVA_TRACKINF* const info = *ppData;
  uint8_t area[kTrackInfSize];
  hr = ReadAt(file(), kTrackInfOffset, area, kTrackInfSize);
  if (FAILED(hr)) return hr;
  bool codec3 = false;
  hr = IsCodec3Track(area[kTiModeByte], &codec3);
  if (FAILED(hr)) return hr;
  audio_records::DecodeTrackInf(area, info);
  if (codec3) {
    std::vector<uint8_t> value;
    if (LookupCodecAttribute(&value) != S_OK || value.size() < kCodecValueMinSize) {
      return KV_E_NOT_VALID_FILE;
    }
    audio_records::SetCodec3Fields(value.data(), info);
  }
  mode_ = info->m_Mode;
  codec_ = info->m_Codec;
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioFile::PutTrackInf(_KVA_TRACKINF* pData) {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (pData == nullptr) return E_POINTER;
  uint8_t area[kTrackInfSize];
  audio_records::EncodeTrackInf(*pData, area);
  if (pData->m_Mode > 7) {
    codec_ = 3;  // the mode stays: codec 3 sizes come from the codec's own mode
  } else {
    mode_ = pData->m_Mode;
    codec_ = 1;
  }
  return WriteKeepingHeader(kTrackInfOffset, area, kTrackInfSize);
}

HRESULT CKorvelAudioFile::InitPartInf(_KVA_PARTINF* pData) { return ZeroRecord(pData); }

HRESULT CKorvelAudioFile::GetPartInf(LONG i, _KVA_PARTINF** ppData) {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (ppData == nullptr) return E_POINTER;
  if (!PartIndexFits(i)) return E_INVALIDARG;
  HRESULT hr = NewRecord(ppData);
  if (FAILED(hr)) return hr;
  uint8_t record[kPartRecordSize];
  hr = ReadAt(file(), static_cast<uint32_t>(PartRecordOffset(i)), record, kPartRecordSize);
  if (FAILED(hr)) return hr;
  audio_records::DecodePart(record, *ppData);
  return S_OK;
}

HRESULT CKorvelAudioFile::PutPartInf(LONG i, _KVA_PARTINF* pData) {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (pData == nullptr) return E_POINTER;
  if (!PartIndexFits(i)) return E_INVALIDARG;
  uint8_t record[kPartRecordSize];
  audio_records::EncodePart(*pData, record);
  return WriteKeepingHeader(static_cast<uint32_t>(PartRecordOffset(i)), record, kPartRecordSize);
}

HRESULT CKorvelAudioFile::InitSoundHeader(_KVA_SOUNDHEADER* pData) { return ZeroRecord(pData); }

// Reads before it allocates: a failed read hands out no record.
HRESULT CKorvelAudioFile::GetSoundHeader(LONG i, _KVA_SOUNDHEADER** ppData) {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (ppData == nullptr) return E_POINTER;
  if (!BlockIndexFits(i)) return E_INVALIDARG;
  uint8_t header[kBlockHeaderSize];
  HRESULT hr = ReadAt(file(), static_cast<uint32_t>(BlockOffset(i)), header, kBlockHeaderSize);
  if (FAILED(hr)) return hr;
  hr = NewRecord(ppData);
  if (FAILED(hr)) return hr;
  audio_records::DecodeSoundHeader(header, *ppData);
  return S_OK;
}

HRESULT CKorvelAudioFile::PutSoundHeader(LONG i, _KVA_SOUNDHEADER* pData) {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (pData == nullptr) return E_POINTER;
  if (!BlockIndexFits(i)) return E_INVALIDARG;
  audio_records::BlockFields fields;
  fields.codec = codec_;
  fields.maker_code = pData->m_MakerCode;
  fields.con_num0 = pData->m_ConNum0;
  fields.serial = static_cast<uint32_t>(i) + 1;  // the record's serial is not used
  fields.seed = pData->m_BlockSeed;
  fields.init_vector = pData->m_InitVector;
  uint8_t header[kBlockHeaderSize];
  uint8_t trailer[kBlockTrailerSize];
  audio_records::EncodeBlockHeader(fields, header);
  audio_records::EncodeBlockTrailer(fields, trailer);
  const uint32_t at = static_cast<uint32_t>(BlockOffset(i));
  const HRESULT hr = WriteAt(file(), at, header, kBlockHeaderSize);
  if (FAILED(hr)) return hr;
  return WriteAt(file(), at + kBlockTrailerOffset, trailer, kBlockTrailerSize);
}

}  // namespace korvel
