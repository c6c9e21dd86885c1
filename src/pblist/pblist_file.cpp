// CKorvelAudioPbList: opening, creating and closing the list, its properties, the header and its
// names, the maker code, the attribute list and the revision stamp.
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

constexpr uint32_t kMultiByteCharCode = 0;  // the names that are always multi-byte text

}  // namespace

// ---- Revision stamp, directory -------------------------------------------------------------

void CKorvelAudioPbList::StampRevision() {
  revision_ += 1;
  uint8_t stamp[kStampSize];
  pblist_records::EncodeStamp(maker_code_.load(), revision_, stamp);
  // In memory mode the stamp goes to the image, also after an operation on the file.
  ListStore& list = store();
  if (SUCCEEDED(list.Write(kMakerCodeOffset, stamp, kStampSize))) {
    list.Write(kTrailerMakerCodeOffset, stamp, kStampSize);
  }
}

void CKorvelAudioPbList::SetDirectoryFrom(const std::string& path) {
  const size_t last = path.rfind(kPathSeparator);
  directory_ = last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// ---- Open, create, close --------------------------------------------------------------------

HRESULT CKorvelAudioPbList::Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) try {
  CXLock hold(&lock_);
  // An object in memory mode attaches the image it holds again, whatever the name.
  if (image_store_.held()) return AttachImage(strFileName, dwDesiredAccess);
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
  if (!image_store_.held() && slot_.is_open()) Close();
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
  if (image_store_.held()) {
    // Detached: the image stays held for the next Open. The attribute list is not saved.
    const bool had_something = image_store_.reachable() || slot_.is_open();
    image_store_.Detach();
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
  if (!image_store_.held() && slot_.is_open()) platform::FlushFileBuffers(file());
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
  ListStore& list = store();
  if (!list.reachable()) return KV_E_NO_FILE_OPEN;
  if (ppData == nullptr) return E_POINTER;
  HRESULT hr = NewRecord(ppData);
  if (FAILED(hr)) return hr;
  uint8_t image[kHeaderSize];
  hr = list.Read(0, image, kHeaderSize);
  if (FAILED(hr)) return hr;  // the zeroed record stays with the caller
  return pblist_records::DecodeHeader(image, *ppData);
} catch (...) {
  return CaughtResult();
}

// Always on the file, also in memory mode.
HRESULT CKorvelAudioPbList::PutHeader(_KVA_PBLISTHEADER* pData) try {
  CXLock hold(&lock_);
  return WriteHeader(file_store_, pData, kFileId);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::WriteHeader(ListStore& list, const _KVA_PBLISTHEADER* pData,
                                        uint32_t file_id) {
  if (!list.reachable()) return KV_E_NO_FILE_OPEN;
  if (pData == nullptr) return E_POINTER;

  // What is stored: a field whose character code is zero counts as all zero.
  uint8_t image[kHeaderSize] = {};
  HRESULT hr = ReadStoredNames(
      pblist_records::kHeaderNames,
      [&list](uint32_t offset, void* data, uint32_t size) { return list.Read(offset, data, size); },
      image);
  if (FAILED(hr)) return hr;
  pblist_records::EncodeHeader(*pData, file_id, image);
  hr = list.Write(0, image, kHeaderSize);
  if (FAILED(hr)) return hr;
  uint8_t trailer[kTrailerSize];
  pblist_records::EncodeTrailer(file_id, pData->m_MakerCode, pData->m_Revision, trailer);
  hr = list.Write(kTrailerOffset, trailer, kTrailerSize);
  if (FAILED(hr)) return hr;
  StampRevision();
  return S_OK;
}

// On the image in memory mode, else on the file.
HRESULT CKorvelAudioPbList::PutHeaderEx(_KVA_PBLISTHEADER* pData, LONG dwFileId) try {
  CXLock hold(&lock_);
  return WriteHeader(store(), pData, static_cast<uint32_t>(dwFileId));
} catch (...) {
  return CaughtResult();
}

// ---- Maker code -----------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::PutMakerCode(USHORT MakerCode) {
  maker_code_ = MakerCode;  // reaches the list with the next stamp
  return S_OK;
}

// ---- Names ----------------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::GetName1(BSTR* pstrName) try {
  CXLock hold(&lock_);
  if (pstrName == nullptr) return E_POINTER;
  *pstrName = nullptr;
  uint8_t field[kName1Size];
  const HRESULT hr = store().Read(kName1Offset, field, kName1Size);
  if (FAILED(hr)) return hr;
  return DecodeTextField(field, kName1Size, kMultiByteCharCode, kName1Size, pstrName);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::GetName2(BSTR* pstrName) try {
  CXLock hold(&lock_);
  if (pstrName == nullptr) return E_POINTER;
  *pstrName = nullptr;
  ListStore& list = store();
  uint8_t code[2];
  HRESULT hr = list.Read(kCharCode2Offset, code, sizeof code);
  if (FAILED(hr)) return hr;
  uint8_t field[kName2Size];
  hr = list.Read(kName2Offset, field, kName2Size);
  if (FAILED(hr)) return hr;
  return DecodeTextField(field, kName2Size, Get16(code), kName2MaxUnits, pstrName);
} catch (...) {
  return CaughtResult();
}

// Neither name writer changes a character code or stamps the revision.
HRESULT CKorvelAudioPbList::PutName1(BSTR* pstrName) try {
  CXLock hold(&lock_);
  uint8_t field[kName1Size];
  EncodeTextField(pstrName != nullptr ? *pstrName : nullptr, kMultiByteCharCode, kPutName1MaxBytes,
                  0, field, kName1Size);
  return store().Write(kName1Offset, field, kName1Size);
} catch (...) {
  return CaughtResult();
}

// Always multi-byte text, whatever character code 2 says.
HRESULT CKorvelAudioPbList::PutName2(BSTR* pstrName) try {
  CXLock hold(&lock_);
  uint8_t field[kName2Size];
  EncodeTextField(pstrName != nullptr ? *pstrName : nullptr, kMultiByteCharCode, kName2MaxBytes, 0,
                  field, kName2Size);
  return store().Write(kName2Offset, field, kName2Size);
} catch (...) {
  return CaughtResult();
}

// ---- Attribute list -------------------------------------------------------------------------

// Always on the file, also in memory mode.
HRESULT CKorvelAudioPbList::GetAttributeList(const GUID* riid, void** ppList) {
  CXLock hold(&lock_);
  if (riid == nullptr || ppList == nullptr) return E_POINTER;
  *ppList = nullptr;
  if (!attributes_) {
    ComPtr<IKorvelAttributeList> list;
    HRESULT hr = CreateInstance(CLSID_KorvelAttributeList, list);
    if (FAILED(hr)) return hr;
    uint8_t inf_size[2];
    hr = file_store_.Read(kInfSizeOffset, inf_size, sizeof inf_size);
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
