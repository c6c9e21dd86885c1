/*
 * Reads and writes the single 816-byte record of a name file through one open slot. Opening or
 * creating first closes whatever file was held, and the header calls then use the new handle until
 * it is closed. A header travels as a whole image: reading decodes all 816 bytes into a newly
 * allocated record, while writing starts from the stored names, encodes the new fields over them
 * and puts everything back. The calls here that touch the file run under one object lock, and
 * exceptions become result codes before they can reach a COM caller.
 */
#include "namefile/korvel_name_file.h"

#include <cstring>

#include "common/byte_codec.h"
#include "common/cx_lock.h"
#include "common/memory.h"
#include "common/out_param.h"
#include "common/positioned_io.h"
#include "common/property_engine.h"
#include "namefile/name_file_records.h"

namespace korvel {

using namespace name_file;

namespace {

constexpr PropertyRow kNameFileProperties[] = {
    WordProperty(1, kMakerCodeOffset),
    DwordProperty(2, kUpdateDateOffset),
    WordProperty(3, kCharCode1Offset),
    TextProperty(4, kName1Offset, kName1Size),
    WordProperty(5, kCharCode2Offset),
    TextProperty(6, kName2Offset, kName2Size),  // multi-byte, whatever m_CharCode2 says
    kPropertyTableEnd,
};

}  // namespace

CKorvelNameFile::CKorvelNameFile(IUnknown* outer) : FileObject(outer, kNameFileProperties) {}

void* CKorvelNameFile::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IKorvelNameFile)) return static_cast<IKorvelNameFile*>(this);
  return nullptr;
}

// The callers already hold lock_ and Close takes it again, so the lock must be recursive.
HRESULT CKorvelNameFile::OpenSlot(BSTR name, ULONG access, ULONG share, FileIntent intent) {
  Close();
  return slot_.Open(name, access, share, intent);
}

HRESULT CKorvelNameFile::Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) try {
  CXLock hold(&lock_);
  return OpenSlot(strFileName, dwDesiredAccess, dwShareMode, FileIntent::kOpenExisting);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelNameFile::Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) try {
  CXLock hold(&lock_);
  const HRESULT hr = OpenSlot(strFileName, dwDesiredAccess, dwShareMode, FileIntent::kCreate);
  if (FAILED(hr)) return hr;
  // A new file is 816 zero bytes: the magic is missing until PutHeader writes it, and both
  // character codes are 0, so both names count as absent.
  return WriteAt(slot_.handle(), 0, empty_image_, kFileSize, KV_E_WRITE);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelNameFile::Close() try {
  CXLock hold(&lock_);
  if (!slot_.is_open()) return S_FALSE;
  platform::FlushFileBuffers(slot_.handle());
  return slot_.Close();
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelNameFile::GetHeader(_KVN_FILEHEADER** ppData) try {
  CXLock hold(&lock_);
  // Cleared ahead of the open check, so the caller gets null back when no file is open.
  if (ppData != nullptr) *ppData = nullptr;
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (ppData == nullptr) return E_POINTER;
  HRESULT hr = NewRecord(ppData);
  if (FAILED(hr)) return hr;
  uint8_t image[kFileSize];
  hr = ReadAt(slot_.handle(), 0, image, kFileSize);
  if (FAILED(hr)) return hr;
  return name_file_records::DecodeHeader(image, *ppData);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelNameFile::InitHeader(_KVN_FILEHEADER* pData) {
  if (pData == nullptr) return E_POINTER;
  // Names the record already holds are overwritten, not freed.
  std::memset(static_cast<void*>(pData), 0, sizeof *pData);
  return S_OK;
}

HRESULT CKorvelNameFile::PutHeader(_KVN_FILEHEADER* pData) try {
  CXLock hold(&lock_);
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (pData == nullptr) return E_POINTER;
  int32_t day = 0;
  // Settled before any file access, so a date that does not fit leaves the file as it was.
  if (!name_file_records::DayNumberOf(pData->m_UpdateDate, &day)) return E_INVALIDARG;
  // What is stored: a name whose character code is 0 is absent and not read.
  uint8_t image[kFileSize] = {};
  HRESULT hr = ReadStoredNames(
      name_file_records::kHeaderNames,
      [this](uint32_t offset, void* data, uint32_t size) {
        return ReadAt(slot_.handle(), offset, data, size);
      },
      image);
  if (FAILED(hr)) return hr;
  name_file_records::EncodeHeader(*pData, day, image);
  return WriteAt(slot_.handle(), 0, image, kFileSize);
} catch (...) {
  return CaughtResult();
}

HRESULT CreateKorvelNameFile(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKorvelNameFile>(outer, riid, ppv);
}

}  // namespace korvel
