// The album file: opening, creating and closing, the header and its properties, and reading
// a track's list.
#include "album/korvel_album_file.h"

#include <cstring>

#include "album/kval_factory.h"
#include "common/byte_codec.h"
#include "common/cx_lock.h"
#include "common/positioned_io.h"
#include "common/property_engine.h"
#include "korvel/comptr.h"
#include "shell/class_creators.h"

namespace korvel {

using namespace album_layout;  // NOLINT: the layout constants read best unqualified here

namespace {

constexpr PropertyRow kAlbumFileProperties[] = {
    WordProperty(1, kTrackCountOffset),
    WordProperty(2, kMakerCodeOffset),
    DwordProperty(3, kUpdateDateOffset),
    DwordProperty(4, kDataOriginOffset),
    RawProperty(5, kRvidOffset, kRvidSize),
    DwordProperty(6, kAlbumNumOffset),
    kPropertyTableEnd,
};

constexpr uint8_t kZeroSkeleton[kSkeletonSize] = {};

}  // namespace

CKorvelAlbumFile::~CKorvelAlbumFile() {
  if (file_.is_open()) platform::FlushFileBuffers(file_.handle());
}

void* CKorvelAlbumFile::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IKorvelAlbumFile) || IsEqualIID(riid, IID_IKorvelAlbumFile2)) {
    return static_cast<IKorvelAlbumFile2*>(this);
  }
  return nullptr;
}

HRESULT CKorvelAlbumFile::ReleaseCompactionGuard() {
  if (compacting_ || !compaction_guard_.is_open()) return S_OK;
  return compaction_guard_.Close();
}

HRESULT CKorvelAlbumFile::OpenSlot(BSTR name, ULONG access, ULONG share, FileIntent intent) {
  Close();  // its result does not matter; the slot lets go of a handle it still holds
  return file_.Open(name, access, share, intent);
}

HRESULT CKorvelAlbumFile::Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) {
  CXLock hold(&lock_);
  HRESULT hr = OpenSlot(strFileName, dwDesiredAccess, dwShareMode, FileIntent::kOpenExisting);
  if (FAILED(hr)) return hr;
  BYTE origin[4];
  hr = ReadAt(file_.handle(), kDataOriginOffset, origin, sizeof origin, KV_E_READ);
  if (FAILED(hr)) return hr;
  data_origin_ = Get32(origin);
  return S_OK;
}

HRESULT CKorvelAlbumFile::Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) {
  CXLock hold(&lock_);
  HRESULT hr = OpenSlot(strFileName, dwDesiredAccess, dwShareMode, FileIntent::kCreate);
  if (FAILED(hr)) return hr;
  hr = WriteAt(file_.handle(), 0, kZeroSkeleton, sizeof kZeroSkeleton, KV_E_WRITE);
  if (FAILED(hr) && SUCCEEDED(file_.Close())) {
    platform::DeleteFile(file_.path().c_str());  // no partial album stays behind
  }
  return hr;
}

HRESULT CKorvelAlbumFile::Close() {
  CXLock hold(&lock_);
  if (FAILED(ReleaseCompactionGuard())) return KV_E_CLOSE_FAILED;
  if (!file_.is_open()) return S_FALSE;
  const HRESULT hr = Flush();
  if (FAILED(hr)) return hr;
  return file_.Close();
}

HRESULT CKorvelAlbumFile::Flush() {
  CXLock hold(&lock_);
  if (file_.is_open()) platform::FlushFileBuffers(file_.handle());  // the answer is not used
  return S_OK;
}

HRESULT CKorvelAlbumFile::GetProperty(USHORT PropId, USHORT, USHORT* pType, BYTE* pData,
                                      USHORT* pcbLength) {
  CXLock hold(&lock_);
  return ReadProperty(file_.handle(), kAlbumFileProperties, PropId, pType, pData, pcbLength);
}

HRESULT CKorvelAlbumFile::PutProperty(USHORT PropId, USHORT, USHORT, BYTE* pData, USHORT cbLength) {
  CXLock hold(&lock_);
  return WriteProperty(file_.handle(), kAlbumFileProperties, PropId, pData, cbLength);
}

HRESULT CKorvelAlbumFile::GetHeader(_KVAL_FILEHEADER** ppData) {
  CXLock hold(&lock_);
  if (!file_.is_open()) return KV_E_NO_FILE_OPEN;
  if (ppData == nullptr) return E_POINTER;
  auto* header = static_cast<_KVAL_FILEHEADER*>(CoTaskMemAlloc(sizeof(_KVAL_FILEHEADER)));
  *ppData = header;
  if (header == nullptr) return E_OUTOFMEMORY;
  InitHeader(header);

  BYTE bytes[kHeaderSize];
  const HRESULT hr = ReadAt(file_.handle(), 0, bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  header->m_TrackCount = Get16(bytes + kTrackCountOffset);
  header->m_MakerCode = Get16(bytes + kMakerCodeOffset);
  header->m_UpdateDate = Get32(bytes + kUpdateDateOffset);
  header->m_Offset = Get32(bytes + kDataOriginOffset);
  std::memcpy(header->m_RVID, bytes + kRvidOffset, kRvidSize);
  header->m_AlbumNum = Get32(bytes + kAlbumNumOffset);
  return S_OK;
}

HRESULT CKorvelAlbumFile::InitHeader(_KVAL_FILEHEADER* pData) {
  if (pData == nullptr) return E_POINTER;
  std::memset(static_cast<void*>(pData), 0, sizeof *pData);
  return S_OK;
}

HRESULT CKorvelAlbumFile::PutHeader(_KVAL_FILEHEADER* pData) {
  CXLock hold(&lock_);
  if (!file_.is_open()) return KV_E_NO_FILE_OPEN;
  if (pData == nullptr) return E_POINTER;
  BYTE bytes[kHeaderSize];
  std::memcpy(bytes + kMagicOffset, kMagic, sizeof kMagic);
  Put16(bytes + kTrackCountOffset, pData->m_TrackCount);
  Put16(bytes + kMakerCodeOffset, pData->m_MakerCode);
  Put32(bytes + kUpdateDateOffset, pData->m_UpdateDate);
  Put32(bytes + kDataOriginOffset, pData->m_Offset);
  std::memcpy(bytes + kRvidOffset, pData->m_RVID, kRvidSize);
  Put32(bytes + kAlbumNumOffset, pData->m_AlbumNum);
  return WriteAt(file_.handle(), 0, bytes, sizeof bytes);
}

HRESULT CKorvelAlbumFile::GetTrack(USHORT Track, const GUID* riid, void** ppTrack) {
  if (ppTrack == nullptr || riid == nullptr) return E_POINTER;
  *ppTrack = nullptr;
  CXLock hold(&lock_);
  if (!file_.is_open()) return KV_E_NO_FILE_OPEN;
  // Entries behind track 400 would lie beyond the directory.
  if (Track > kMaxTracks) return E_INVALIDARG;
  const FileHandle file = file_.handle();
  BYTE bytes[kEntrySize];
  HRESULT hr = ReadAt(file, EntryOffset(Track), bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  const DirectoryEntry entry{Get16(bytes), Get16(bytes + 2)};
  if (entry.released()) return KV_E_NOT_A_TRACK;
  const uint64_t start = data_origin_ + uint64_t{kUnitSize} * entry.start;
  const uint64_t end = start + uint64_t{kUnitSize} * entry.length();
  if (end >= platform::kInvalidPosition) return KV_E_SEEK;  // no position the file can reach

  ComPtr<IKorvelAttributeList> list;
  hr = CreateKorvelAttributeList(nullptr, IID_IKorvelAttributeList, list.out());
  if (FAILED(hr)) return hr;
  // The album list holds plain attributes; track lists may hold a timed structure.
  ComPtr<IKorvelAttributeFactory> factory;
  hr = Track == 0
           ? CreateKorvelAttributeFactory(nullptr, IID_IKorvelAttributeFactory, factory.out())
           : CKVALFactory::CreateForDepth(0, &factory);
  if (SUCCEEDED(hr)) hr = list->SetAttributeFactory(factory.get());
  if (SUCCEEDED(hr)) hr = MoveTo(file, static_cast<DWORD>(start));
  if (SUCCEEDED(hr)) {
    hr = list->Load(file_.handle_value(), static_cast<ULONG>(end), 0);
  }
  if (FAILED(hr)) return hr;
  return list->QueryInterface(*riid, ppTrack);
}

HRESULT CKorvelAlbumFile::get_Handle(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = file_.handle_value();
  return S_OK;
}

HRESULT CKorvelAlbumFile::put_Handle(LONG) { return E_NOTIMPL; }

HRESULT CKorvelAlbumFile::GetTrackCount(USHORT* pCount) {
  if (pCount == nullptr) return E_POINTER;
  CXLock hold(&lock_);
  if (!file_.is_open()) return KV_E_NO_FILE_OPEN;
  BYTE bytes[2];
  const HRESULT hr = ReadAt(file_.handle(), kTrackCountOffset, bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  *pCount = Get16(bytes);
  return S_OK;
}

HRESULT CreateKorvelAlbumFile(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKorvelAlbumFile>(outer, riid, ppv);
}

}  // namespace korvel
