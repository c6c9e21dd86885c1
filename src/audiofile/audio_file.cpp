// CKorvelAudioFile: opening, creating and closing the file, and its file header.
#include <algorithm>
#include <cstring>

#include "audiofile/audio_layout.h"
#include "audiofile/audio_records.h"
#include "audiofile/korvel_audio_file.h"
#include "common/byte_codec.h"
#include "common/memory.h"
#include "common/positioned_io.h"
#include "common/text_fields.h"

namespace korvel {

using namespace audio_layout;

namespace {

bool TagIs(const uint8_t* bytes, const char* tag) { return std::memcmp(bytes, tag, kTagSize) == 0; }

}  // namespace

HRESULT CKorvelAudioFile::OpenSlot(const std::string& path, ULONG access, ULONG share,
                                   FileIntent intent) {
  const std::u16string wide =
      platform::MultiByteToWide(path.data(), path.size(), platform::CodePage::kThread);
  rewind_.stamp.valid = false;
  read_cache_.stamp.valid = false;
  header_.stamp.valid = false;
  read_ahead_ = true;
  denies_write_sharing_ = (share & FILE_SHARE_WRITE) == 0;
  const HRESULT hr = slot_.Open(wide.c_str(), access, share, intent);
  if (FAILED(hr)) new_file_ = false;
  return hr;
}

HRESULT CKorvelAudioFile::Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) try {
  if (slot_.is_open()) Close();  // its result does not matter here
  attribute_list_.Reset();       // belongs to the file that was open, if any
  std::string path;
  HRESULT hr = PathFromBstr(strFileName, &path);
  if (FAILED(hr)) return hr;
  file_name_ = path;
  hr = OpenSlot(path, dwDesiredAccess, dwShareMode, FileIntent::kOpenExisting);
  if (FAILED(hr)) return hr;

  // From here on the file stays open whatever the outcome; the caller closes it.
  uint8_t tag[kTagSize];
  if (FAILED(ReadAt(file(), kFileTagOffset, tag, kTagSize)) || !TagIs(tag, kFileTag)) {
    return KV_E_NOT_VALID_FILE;
  }
  uint8_t mode_byte = 0;
  hr = ReadAt(file(), kModeByteOffset, &mode_byte, 1);
  if (FAILED(hr)) return hr;
  uint8_t block_tag[kTagSize];
  hr = ReadFirstBlockTag(block_tag);
  if (FAILED(hr)) return hr;  // a tag that could not be read says nothing of the codec
  if (TagIs(block_tag, kCodec1BlockTag)) {
    mode_ = GetBits(mode_byte, kModeBits);
    codec_ = 1;
  } else {
    std::vector<uint8_t> value;
    if (LookupCodecAttribute(&value) != S_OK) return KV_E_NOT_VALID_FILE;
    codec_ = 3;
    mode_ = 8;  // what the track information gives a codec 3 track
  }
  hr = RewindStream();
  if (FAILED(hr)) return hr;
  access_ = dwDesiredAccess;
  new_file_ = false;
  stream_.restart = true;
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioFile::Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) try {
  return CreateWithIntent(strFileName, dwDesiredAccess, dwShareMode, FileIntent::kCreate);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioFile::CreateExclusive(BSTR strFileName, ULONG dwDesiredAccess,
                                          ULONG dwShareMode) try {
  const HRESULT hr =
      CreateWithIntent(strFileName, dwDesiredAccess, dwShareMode, FileIntent::kCreateNew);
  // Only the open can find the name taken: a failure after it leaves the file open.
  if (FAILED(hr) && !slot_.is_open() && platform::GetLastError() == platform::kErrorFileExists) {
    return S_FALSE;
  }
  return hr;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioFile::CreateWithIntent(BSTR name, ULONG access, ULONG share,
                                           FileIntent intent) {
  std::string path;
  HRESULT hr = PathFromBstr(name, &path);
  if (FAILED(hr)) return hr;
  file_name_ = path;
  if (slot_.is_open()) Close();
  attribute_list_.Reset();
  hr = AllocateWriteBuffer();
  if (FAILED(hr)) return hr;
  hr = OpenSlot(path, access, share, intent);
  if (FAILED(hr)) return hr;
  hr = InitialiseNewFile();
  if (FAILED(hr)) return hr;
  access_ = access;
  return S_OK;
}

HRESULT CKorvelAudioFile::AllocateWriteBuffer() {
  if (!buffer_.bytes) {
    // The blocks and, behind them, the header image, in one allocation.
    buffer_.bytes = NewZeroedBytes(kWriteBufferSize + kHeaderRegionSize);
    if (!buffer_.bytes) return E_OUTOFMEMORY;
    header_.bytes = buffer_.bytes.get() + kWriteBufferSize;
  }
  return S_OK;
}

HRESULT CKorvelAudioFile::InitialiseNewFile() {
  stream_ = AudioStream{};
  stream_.part_count = 1;
  stream_.block_count = 1;
  std::memset(buffer_.bytes.get(), 0, kWriteBufferSize + kHeaderRegionSize);
  buffer_.current = 0;
  buffer_.flushed = 0;
  // The whole header region at once, from the zeroed image, which from now on is kept while
  // the open denies write sharing.
  header_.stamp.valid = false;
  const HRESULT hr = WriteAt(file(), 0, header_.bytes, kHeaderRegionSize);
  if (FAILED(hr)) return hr;
  uint64_t writes = 0;
  if (denies_write_sharing_ && platform::GetFileWriteCount(file(), &writes)) {
    header_.stamp.Take(file(), writes);
  }
  new_file_ = true;
  stream_.restart = true;
  mode_ = 4;
  codec_ = 1;
  return S_OK;
}

HRESULT CKorvelAudioFile::WriteKeepingHeader(uint32_t at, const void* data, uint32_t size,
                                             HRESULT move_error) {
  const bool kept = HeaderKept();
  const HRESULT hr = WriteAt(file(), at, data, size, move_error);
  header_.stamp.valid = false;
  uint64_t writes = 0;
  if (kept && SUCCEEDED(hr) && platform::GetFileWriteCount(file(), &writes)) {
    if (at < kHeaderRegionSize) {
      std::memcpy(header_.bytes + at, data, std::min(size, kHeaderRegionSize - at));
    }
    header_.stamp.Take(file(), writes);
  }
  return hr;
}

bool CKorvelAudioFile::HeaderKept() {
  uint64_t writes = 0;
  return header_.stamp.valid && platform::GetFileWriteCount(file(), &writes) &&
         header_.stamp.Holds(file(), writes);
}

HRESULT CKorvelAudioFile::WriteStreamBack(HRESULT* list_result) {
  // The buffer through its current block.
  ZeroBlockSlack();
  const uint32_t size = (buffer_.current + 1) * kUnitSize;
  const uint64_t at = kFirstBlockOffset + uint64_t{kWriteBufferSize} * buffer_.flushed;
  if (at + size > platform::kInvalidPosition) return KV_E_WRITE;
  HRESULT hr = WriteKeepingHeader(static_cast<uint32_t>(at), buffer_.bytes.get(), size, KV_E_WRITE);
  if (FAILED(hr)) return KV_E_WRITE;

  // The part record: block count and unit bounds; its key and number stay as they are.
  const uint32_t record_at = static_cast<uint32_t>(PartRecordOffset(stream_.part));
  _KVA_PARTINF part{};
  part.m_ClusterCount = static_cast<USHORT>(stream_.block + 1);
  // The count of units decides here, not the end unit: a block of 255 units takes the 16-bit
  // fields although its end unit would fit a byte.
  audio_records::SetPartUnits({stream_.start_unit, stream_.unit - 1}, &part,
                              stream_.unit >= kExtendedUnitMark);
  uint8_t record[kPartRecordSize];
  audio_records::EncodePart(part, record);
  const uint8_t* const counts = record + kPrClusterCount;
  const uint8_t* const extended = record + kPrExtStartSu;
  constexpr uint32_t kCountsSize = kPrPartKey - kPrClusterCount;
  constexpr uint32_t kExtendedSize = kPrExtEndSu + 2 - kPrExtStartSu;
  uint8_t su_count[4];
  Put32(su_count, stream_.units_added);
  // With the attribute list written back, the region from the length word to the trailer
  // holds every field written here: they go into the image and the region in one write. Else
  // the fields lie apart and go one by one.
  const bool writes_list = attribute_list_ && (access_ & GENERIC_WRITE) != 0;
  if (writes_list && HeaderKept()) {
    std::memcpy(header_.bytes + record_at + kPrClusterCount, counts, kCountsSize);
    std::memcpy(header_.bytes + record_at + kPrExtStartSu, extended, kExtendedSize);
    std::memcpy(header_.bytes + kSuCountOffset, su_count, sizeof su_count);
    uint32_t begin = kSuCountOffset;
    uint32_t end = record_at + kPrExtStartSu + kExtendedSize;
    const HRESULT listed = PutListIntoHeader(&begin, &end);
    hr = WriteAt(file(), begin, header_.bytes + begin, end - begin, KV_E_WRITE);
    header_.stamp.valid = false;        // the image is ahead of the file until the write is done
    if (FAILED(hr)) return KV_E_WRITE;  // the list stays held for the next Close
    ComPtr<IKorvelAttributeList2> list(std::move(attribute_list_));
    list->Unload();
    *list_result = listed;
    return S_OK;
  }
  if (FAILED(WriteAt(file(), record_at + kPrClusterCount, counts, kCountsSize, KV_E_WRITE)) ||
      FAILED(WriteAt(file(), record_at + kPrExtStartSu, extended, kExtendedSize, KV_E_WRITE)) ||
      FAILED(WriteAt(file(), kSuCountOffset, su_count, sizeof su_count, KV_E_WRITE))) {
    return KV_E_WRITE;
  }
  return S_OK;
}

HRESULT CKorvelAudioFile::Close() try {
  if (!slot_.is_open()) return S_FALSE;
  HRESULT result = S_OK;
  if (new_file_) {
    const HRESULT hr = WriteStreamBack(&result);
    if (FAILED(hr)) return hr;  // still open; Close may be called again
  }
  if (attribute_list_) result = WriteAttributeListBack();
  Flush();
  const HRESULT hr = slot_.Close();
  if (FAILED(hr)) return hr;
  rewind_.stamp.valid = false;
  read_cache_.stamp.valid = false;
  header_.stamp.valid = false;
  access_ = 0;
  new_file_ = false;
  return result;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioFile::Flush() {
  platform::FlushFileBuffers(file());
  return S_OK;
}

HRESULT CKorvelAudioFile::InitHeader(_KVA_FILEHEADER* pData) {
  if (pData == nullptr) return E_POINTER;
  std::memset(pData, 0, sizeof *pData);
  return S_OK;
}

HRESULT CKorvelAudioFile::GetHeader(_KVA_FILEHEADER** ppData) try {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (ppData == nullptr) return E_POINTER;
  HRESULT hr = NewRecord(ppData);
  if (FAILED(hr)) return hr;
  uint8_t image[kFileHeaderSize];
  hr = ReadAt(file(), 0, image, kFileHeaderSize);
  if (FAILED(hr)) return hr;
  return audio_records::DecodeFileHeader(image, *ppData);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioFile::PutHeader(_KVA_FILEHEADER* pData) try {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (pData == nullptr) return E_POINTER;
  // What the file holds, for a name that is not given; a field not read counts as empty.
  uint8_t image[kFileHeaderSize] = {};
  HRESULT hr = ReadStoredNames(
      audio_records::kHeaderNames,
      [this](uint32_t offset, void* data, uint32_t size) {
        return ReadAt(file(), offset, data, size);
      },
      image);
  if (FAILED(hr)) return hr;
  audio_records::EncodeFileHeader(*pData, image);
  maker_code_ = pData->m_MakerCode;
  hr = WriteKeepingHeader(0, image, kFileHeaderSize);
  if (FAILED(hr)) return hr;
  return WriteHeaderTrailer(pData->m_MakerCode);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioFile::WriteHeaderTrailer(uint16_t maker_code) {
  uint8_t trailer[kHeaderTrailerSize] = {};
  if (mode_ == -1) {
    // The track's kind is unknown: keep the tag the file has.
    // A failed move answers E_FAIL, a failed read counts as a failed write.
    const HRESULT hr = ReadAt(file(), kHeaderTrailerOffset, trailer, kTagSize, E_FAIL);
    if (FAILED(hr)) return hr == KV_E_READ ? KV_E_WRITE : hr;
  } else {
    std::memcpy(trailer, codec_ == 3 ? kCodec3TrailerTag : kFileTag, kTagSize);
  }
  Put16(trailer + kHeaderTrailerMakerOffset, maker_code);
  return WriteKeepingHeader(kHeaderTrailerOffset, trailer, kHeaderTrailerSize, E_FAIL);
}

HRESULT CKorvelAudioFile::get_FileName(BSTR* pVal) try {
  if (pVal == nullptr) return E_POINTER;
  *pVal = ToBstr(file_name_);
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioFile::get_Handle(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = slot_.handle_value();
  return S_OK;
}

// The object only ever uses the handle it opened itself.
HRESULT CKorvelAudioFile::put_Handle(LONG) { return E_NOTIMPL; }

}  // namespace korvel
