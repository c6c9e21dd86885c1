// Editing an album: appending, replacing, inserting, deleting and moving track lists, and raw
// access to the file. A list is always appended at the end of the file; the directory is read
// whole, changed in memory and written back in one piece, and put back when that fails.
#include <algorithm>
#include <vector>

#include "album/korvel_album_file.h"
#include "common/cx_lock.h"
#include "common/memory.h"
#include "common/positioned_io.h"
#include "common/raw_access.h"
#include "korvel/comptr.h"

namespace korvel {

using namespace album_layout;

// SetEndOfFile cuts at the current position, so the move has to succeed first; after a failed move
// the cut could fall anywhere, and the file is left as it is.
void CKorvelAlbumFile::TruncateTo(uint32_t length) {
  const platform::FileHandle file = slot_.handle();
  if (SUCCEEDED(MoveTo(file, length))) platform::SetEndOfFile(file);
}

HRESULT CKorvelAlbumFile::AppendList(IUnknown* list, AppendedRegion* region) {
  if (list == nullptr) return E_POINTER;
  ComPtr<IKorvelAttributeList2> source;
  HRESULT hr = QueryTo(list, source);
  if (FAILED(hr)) return hr;
  // The records exactly as the list's Save writes them; the album header is not touched.
  ScopedTaskMem<BYTE> data;
  LONG data_size = 0;
  hr = source->GetListData(&data_size, &data);
  if (FAILED(hr)) return hr;
  // A size of zero or less counts as an empty list: it gets an entry of length 0 and no bytes are
  // written.
  const size_t size = data_size > 0 ? static_cast<size_t>(data_size) : 0;
  return AppendRecords(data.get(), size, region);
}

// Units are counted from the data origin, not from the start of the file. With origin 1664 and a
// file ending at 1670, the 6 bytes in use round up to offset 8, and the region starts at 1672.
HRESULT CKorvelAlbumFile::FirstRegionOffset(uint32_t end, uint64_t* offset) const {
  if (end < data_origin_ && data_origin_ - end > kMaxRegionStart) return KV_E_NOT_VALID_FILE;
  *offset = end < data_origin_
                ? 0
                : (uint64_t{end} - data_origin_ + kUnitSize - 1) / kUnitSize * kUnitSize;
  return S_OK;
}

HRESULT CKorvelAlbumFile::EntryForRegion(uint64_t offset, size_t size, DirectoryEntry* entry) {
  // 10 bytes pad to 12, a length of 3 units. The sum is taken in 64 bits so that rounding up
  // cannot wrap, and the limit of 32767 units keeps the released flag clear.
  const uint64_t padded = (uint64_t{size} + kUnitSize - 1) / kUnitSize * kUnitSize;
  if (padded > kMaxRegionLength) return E_INVALIDARG;
  // The offset comes from FirstRegionOffset as a multiple of 4, so the division below loses
  // nothing.
  if (offset > kMaxRegionStart) return KV_E_LIST_FULL;
  *entry = {static_cast<uint16_t>(offset / kUnitSize), static_cast<uint16_t>(padded / kUnitSize)};
  return S_OK;
}

HRESULT CKorvelAlbumFile::AppendRecords(const BYTE* records, size_t size, AppendedRegion* region) {
  const platform::FileHandle file = slot_.handle();
  const DWORD end = MoveToEnd(file);
  if (end == platform::kInvalidPosition) return KV_E_SEEK;
  // The first region of an album whose origin lies behind the skeleton starts at the origin;
  // a file whose length is not a whole number of units from the origin (raw writes can leave
  // one) gets zeros up to the next unit.
  uint64_t offset = 0;
  HRESULT hr = FirstRegionOffset(end, &offset);
  if (FAILED(hr)) return hr;
  hr = EntryForRegion(offset, size, &region->entry);
  if (FAILED(hr)) return hr;
  // Both ends are set before the early return for an empty region, so that CommitWithRegion finds
  // valid lengths: a rollback then cuts to the length the file already has.
  region->old_end = end;
  region->new_end = end;
  const uint64_t first = uint64_t{data_origin_} + offset;
  // The length word serves as a plain length here because EntryForRegion never sets the released
  // flag in it.
  const uint64_t last = first + uint64_t{kUnitSize} * region->entry.length_word;
  if (last == first) return S_OK;
  // File positions are 32 bits wide and this value reports a failed move, so a region has to end
  // below it.
  if (last >= platform::kInvalidPosition) return KV_E_LIST_FULL;
  region->new_end = static_cast<uint32_t>(last);
  if (first == end && last - first == size) {
    // Whole units right at the end: written from the records as they are.
    hr = WriteHere(file, records, static_cast<DWORD>(size));
  } else {
    // One buffer covers everything from the old end to the new one. With origin 1664, end 1670 and
    // 10 bytes of records, first is 1672 and last 1684: 14 bytes, made of 2 zeros, the records and
    // 2 zeros of padding.
    std::vector<BYTE> bytes;
    if (!ResizeThroughSeam(&bytes, static_cast<size_t>(last - end))) return E_OUTOFMEMORY;
    std::copy(records, records + size, bytes.begin() + static_cast<std::ptrdiff_t>(first - end));
    hr = WriteHere(file, bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  // A failed write may have lengthened the file already, so it is cut back to the old end.
  if (FAILED(hr)) TruncateTo(end);
  return hr;
}

HRESULT CKorvelAlbumFile::CommitWithRegion(AlbumDirectory* directory, const AppendedRegion& region,
                                           bool flush) {
  // The region is in the file by now but no entry names it; this write makes it part of the album.
  // If it fails, the region can be cut off without touching any list.
  const HRESULT hr = directory->Commit(slot_.handle());
  if (FAILED(hr)) {
    TruncateTo(region.old_end);
    return hr;
  }
  if (flush) Flush();
  // This has to follow the directory write, which goes through the same handle: a write count
  // taken earlier would be out of date at the next append.
  RememberEnd(region.new_end);
  return S_OK;
}

DWORD CKorvelAlbumFile::MoveToEnd(platform::FileHandle file) const {
  uint64_t writes = 0;
  // Any other write through the handle, such as PutRawData, changes the count and may have moved
  // the end; then, or when the count cannot be read, the file is asked.
  if (known_end_.valid && platform::GetFileWriteCount(file, &writes) &&
      writes == known_end_.writes) {
    return platform::SetFilePointer(file, known_end_.end, platform::MoveMethod::kBegin);
  }
  return platform::SetFilePointer(file, 0, platform::MoveMethod::kEnd);
}

void CKorvelAlbumFile::RememberEnd(uint32_t end) {
  uint64_t writes = 0;
  // In a file shorter than the skeleton, writing the directory could itself lengthen the file, so
  // such an end is not kept. MoveToEnd tests valid first, so the values stored below do no harm
  // when it is false.
  known_end_.valid = denies_write_sharing_ && end >= kSkeletonSize &&
                     platform::GetFileWriteCount(slot_.handle(), &writes);
  known_end_.writes = writes;
  known_end_.end = end;
}

// AddTrack, PutTrack and InsertTrack differ only in the two callables they pass. The lock is held
// from reading the directory to committing it, so that no other edit through this object comes
// between and is overwritten.
template <typename Check, typename Place>
HRESULT CKorvelAlbumFile::StoreNewList(IUnknown* list, Check check, Place place) {
  CXLock hold(&lock_);
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (list == nullptr) return E_POINTER;
  AlbumDirectory directory;
  HRESULT hr = directory.Read(slot_.handle(), KV_E_READ);
  if (FAILED(hr)) return hr;
  const uint32_t count = directory.track_count();
  // The check runs before the append, so a refused edit leaves the file as it was.
  hr = check(count);
  if (FAILED(hr)) return hr;

  AppendedRegion region;
  hr = AppendList(list, &region);
  if (FAILED(hr)) return hr;
  // This changes the directory in memory only; the file sees it at the commit.
  place(&directory, count, region.entry);
  return CommitWithRegion(&directory, region, true);
}

HRESULT CKorvelAlbumFile::AddTrack(const GUID*, IUnknown* pAttributeList) try {
  return StoreNewList(
      pAttributeList,
      [](uint32_t count) -> HRESULT { return count >= kMaxTracks ? KV_E_LIST_FULL : S_OK; },
      [](AlbumDirectory* directory, uint32_t count, const DirectoryEntry& entry) {
        // Entry 0 is the album list, so track n has entry n: with 3 tracks the new one takes entry
        // 4.
        directory->set_entry(count + 1, entry);  // over a released entry that stood there
        directory->set_track_count(static_cast<uint16_t>(count + 1));
      });
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAlbumFile::PutTrack(USHORT Track, const GUID*, IUnknown* pAttributeList) try {
  return StoreNewList(
      pAttributeList,
      [Track](uint32_t count) -> HRESULT {
        // Track 0 is the album list; track 400 cannot be replaced.
        return Track > count || Track >= kMaxTracks ? E_INVALIDARG : S_OK;
      },
      [this, Track](AlbumDirectory* directory, uint32_t count, const DirectoryEntry& entry) {
        // The old entry is copied before it is overwritten, since it is the only record of where
        // the replaced list lies.
        const DirectoryEntry old = directory->entry(Track);
        directory->set_entry(Track, entry);
        directory->ReleaseRegion(old, count, data_origin_);
      });
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAlbumFile::InsertTrack(USHORT Track, const GUID*, IUnknown* pAttributeList) try {
  return StoreNewList(
      pAttributeList,
      [Track](uint32_t count) -> HRESULT {
        // This test comes first, so a full album answers KV_E_LIST_FULL even for a track number
        // that is itself out of range.
        if (count >= kMaxTracks) return KV_E_LIST_FULL;
        // Appending behind the last track is AddTrack's job.
        return Track == 0 || Track > count ? E_INVALIDARG : S_OK;
      },
      [Track](AlbumDirectory* directory, uint32_t count, const DirectoryEntry& entry) {
        directory->InsertEntry(Track, count, entry);
        directory->set_track_count(static_cast<uint16_t>(count + 1));
      });
} catch (...) {
  return CaughtResult();
}

// Only the directory changes; the deleted list's bytes stay in the data region. Deleting track 2
// of 5 moves tracks 3 to 5 down by one, leaves entry 5 zero for the release search to start at,
// and sets the count to 4.
HRESULT CKorvelAlbumFile::DeleteTrack(USHORT Track) {
  CXLock hold(&lock_);
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  AlbumDirectory directory;
  HRESULT hr = directory.Read(slot_.handle(), KV_E_READ);
  if (FAILED(hr)) return hr;
  const uint32_t count = directory.track_count();
  if (count == 0 || Track == 0 || Track > count) return E_INVALIDARG;
  // A larger count would take the edit past the 400 track entries.
  if (count > kMaxTracks) return KV_E_NOT_VALID_FILE;

  const DirectoryEntry old = directory.entry(Track);
  directory.RemoveEntry(Track, count);
  // The search starts at the former last track's entry, now zero.
  directory.ReleaseRegion(old, count - 1, data_origin_);
  directory.set_track_count(static_cast<uint16_t>(count - 1));
  // Nothing was appended, so there is no region to cut off if this fails, and the plain commit is
  // enough.
  return directory.Commit(slot_.handle());
}

HRESULT CKorvelAlbumFile::DeleteTrackList(LONG cTracks, USHORT* pTrack) try {
  CXLock hold(&lock_);
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  AlbumDirectory directory;
  HRESULT hr = directory.Read(slot_.handle(), KV_E_READ);
  if (FAILED(hr)) return hr;
  const uint32_t count = directory.track_count();
  if (count > kMaxTracks) return KV_E_NOT_VALID_FILE;
  std::vector<uint16_t> tracks;
  // The whole list of numbers is checked before the directory changes, so one refused number means
  // that no track is deleted.
  hr = CheckTrackNumbers(cTracks, pTrack, count, &tracks);
  if (FAILED(hr)) return hr;

  // RemoveTracks returns how many tracks are left, which becomes the new count.
  const uint32_t kept = directory.RemoveTracks(tracks, count);
  directory.set_track_count(static_cast<uint16_t>(kept));
  return directory.Commit(slot_.handle());
} catch (...) {
  return CaughtResult();
}

// The single move is a list of one, pointing at the parameter's own copy; the position reported
// back is dropped.
HRESULT CKorvelAlbumFile::MoveTrack(USHORT TrackSrc, USHORT TrackDest) try {
  USHORT inserted = 0;
  return MoveTrackList(1, &TrackSrc, TrackDest, &inserted);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAlbumFile::MoveTrackList(LONG cTracks, USHORT* pTrackSrc, USHORT TrackDest,
                                        USHORT* pTrackInserted) try {
  CXLock hold(&lock_);
  // The arguments are checked before the open file, so a negative count answers E_INVALIDARG even
  // when no album is open.
  if (cTracks < 0) return E_INVALIDARG;
  if (pTrackInserted == nullptr) return E_POINTER;
  *pTrackInserted = 0;
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  AlbumDirectory directory;
  HRESULT hr = directory.Read(slot_.handle(), KV_E_READ);
  if (FAILED(hr)) return hr;
  const uint32_t count = directory.track_count();
  if (count > kMaxTracks) return KV_E_NOT_VALID_FILE;
  std::vector<uint16_t> tracks;
  hr = CheckTrackNumbers(cTracks, pTrackSrc, count, &tracks);
  if (FAILED(hr)) return hr;

  // A move only reorders entries, so the track count stays. The inserted position reaches the
  // caller after the commit; until then the result is 0.
  const uint32_t before = directory.MoveTracks(tracks, count, TrackDest);
  hr = directory.Commit(slot_.handle());
  if (FAILED(hr)) return hr;
  *pTrackInserted = static_cast<USHORT>(before);
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAlbumFile::GetRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) {
  CXLock hold(&lock_);
  if (pData == nullptr || pcActual == nullptr) return E_POINTER;
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (cMax < 0) return E_INVALIDARG;
  return ReadRawAt(slot_.handle(), Address, cMax, pcActual, pData);
}

HRESULT CKorvelAlbumFile::PutRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) {
  CXLock hold(&lock_);
  if (pData == nullptr || pcActual == nullptr) return E_POINTER;
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  // The count is input here: *pcActual bytes are to be written, and cMax is the upper limit it may
  // not pass.
  if (*pcActual < 0 || cMax < *pcActual) return E_INVALIDARG;
  return WriteRawAt(slot_.handle(), Address, pcActual, pData);
}

}  // namespace korvel
