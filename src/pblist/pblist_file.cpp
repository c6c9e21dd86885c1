// CKorvelAudioPbList: opening, creating and closing the list, its header and properties, the
// read-only track queries, the attribute list and the revision stamp.
#include <algorithm>
#include <cstring>

#include "attributes/list_region.h"
#include "audiofile/audio_file_names.h"
#include "common/byte_codec.h"
#include "common/cx_lock.h"
#include "common/memory.h"
#include "common/positioned_io.h"
#include "common/property_engine.h"
#include "common/text_fields.h"
#include "pblist/korvel_audio_pb_list.h"
#include "pblist/pblist_layout.h"
#include "pblist/pblist_records.h"

namespace korvel {

using namespace pblist_layout;

namespace {

constexpr PropertyRow kListProperties[] = {
    WordProperty(0x2B, kMakerCodeOffset),
    DwordProperty(0x2C, kRevisionOffset),
    WordProperty(0x2D, kCharCode1Offset),
    WordProperty(0x2E, kCharCode2Offset),
    WordProperty(0x2F, kInfSizeOffset),
    WordProperty(0x30, kTrackCountOffset),
    WordProperty(0x31, kVersionOffset),
    TextProperty(0x32, kName1Offset, kName1Size),
    TextProperty(0x33, kName2Offset, kName2Size),
    RawProperty(0x34, kContentsKeyOffset, kKeySize),
    RawProperty(0x35, kMacOffset, kKeySize),
    DwordProperty(0x36, kExtraValueOffset),
    kPropertyTableEnd,
};

}  // namespace

// ---- The list's bytes -----------------------------------------------------------------------

bool CKorvelAudioPbList::ListReachable() const {
  return InMemory() && !file_only_ ? image_attached_ : slot_.is_open();
}

HRESULT CKorvelAudioPbList::ReadList(uint32_t offset, void* data, uint32_t size) {
  if (InMemory() && !file_only_) {
    if (!image_attached_) return KV_E_NO_FILE_OPEN;
    if (offset > kListSize || size > kListSize - offset) return E_INVALIDARG;
    std::memcpy(data, image_->data() + offset, size);
    return S_OK;
  }
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  return ReadAt(file(), offset, data, size);
}

HRESULT CKorvelAudioPbList::WriteList(uint32_t offset, const void* data, uint32_t size) {
  if (InMemory() && !file_only_) {
    if (!image_attached_) return KV_E_NO_FILE_OPEN;
    if (offset > kListSize || size > kListSize - offset) return E_INVALIDARG;
    std::memcpy(image_->data() + offset, data, size);
    return S_OK;
  }
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  return WriteAt(file(), offset, data, size);
}

void CKorvelAudioPbList::StampRevision() {
  revision_ += 1;
  uint8_t stamp[kStampSize];
  pblist_records::EncodeStamp(maker_code_.load(), revision_, stamp);
  // In memory mode the stamp goes to the image, also after an operation on the file.
  const bool was_file_only = file_only_;
  file_only_ = false;
  if (SUCCEEDED(WriteList(kMakerCodeOffset, stamp, kStampSize))) {
    WriteList(kTrailerMakerCodeOffset, stamp, kStampSize);
  }
  file_only_ = was_file_only;
}

void CKorvelAudioPbList::SetDirectoryFrom(const std::string& path) {
  const size_t last = path.rfind(kPathSeparator);
  directory_ = last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// ---- Open, create, close --------------------------------------------------------------------

HRESULT CKorvelAudioPbList::Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) try {
  CXLock hold(&lock_);
  // An object in memory mode attaches the image it holds again, whatever the name.
  if (InMemory()) return AttachImage(strFileName, dwDesiredAccess);
  if (slot_.is_open()) Close();  // with everything Close does; its result does not matter
  std::string path;
  HRESULT hr = PathFromBstr(strFileName, &path);
  if (FAILED(hr)) return hr;
  hr = slot_.Open(strFileName, dwDesiredAccess, dwShareMode, FileIntent::kOpenExisting);
  if (FAILED(hr)) {
    // The slot's mapping leaves the platform's error in place: a missing file in an existing
    // directory is a list that lives only as a memory image.
    if (hr == KV_E_OPEN_FAILED && platform::GetLastError() == platform::kErrorFileNotFound) {
      return SUCCEEDED(AttachImage(strFileName, dwDesiredAccess)) ? S_OK : E_INVALIDARG;
    }
    return hr;
  }
  SetDirectoryFrom(path);
  access_ = dwDesiredAccess;
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) try {
  CXLock hold(&lock_);
  std::string path;
  HRESULT hr = PathFromBstr(strFileName, &path);
  if (FAILED(hr)) return hr;
  // In memory mode the image stays; the slot lets go of a file it holds.
  if (!InMemory() && slot_.is_open()) Close();
  hr = slot_.Open(strFileName, dwDesiredAccess, dwShareMode, FileIntent::kCreate);
  if (FAILED(hr)) return hr;
  SetDirectoryFrom(path);
  static const uint8_t kZeroImage[kListSize] = {};
  hr = WriteAt(file(), 0, kZeroImage, kListSize);
  if (FAILED(hr)) return hr;  // the file stays open
  revision_ = 0;
  access_ = dwDesiredAccess;
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::Close() try {
  CXLock hold(&lock_);
  if (InMemory()) {
    // Detached: the image stays held for the next Open. The attribute list is not saved.
    const bool had_something = image_attached_ || slot_.is_open();
    image_attached_ = false;
    const HRESULT closed = slot_.Close();
    if (FAILED(closed)) return closed;
    return had_something ? S_OK : S_FALSE;
  }
  if (!slot_.is_open()) return S_FALSE;
  // A list that could not be saved is the result of Close (the file is closed all the same),
  // so that the caller learns that its attribute changes did not reach the card.
  HRESULT saved = S_OK;
  if (attributes_) {
    // A failed move would put the region anywhere: then nothing is saved.
    if ((access_ & GENERIC_WRITE) != 0) {
      saved = MoveTo(file(), kAttributeRegionOffset);
      if (SUCCEEDED(saved)) saved = attributes_->Save(slot_.handle_value(), kAttributeRegionLast);
      attributes_->Unload();
    }
    attributes_.Reset();  // the next GetAttributeList loads afresh
  }
  platform::FlushFileBuffers(file());
  const HRESULT closed = slot_.Close();
  if (FAILED(closed)) return closed;
  return FAILED(saved) ? saved : S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::Flush() {
  CXLock hold(&lock_);
  if (!InMemory() && slot_.is_open()) platform::FlushFileBuffers(file());
  return S_OK;
}

// ---- Properties -----------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::GetProperty(USHORT PropId, USHORT, USHORT* pType, BYTE* pData,
                                        USHORT* pcbLength) try {
  CXLock hold(&lock_);
  return ReadProperty(file(), kListProperties, PropId, pType, pData, pcbLength);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::PutProperty(USHORT PropId, USHORT, USHORT, BYTE* pData,
                                        USHORT cbLength) try {
  CXLock hold(&lock_);
  // Stamp first: a write of the maker code or the revision then differs from the trailer.
  StampRevision();
  return WriteProperty(file(), kListProperties, PropId, pData, cbLength);
} catch (...) {
  return CaughtResult();
}

// ---- Header ---------------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::InitHeader(_KVA_PBLISTHEADER* pData) {
  if (pData == nullptr) return E_POINTER;
  std::memset(pData, 0, sizeof *pData);
  return S_OK;
}

HRESULT CKorvelAudioPbList::GetHeader(_KVA_PBLISTHEADER** ppData) try {
  CXLock hold(&lock_);
  if (!ListReachable()) return KV_E_NO_FILE_OPEN;
  if (ppData == nullptr) return E_POINTER;
  HRESULT hr = NewRecord(ppData);
  if (FAILED(hr)) return hr;
  uint8_t image[kHeaderSize];
  hr = ReadList(0, image, kHeaderSize);
  if (FAILED(hr)) return hr;  // the zeroed record stays with the caller
  return pblist_records::DecodeHeader(image, *ppData);
} catch (...) {
  return CaughtResult();
}

// Always on the file, also in memory mode.
HRESULT CKorvelAudioPbList::PutHeader(_KVA_PBLISTHEADER* pData) try {
  CXLock hold(&lock_);
  FileOnly on_file(this);
  return WriteHeader(pData, kFileId);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::WriteHeader(const _KVA_PBLISTHEADER* pData, uint32_t file_id) {
  if (!ListReachable()) return KV_E_NO_FILE_OPEN;
  if (pData == nullptr) return E_POINTER;

  // What is stored: a field whose character code is zero counts as all zero.
  uint8_t image[kHeaderSize] = {};
  HRESULT hr = ReadStoredNames(
      pblist_records::kHeaderNames,
      [this](uint32_t offset, void* data, uint32_t size) { return ReadList(offset, data, size); },
      image);
  if (FAILED(hr)) return hr;
  pblist_records::EncodeHeader(*pData, file_id, image);
  hr = WriteList(0, image, kHeaderSize);
  if (FAILED(hr)) return hr;
  uint8_t trailer[kTrailerSize];
  pblist_records::EncodeTrailer(file_id, pData->m_MakerCode, pData->m_Revision, trailer);
  hr = WriteList(kTrailerOffset, trailer, kTrailerSize);
  if (FAILED(hr)) return hr;
  StampRevision();
  return S_OK;
}

// ---- Track queries --------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::GetTrackCount(USHORT* pCount) {
  CXLock hold(&lock_);
  if (pCount == nullptr) return E_POINTER;
  uint16_t count = 0;
  const HRESULT hr = ReadStoredCount(&count);
  if (FAILED(hr)) return hr;
  *pCount = count;
  return S_OK;
}

HRESULT CKorvelAudioPbList::GetTrackFileNumber(USHORT Track, USHORT* pFileNumber) {
  CXLock hold(&lock_);
  if (pFileNumber == nullptr) return E_POINTER;
  uint16_t number = 0;
  const HRESULT hr = ReadEntry(Track, &number);
  if (FAILED(hr)) return hr;
  *pFileNumber = number;
  return S_OK;
}

HRESULT CKorvelAudioPbList::GetTrackFileName(USHORT Track, BSTR* ppstrFileName) try {
  if (ppstrFileName == nullptr) return E_INVALIDARG;
  USHORT number = 0;
  const HRESULT hr = GetTrackFileNumber(Track, &number);  // E_INVALIDARG outside 1 to the count
  if (FAILED(hr)) return hr;
  *ppstrFileName = ToBstr(AudioFilePath(number));
  return *ppstrFileName == nullptr ? E_OUTOFMEMORY : S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::FindTrack(BSTR strFileName, USHORT* pTrack) try {
  CXLock hold(&lock_);
  if (strFileName == nullptr) return E_INVALIDARG;
  if (pTrack == nullptr) return E_POINTER;

  // The number is read from the base name (no directory, no extension) after its first three
  // characters: hex digits only; anything else there gives 0xFFFF, nothing gives 0.
  const std::string path = ToMultiByte(strFileName);
  const size_t slash = path.rfind(kPathSeparator);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  const size_t at = std::min<size_t>(kAudioFileNumberAt, base.size());
  uint32_t wanted = 0;
  if (!ParseHexDigits(base.data() + at, base.size() - at, &wanted)) wanted = 0xFFFF;
  wanted &= 0xFFFFu;

  std::vector<uint16_t> entries;
  const HRESULT hr = ReadEntries(&entries);
  if (FAILED(hr)) return hr;
  const auto found = std::find(entries.begin(), entries.end(), wanted);
  if (found == entries.end()) return S_FALSE;
  *pTrack = static_cast<USHORT>(found - entries.begin() + 1);
  return S_OK;
} catch (...) {
  return CaughtResult();
}

// ---- Attribute list -------------------------------------------------------------------------

// Always on the file, also in memory mode.
HRESULT CKorvelAudioPbList::GetAttributeList(const GUID* riid, void** ppList) {
  CXLock hold(&lock_);
  FileOnly on_file(this);
  if (riid == nullptr || ppList == nullptr) return E_POINTER;
  *ppList = nullptr;
  if (!attributes_) {
    ComPtr<IKorvelAttributeList> list;
    HRESULT hr = CreateInstance(CLSID_KorvelAttributeList, list);
    if (FAILED(hr)) return hr;
    uint8_t inf_size[2];
    hr = ReadList(kInfSizeOffset, inf_size, sizeof inf_size);
    if (FAILED(hr)) return hr;
    // The bound lies (m_InfSize + 100) × 16 bytes from the file's start, never beyond the
    // region: a full region must not take the trailer for a record.
    const uint32_t bound = std::min<uint32_t>(
        (Get16(inf_size) + kAttributeLoadSlack) * kAttributeLoadUnit, kAttributeRegionLast + 1);
    attributes_ = list;  // held with what it loaded, also when the load fails
    hr = LoadListFromRegion(list.get(), file(), kAttributeRegionOffset, bound, 0);
    if (FAILED(hr)) return hr;
  }
  return attributes_->QueryInterface(*riid, ppList);
}

// ---- Handle ---------------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::get_Handle(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = slot_.handle_value();
  return S_OK;
}

HRESULT CKorvelAudioPbList::put_Handle(LONG) { return E_NOTIMPL; }

}  // namespace korvel
