// CKorvelAudioFile: the attribute list of the track (as an object and as raw bytes), its
// write-back at Close, the codec parameters kept as an attribute, and the object's mode and
// codec.
#include <algorithm>
#include <cstring>

#include "attributes/list_region.h"
#include "audiofile/audio_file_io.h"
#include "audiofile/audio_layout.h"
#include "audiofile/korvel_audio_file.h"
#include "common/byte_codec.h"
#include "common/memory.h"
#include "common/out_param.h"
#include "common/positioned_io.h"

namespace korvel {

using namespace audio_layout;

namespace {

constexpr int32_t kRate32k = 32000;
constexpr int32_t kRate44k = 44100;
constexpr int32_t kRate48k = 48000;

int32_t SamplingRate(uint16_t codec_word) {
  switch (codec_word >> kCodecRateShift) {
    case 0:
      return kRate32k;
    case 2:
      return kRate48k;
    default:
      return kRate44k;
  }
}

}  // namespace

HRESULT CKorvelAudioFile::ReadPartCount(uint32_t* part_count) {
  uint8_t count[2];
  const HRESULT hr = ReadAt(file(), kPartCountOffset, count, sizeof count, KV_E_READ);
  if (FAILED(hr)) return hr;
  *part_count = Get16(count);
  // A file being written has the records of its parts up to the current one, whatever its
  // header says yet: the region never lies over them.
  if (new_file_) {
    *part_count = std::max(*part_count, static_cast<uint32_t>(stream_.part) + 1);
  }
  return S_OK;
}

HRESULT CKorvelAudioFile::GetAttributeList(const GUID* riid, void** ppList) {
  const HRESULT ready = BeginInterfaceOut(riid, ppList);
  if (FAILED(ready)) return ready;
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (!attribute_list_) {
    ComPtr<IKorvelAttributeList2> list;
    HRESULT hr = CreateInstance(CLSID_KorvelAttributeList, list);
    if (FAILED(hr)) return hr;
    uint32_t part_count = 0;
    hr = ReadPartCount(&part_count);
    if (FAILED(hr)) return hr;
    const uint64_t at = PartRecordOffset(part_count);
    if (at < kAttributeRegionEnd) {
      // The region ends at the header trailer, which is never read as a record.
      hr = LoadListFromRegion(list.get(), file(), static_cast<DWORD>(at), kAttributeRegionEnd,
                              kAttributeRegionTerminator);
      // A list that did not load whole is not kept: written back at Close it would drop the
      // records it missed.
      if (FAILED(hr)) return hr;
    }
    attribute_list_ = list;
  }
  return attribute_list_->QueryInterface(*riid, ppList);
}

HRESULT CKorvelAudioFile::WriteAttributeListBack() {
  ComPtr<IKorvelAttributeList2> list(std::move(attribute_list_));
  HRESULT result = S_OK;
  if ((access_ & GENERIC_WRITE) != 0) {
    uint32_t part_count = 0;
    result = ReadPartCount(&part_count);
    LONG size = 0;
    ScopedTaskMem<BYTE> data;
    if (SUCCEEDED(result)) result = list->GetListData(&size, &data);
    if (SUCCEEDED(result)) {
      const uint64_t at = PartRecordOffset(part_count);
      // A list that does not fit leaves the region and its length as they were: writing a
      // zero region instead would lose every attribute the file had.
      if (size < 0 || at + static_cast<uint64_t>(size) > kWrittenBackListEnd) {
        result = E_FAIL;
      } else {
        result = WriteAttributeRegion(file(), static_cast<uint32_t>(at), data.get(),
                                      static_cast<uint32_t>(size));
        uint8_t inf_size[2];
        Put16(inf_size, InfSizeFor(size));
        if (SUCCEEDED(result)) {
          result = WriteAt(file(), kInfSizeOffset, inf_size, sizeof inf_size, KV_E_WRITE);
        }
      }
    }
  }
  list->Unload();
  return result;
}

HRESULT CKorvelAudioFile::PutListIntoHeader(uint32_t* begin, uint32_t* end) {
  // The part count as ReadPartCount gives it for a file being written.
  const uint32_t part_count = std::max<uint32_t>(Get16(header_.bytes + kPartCountOffset),
                                                 static_cast<uint32_t>(stream_.part) + 1);
  LONG size = 0;
  ScopedTaskMem<BYTE> data;
  const HRESULT hr = attribute_list_->GetListData(&size, &data);
  if (FAILED(hr)) return hr;
  const uint64_t at = PartRecordOffset(part_count);
  // As WriteAttributeListBack: a list that does not fit leaves the region as it was.
  if (size < 0 || at + static_cast<uint64_t>(size) > kWrittenBackListEnd) return E_FAIL;
  uint8_t* const region = header_.bytes + at;
  if (size > 0) std::memcpy(region, data.get(), static_cast<size_t>(size));
  std::memset(region + size, 0, kAttributeRegionEnd - at - static_cast<uint64_t>(size));
  Put16(header_.bytes + kInfSizeOffset, InfSizeFor(size));
  *begin = std::min(*begin, kInfSizeOffset);
  *end = std::max(*end, kAttributeRegionEnd);
  return S_OK;
}

// The region as the file holds it, cut at the header trailer (a length that reaches further
// would hand out the trailer and data blocks as attributes).
HRESULT CKorvelAudioFile::GetAttributeListData(BYTE** ppData, LONG* pcbLength) {
  if (ppData == nullptr || pcbLength == nullptr) return E_POINTER;
  *ppData = nullptr;
  *pcbLength = 0;
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  uint8_t inf_size[2];
  HRESULT hr = ReadAt(file(), kInfSizeOffset, inf_size, sizeof inf_size, KV_E_READ);
  if (FAILED(hr)) return hr;
  uint32_t part_count = 0;
  hr = ReadPartCount(&part_count);
  if (FAILED(hr)) return hr;
  const uint64_t at = PartRecordOffset(part_count);
  if (at > kAttributeRegionEnd) return KV_E_NOT_VALID_FILE;
  const uint32_t length = std::min<uint32_t>(uint32_t{Get16(inf_size)} * kInfSizeUnit,
                                             kAttributeRegionEnd - static_cast<uint32_t>(at));
  auto* buffer = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (buffer == nullptr) return E_OUTOFMEMORY;
  ScopedTaskMem<BYTE> holder(buffer);
  if (length > 0) {
    if (FAILED(MoveTo(file(), static_cast<DWORD>(at)))) return KV_E_READ;
    // The region lies inside the header region, which a track always has whole: fewer bytes
    // mean a damaged file, and the rest of the buffer would be handed out unread.
    hr = ReadHere(file(), buffer, length);
    if (FAILED(hr)) return hr;
  }
  *pcbLength = static_cast<LONG>(length);
  *ppData = holder.Release();
  return S_OK;
}

// The data must end at or before the header trailer; the rest of the region is cleared, so
// that the region read back holds exactly these records.
HRESULT CKorvelAudioFile::PutAttributeListData(BYTE* pData, LONG cbLength) {
  if (pData == nullptr && cbLength > 0) return E_POINTER;
  if (cbLength < 0) return E_INVALIDARG;
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  uint32_t part_count = 0;
  HRESULT hr = ReadPartCount(&part_count);
  if (FAILED(hr)) return hr;
  const uint64_t at = PartRecordOffset(part_count);
  if (at + static_cast<uint64_t>(cbLength) > kAttributeRegionEnd) return E_INVALIDARG;
  uint8_t inf_size[2];
  Put16(inf_size, InfSizeFor(cbLength));
  hr = WriteAt(file(), kInfSizeOffset, inf_size, sizeof inf_size, KV_E_WRITE);
  if (FAILED(hr)) return hr;
  hr = WriteAttributeRegion(file(), static_cast<uint32_t>(at), pData,
                            static_cast<uint32_t>(cbLength));
  return hr == E_FAIL ? E_INVALIDARG : hr;
}

HRESULT CKorvelAudioFile::LookupCodecAttribute(std::vector<uint8_t>* value) {
  value->clear();
  ComPtr<IKorvelAttributeList> list;
  HRESULT hr = GetAttributeList(IidPtr(list), list.out());
  if (FAILED(hr)) return hr;
  ComPtr<IKorvelAttribute> attribute;
  hr = list->GetItemById(kCodecAttributeId, IidPtr(attribute), attribute.out());
  if (FAILED(hr) || hr == S_FALSE || !attribute) return FAILED(hr) ? hr : S_FALSE;
  ScopedTaskMem<BYTE> bytes;
  LONG length = 0;
  hr = attribute->GetValue(&bytes, &length);
  if (FAILED(hr)) return hr;
  if (length < static_cast<LONG>(kCodecValueMinSize)) return S_FALSE;
  if (!ReserveThroughSeam(value, static_cast<size_t>(length))) return E_OUTOFMEMORY;
  value->assign(bytes.get(), bytes.get() + length);
  return S_OK;
}

HRESULT CKorvelAudioFile::PutMode(LONG Mode) {
  mode_ = Mode;
  return S_OK;
}

HRESULT CKorvelAudioFile::PutCodec(LONG Codec) {
  codec_ = Codec;
  return S_OK;
}

HRESULT CKorvelAudioFile::GetCodecInfo(LONG* pSoundUnitSize, LONG* pSamplingRate) try {
  if (pSoundUnitSize == nullptr || pSamplingRate == nullptr) return E_POINTER;
  std::vector<uint8_t> value;
  const HRESULT hr = LookupCodecAttribute(&value);
  if (hr != S_OK) return hr;
  const uint16_t word = Get16(value.data() + kCodecWordOffset);
  *pSoundUnitSize = (word & kCodecUnitSizeMask) * 8 + 8;
  *pSamplingRate = SamplingRate(word);
  return S_OK;
} catch (...) {
  return CaughtResult();
}

}  // namespace korvel
