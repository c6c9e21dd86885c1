#include "namefile/korvel_name_file.h"

#include <cstring>

#include "common/byte_codec.h"
#include "common/cx_lock.h"
#include "common/positioned_io.h"
#include "common/property_engine.h"
#include "common/text_fields.h"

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

// The whole days of a date value, truncated toward zero. False for NaN and for dates whose
// day number does not fit the file's signed 32-bit field.
bool DayNumberOf(DATE date, int32_t* day) {
  if (!(date > -2147483649.0 && date < 2147483648.0)) return false;
  *day = static_cast<int32_t>(date);
  return true;
}

bool IsGiven(const OLECHAR* name) { return name != nullptr && name[0] != 0; }

}  // namespace

void* CKorvelNameFile::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IKorvelNameFile)) return static_cast<IKorvelNameFile*>(this);
  return nullptr;
}

HRESULT CKorvelNameFile::OpenSlot(BSTR name, ULONG access, ULONG share, FileIntent intent) {
  Close();
  return file_.Open(name, access, share, intent);
}

HRESULT CKorvelNameFile::Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) {
  CXLock lock(&lock_);
  return OpenSlot(strFileName, dwDesiredAccess, dwShareMode, FileIntent::kOpenExisting);
}

HRESULT CKorvelNameFile::Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) {
  CXLock lock(&lock_);
  const HRESULT hr = OpenSlot(strFileName, dwDesiredAccess, dwShareMode, FileIntent::kCreate);
  if (FAILED(hr)) return hr;
  return WriteAt(file_.handle(), 0, empty_image_, kFileSize, KV_E_WRITE);
}

HRESULT CKorvelNameFile::Close() {
  CXLock lock(&lock_);
  if (!file_.is_open()) return S_FALSE;
  platform::FlushFileBuffers(file_.handle());
  return file_.Close();
}

HRESULT CKorvelNameFile::Flush() {
  CXLock lock(&lock_);
  platform::FlushFileBuffers(file_.handle());  // the answer does not matter to the caller
  return S_OK;
}

HRESULT CKorvelNameFile::GetProperty(USHORT PropId, USHORT, USHORT* pType, BYTE* pData,
                                     USHORT* pcbLength) {
  CXLock lock(&lock_);
  return ReadProperty(file_.handle(), kNameFileProperties, PropId, pType, pData, pcbLength);
}

HRESULT CKorvelNameFile::PutProperty(USHORT PropId, USHORT, USHORT, BYTE* pData, USHORT cbLength) {
  CXLock lock(&lock_);
  return WriteProperty(file_.handle(), kNameFileProperties, PropId, pData, cbLength);
}

HRESULT CKorvelNameFile::GetHeader(_KVN_FILEHEADER** ppData) {
  CXLock lock(&lock_);
  if (ppData != nullptr) *ppData = nullptr;
  if (!file_.is_open()) return KV_E_NO_FILE_OPEN;
  if (ppData == nullptr) return E_POINTER;
  auto* header = static_cast<_KVN_FILEHEADER*>(CoTaskMemAlloc(sizeof(_KVN_FILEHEADER)));
  if (header == nullptr) return E_OUTOFMEMORY;
  *ppData = header;
  InitHeader(header);

  uint8_t image[kFileSize];
  HRESULT hr = ReadAt(file_.handle(), 0, image, kFileSize);
  if (FAILED(hr)) return hr;

  header->m_MakerCode = Get16(image + kMakerCodeOffset);
  header->m_UpdateDate = static_cast<DATE>(static_cast<int32_t>(Get32(image + kUpdateDateOffset)));
  header->m_CharCode1 = Get16(image + kCharCode1Offset);
  // Name 1 is multi-byte text whatever its character code says.
  hr = DecodeTextField(image + kName1Offset, kName1Size, 0, 0, &header->m_Name1);
  if (FAILED(hr)) return hr;
  header->m_CharCode2 = Get16(image + kCharCode2Offset);
  return DecodeTextField(image + kName2Offset, kName2Size, header->m_CharCode2, kName2MaxUnits,
                         &header->m_Name2);
}

HRESULT CKorvelNameFile::InitHeader(_KVN_FILEHEADER* pData) {
  if (pData == nullptr) return E_POINTER;
  std::memset(static_cast<void*>(pData), 0, sizeof *pData);
  return S_OK;
}

HRESULT CKorvelNameFile::ReadStoredName(size_t code_offset, size_t name_offset, size_t name_size,
                                        uint8_t* image) {
  HRESULT hr =
      ReadAt(file_.handle(), static_cast<DWORD>(code_offset), image + code_offset, kCharCodeSize);
  if (SUCCEEDED(hr) && Get16(image + code_offset) != 0) {
    hr = ReadAt(file_.handle(), static_cast<DWORD>(name_offset), image + name_offset,
                static_cast<DWORD>(name_size));
  }
  return hr == KV_E_READ ? KV_E_WRITE : hr;
}

HRESULT CKorvelNameFile::PutHeader(_KVN_FILEHEADER* pData) {
  CXLock lock(&lock_);
  if (!file_.is_open()) return KV_E_NO_FILE_OPEN;
  if (pData == nullptr) return E_POINTER;
  int32_t day = 0;
  if (!DayNumberOf(pData->m_UpdateDate, &day)) return E_INVALIDARG;

  // What is stored: a name whose character code is 0 is absent and not read.
  uint8_t stored[kFileSize] = {};
  HRESULT hr = ReadStoredName(kCharCode1Offset, kName1Offset, kName1Size, stored);
  if (FAILED(hr)) return hr;
  hr = ReadStoredName(kCharCode2Offset, kName2Offset, kName2Size, stored);
  if (FAILED(hr)) return hr;

  uint8_t image[kFileSize] = {};
  std::memcpy(image + kMagicOffset, kMagic, sizeof kMagic);
  Put16(image + kMakerCodeOffset, pData->m_MakerCode);
  Put32(image + kUpdateDateOffset, static_cast<uint32_t>(day));

  // A name the record leaves empty keeps the stored one, unless the record gives neither.
  const bool given1 = IsGiven(pData->m_Name1);
  const bool given2 = IsGiven(pData->m_Name2);
  if (given1) {
    Put16(image + kCharCode1Offset, pData->m_CharCode1);
    EncodeTextField(pData->m_Name1, 0, kName1MaxBytes, 0, image + kName1Offset, kName1Size);
  } else if (given2) {
    std::memcpy(image + kCharCode1Offset, stored + kCharCode1Offset, kCharCodeSize);
    std::memcpy(image + kName1Offset, stored + kName1Offset, kName1Size);
  }
  if (given2) {
    Put16(image + kCharCode2Offset, pData->m_CharCode2);
    EncodeTextField(pData->m_Name2, pData->m_CharCode2, kName2MaxBytes, kName2MaxUnits,
                    image + kName2Offset, kName2Size);
  } else if (given1) {
    std::memcpy(image + kCharCode2Offset, stored + kCharCode2Offset, kCharCodeSize);
    std::memcpy(image + kName2Offset, stored + kName2Offset, kName2Size);
  }
  return WriteAt(file_.handle(), 0, image, kFileSize);
}

HRESULT CKorvelNameFile::get_Handle(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = file_.handle_value();
  return S_OK;
}

HRESULT CKorvelNameFile::put_Handle(LONG) { return E_NOTIMPL; }

HRESULT CreateKorvelNameFile(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKorvelNameFile>(outer, riid, ppv);
}

}  // namespace korvel
