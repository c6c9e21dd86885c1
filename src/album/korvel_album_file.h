// One album file: a header, a directory of 401 entries and an append-only data region of
// attribute regions (entry 0 the album list, entries 1 to 400 the track lists). The object
// keeps nothing of the file but its data origin; every operation reads what it needs.
#ifndef KORVEL_SRC_ALBUM_KORVEL_ALBUM_FILE_H_
#define KORVEL_SRC_ALBUM_KORVEL_ALBUM_FILE_H_

#include <cstdint>

#include <vector>

#include "album/album_directory.h"
#include "album/album_layout.h"
#include "common/cx_critical_section.h"
#include "common/file_object.h"
#include "common/file_slot.h"
#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "shell/com_object.h"

namespace korvel {

// Every operation but InitHeader and the Handle property holds the object's lock.
class CKorvelAlbumFile : public FileObject<IKorvelAlbumFile2> {
 public:
  explicit CKorvelAlbumFile(IUnknown* outer);
  ~CKorvelAlbumFile() override;

  // IKorvelAlbumFile (korvel_album_file.cpp)
  HRESULT Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) override;
  HRESULT Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) override;
  HRESULT Close() override;
  // Flush, GetProperty, PutProperty and the Handle property: FileObject's.
  HRESULT GetHeader(_KVAL_FILEHEADER** ppData) override;
  HRESULT InitHeader(_KVAL_FILEHEADER* pData) override;
  HRESULT PutHeader(_KVAL_FILEHEADER* pData) override;
  HRESULT GetTrack(USHORT Track, const GUID* riid, void** ppTrack) override;
  // IKorvelAlbumFile2
  HRESULT GetTrackCount(USHORT* pCount) override;
  // album_tracks.cpp
  HRESULT GetRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) override;
  HRESULT PutRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) override;
  HRESULT AddTrack(const GUID* riid, IUnknown* pAttributeList) override;
  HRESULT PutTrack(USHORT Track, const GUID* riid, IUnknown* pAttributeList) override;
  HRESULT InsertTrack(USHORT Track, const GUID* riid, IUnknown* pAttributeList) override;
  HRESULT DeleteTrack(USHORT Track) override;
  HRESULT DeleteTrackList(LONG cTracks, USHORT* pTrack) override;
  HRESULT MoveTrack(USHORT TrackSrc, USHORT TrackDest) override;
  HRESULT MoveTrackList(LONG cTracks, USHORT* pTrackSrc, USHORT TrackDest,
                        USHORT* pTrackInserted) override;
  // album_compact.cpp
  HRESULT CompactFile(BSTR strFileName) override;

  uint32_t data_origin() const { return data_origin_; }

 protected:
  void* FindInterface(REFIID riid) override;

 private:
  // A list's region appended to the file, not yet named by the directory.
  struct AppendedRegion {
    DirectoryEntry entry;
    uint32_t old_end = 0;  // the file's length before
    uint32_t new_end = 0;  // and after
  };
  // The file's length as the last committed append left it, kept while this open denies
  // write sharing and nothing was written through its handle since (its write count is
  // unchanged), so that the next append moves there without asking the file.
  struct KnownEnd {
    bool valid = false;
    uint64_t writes = 0;
    uint32_t end = 0;
  };
  HRESULT OpenSlot(BSTR name, ULONG access, ULONG share, FileIntent intent);
  // Appends the records of `list` at the end of the file, at a 4-byte unit from the data
  // origin. Refused before anything is written when the region could not be named by an
  // entry: E_INVALIDARG when it is 32768 units or longer, KV_E_LIST_FULL when it would start
  // 65536 units or more after the data origin. A file that ends before the data origin is
  // filled with zeros up to it (KV_E_NOT_VALID_FILE when that would take more than the largest
  // region start).
  HRESULT AppendList(IUnknown* list, AppendedRegion* region);
  // Appends `size` bytes of records as AppendList describes.
  HRESULT AppendRecords(const BYTE* records, size_t size, AppendedRegion* region);
  // Where the region of `entry` lies in the file: KV_E_NOT_A_TRACK for a released entry,
  // KV_E_SEEK when it ends beyond the positions a file can reach.
  HRESULT TrackBounds(DirectoryEntry entry, DWORD* start, ULONG* end) const;
  // An empty list with the factory of track `track` (plain attributes for the album list).
  static HRESULT NewTrackList(USHORT track, ComPtr<IKorvelAttributeList>& list);
  // The first appended region's offset from the data origin in a file of length `end`
  // (KV_E_NOT_VALID_FILE when zeros up to the origin would take more than the largest start).
  HRESULT FirstRegionOffset(uint32_t end, uint64_t* offset) const;
  // The entry of `size` bytes of records at `offset` from the data origin, padded to units:
  // E_INVALIDARG when too long, KV_E_LIST_FULL when it starts too far.
  static HRESULT EntryForRegion(uint64_t offset, size_t size, DirectoryEntry* entry);
  // The compacted image of the open album, every live list loaded (and so checked) on the way.
  HRESULT BuildCompacted(std::vector<BYTE>* album);
  // Moves to the end of the file: to the known end while it holds, else by asking the file.
  DWORD MoveToEnd(platform::FileHandle file) const;
  // Keeps `end` as the known end when the open denies write sharing and the directory lies
  // within the file (so that writing it cannot have moved the end).
  void RememberEnd(uint32_t end);
  // Drops an appended region again (best effort: the caller reports its own failure).
  void TruncateTo(uint32_t length);
  // Writes the directory, then flushes when `flush`; drops `region` when the write fails.
  HRESULT CommitWithRegion(AlbumDirectory* directory, const AppendedRegion& region, bool flush);
  // An edit that stores a new list: reads the directory, lets `check(count)` refuse the edit,
  // appends the list, lets `place(directory, count, entry)` put the new entry, then commits
  // both with a flush.
  template <typename Check, typename Place>
  HRESULT StoreNewList(IUnknown* list, Check check, Place place);

  // Compaction's claim on the old album that keeps writers out until the new one has the
  // name. Held by CompactFile only; one whose close failed there is closed by the next Open,
  // Create or Close.
  FileSlot compaction_guard_;
  bool compacting_ = false;
  HRESULT ReleaseCompactionGuard();
  uint32_t data_origin_ = album_layout::kDefaultDataOrigin;
  bool denies_write_sharing_ = false;
  KnownEnd known_end_;
};

}  // namespace korvel

#endif  // KORVEL_SRC_ALBUM_KORVEL_ALBUM_FILE_H_
