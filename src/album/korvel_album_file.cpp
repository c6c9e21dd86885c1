// The album file: opening, creating and closing, the header and its properties, and reading
// a track's list.
#include "album/korvel_album_file.h"

#include <cstring>

#include "album/album_records.h"
#include "album/kval_factory.h"
#include "attributes/list_region.h"
#include "common/byte_codec.h"
#include "common/cx_lock.h"
#include "common/memory.h"
#include "common/out_param.h"
#include "common/positioned_io.h"
#include "common/property_engine.h"
#include "korvel/comptr.h"
#include "shell/class_creators.h"

namespace korvel {

using namespace album_layout;

namespace {

// Each row ties a property number to the header field at that offset, the same bytes that
// GetHeader and PutHeader use. The end row has to stay last.
constexpr PropertyRow kAlbumFileProperties[] = {
    WordProperty(1, kTrackCountOffset),
    WordProperty(2, kMakerCodeOffset),
    DwordProperty(3, kUpdateDateOffset),
    DwordProperty(4, kDataOriginOffset),
    RawProperty(5, kRvidOffset, kRvidSize),
    DwordProperty(6, kAlbumNumOffset),
    kPropertyTableEnd,
};

// 1664 bytes are 44 of header and reserved space, 401 entries of 4 bytes (1604) and 16 reserved
// bytes.
constexpr uint8_t kZeroSkeleton[kSkeletonSize] = {};

}  // namespace

CKorvelAlbumFile::CKorvelAlbumFile(IUnknown* outer) : FileObject(outer, kAlbumFileProperties) {}

// A failed flush cannot be reported from here; a caller who needs the result calls Close first.
CKorvelAlbumFile::~CKorvelAlbumFile() {
  if (slot_.is_open()) platform::FlushFileBuffers(slot_.handle());
}

// One pointer answers both IIDs, because the second interface extends the first.
void* CKorvelAlbumFile::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IKorvelAlbumFile) || IsEqualIID(riid, IID_IKorvelAlbumFile2)) {
    return static_cast<IKorvelAlbumFile2*>(this);
  }
  return nullptr;
}

// While CompactFile runs, the guard is in use and a Close made on the way must leave it alone.
// Otherwise a guard still open is left over from a failed close, and this tries again.
HRESULT CKorvelAlbumFile::ReleaseCompactionGuard() {
  if (compacting_ || !compaction_guard_.is_open()) return S_OK;
  return compaction_guard_.Close();
}

// Open and Create call this with the lock held and Close takes it again, so the lock must let the
// same thread enter twice.
HRESULT CKorvelAlbumFile::OpenSlot(BSTR name, ULONG access, ULONG share, FileIntent intent) {
  Close();  // its result does not matter; the slot lets go of a handle it still holds
  known_end_.valid = false;  // a new handle counts its writes from zero
  denies_write_sharing_ = (share & FILE_SHARE_WRITE) == 0;
  return slot_.Open(name, access, share, intent);
}

HRESULT CKorvelAlbumFile::Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) try {
  CXLock hold(&lock_);
  HRESULT hr = OpenSlot(strFileName, dwDesiredAccess, dwShareMode, FileIntent::kOpenExisting);
  if (FAILED(hr)) return hr;
  BYTE origin[4];
  hr = ReadAt(slot_.handle(), kDataOriginOffset, origin, sizeof origin, KV_E_READ);
  if (FAILED(hr)) return hr;
  // Kept for as long as the album is open, because the start of every region is counted from it.
  data_origin_ = Get32(origin);
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAlbumFile::Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) try {
  CXLock hold(&lock_);
  HRESULT hr = OpenSlot(strFileName, dwDesiredAccess, dwShareMode, FileIntent::kCreate);
  if (FAILED(hr)) return hr;
  // The zeros include the magic's place; PutHeader is what writes the magic.
  hr = WriteAt(slot_.handle(), 0, kZeroSkeleton, sizeof kZeroSkeleton, KV_E_WRITE);
  // The file is deleted only once its handle is closed, as an open handle can block the deletion.
  // The caller still gets the write's failure.
  if (FAILED(hr) && SUCCEEDED(slot_.Close())) {
    platform::DeleteFile(slot_.path().c_str());  // no partial album stays behind
  }
  return hr;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAlbumFile::Close() try {
  CXLock hold(&lock_);
  if (FAILED(ReleaseCompactionGuard())) return KV_E_CLOSE_FAILED;
  if (!slot_.is_open()) return S_FALSE;
  known_end_.valid = false;
  // A failed flush leaves the file open, so the caller can try Close again. The known end is
  // dropped before that, and the next append asks the file.
  const HRESULT hr = Flush();
  if (FAILED(hr)) return hr;
  return slot_.Close();
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAlbumFile::GetHeader(_KVAL_FILEHEADER** ppData) try {
  CXLock hold(&lock_);
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (ppData == nullptr) return E_POINTER;
  HRESULT hr = NewRecord(ppData);
  if (FAILED(hr)) return hr;
  BYTE bytes[kHeaderSize];
  hr = ReadAt(slot_.handle(), 0, bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  album_records::DecodeHeader(bytes, *ppData);
  return S_OK;
} catch (...) {
  return CaughtResult();
}

// Works on the caller's record alone, so it needs neither the lock nor an open file.
HRESULT CKorvelAlbumFile::InitHeader(_KVAL_FILEHEADER* pData) {
  if (pData == nullptr) return E_POINTER;
  std::memset(static_cast<void*>(pData), 0, sizeof *pData);
  return S_OK;
}

// Replaces all 36 header bytes, the track count included, and sets the magic. To change one field,
// start from GetHeader's record, or a zeroed count will hide the tracks.
HRESULT CKorvelAlbumFile::PutHeader(_KVAL_FILEHEADER* pData) try {
  CXLock hold(&lock_);
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (pData == nullptr) return E_POINTER;
  BYTE bytes[kHeaderSize];
  album_records::EncodeHeader(*pData, bytes);
  return WriteAt(slot_.handle(), 0, bytes, sizeof bytes);
} catch (...) {
  return CaughtResult();
}

// With origin 1664, an entry of start 4 and length 3 lies from 1680 up to 1692. The sums are 64
// bits wide, so a large origin is caught by the limit instead of wrapping.
HRESULT CKorvelAlbumFile::TrackBounds(DirectoryEntry entry, DWORD* start, ULONG* end) const {
  if (entry.released()) return KV_E_NOT_A_TRACK;
  const uint64_t first = data_origin_ + uint64_t{kUnitSize} * entry.start;
  const uint64_t last = first + uint64_t{kUnitSize} * entry.length();
  if (last >= platform::kInvalidPosition) return KV_E_SEEK;  // no position the file can reach
  *start = static_cast<DWORD>(first);
  *end = static_cast<ULONG>(last);
  return S_OK;
}

HRESULT CKorvelAlbumFile::NewTrackList(USHORT track, ComPtr<IKorvelAttributeList>& list) {
  HRESULT hr = CreateInstance(CLSID_KorvelAttributeList, list);
  if (FAILED(hr)) return hr;
  // The album list holds plain attributes; track lists may hold a timed structure.
  ComPtr<IKorvelAttributeFactory> factory;
  hr = track == 0 ? CreateInstance(CLSID_KorvelAttributeFactory, factory)
                  : CKVALFactory::CreateForDepth(0, &factory);
  // The factory has to be set before GetTrack loads the records, since it decides which attributes
  // the list can create.
  if (SUCCEEDED(hr)) hr = list->SetAttributeFactory(factory.get());
  return hr;
}

HRESULT CKorvelAlbumFile::GetTrack(USHORT Track, const GUID* riid, void** ppTrack) {
  if (ppTrack == nullptr || riid == nullptr) return E_POINTER;
  *ppTrack = nullptr;
  CXLock hold(&lock_);
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  // Entries behind track 400 would lie beyond the directory.
  if (Track > kMaxTracks) return E_INVALIDARG;
  // The track number was compared with the directory's size, not with the track count, so an entry
  // behind the last track is read as it stands; a released one gives KV_E_NOT_A_TRACK.
  const platform::FileHandle file = slot_.handle();
  BYTE bytes[kEntrySize];
  HRESULT hr = ReadAt(file, EntryOffset(Track), bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  DWORD start = 0;
  ULONG end = 0;
  hr = TrackBounds(album_records::DecodeEntry(bytes), &start, &end);
  ComPtr<IKorvelAttributeList> list;
  if (SUCCEEDED(hr)) hr = NewTrackList(Track, list);
  if (SUCCEEDED(hr)) hr = LoadListFromRegion(list.get(), file, start, end, 0);
  if (FAILED(hr)) return hr;
  // The caller's reference comes from this call; the local one ends on return, so a list without
  // the requested interface is freed.
  return list->QueryInterface(*riid, ppTrack);
}

// Reads the count from the file each time, so a change made by PutHeader or PutRawData shows at
// once.
HRESULT CKorvelAlbumFile::GetTrackCount(USHORT* pCount) {
  if (pCount == nullptr) return E_POINTER;
  CXLock hold(&lock_);
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  BYTE bytes[2];
  const HRESULT hr = ReadAt(slot_.handle(), kTrackCountOffset, bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  *pCount = Get16(bytes);
  return S_OK;
}

HRESULT CreateKorvelAlbumFile(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKorvelAlbumFile>(outer, riid, ppv);
}

}  // namespace korvel
