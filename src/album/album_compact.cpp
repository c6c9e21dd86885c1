// Compaction: the album's header and directory are read in one read and each live region in
// one more, straight into the buffer that becomes the new album, without released entries and
// unreferenced regions; it is written in one write into a new file beside the old one, which
// replaces the old one only once it is complete and flushed. A failure at any step leaves the
// old album as it was.
//
// From the first read until the new file has the name, the old file stays open with a claim
// that denies writing, so that a writer coming meanwhile is refused instead of overwritten.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "album/album_records.h"
#include "album/korvel_album_file.h"
#include "attributes/list_region.h"
#include "common/byte_codec.h"
#include "common/cx_lock.h"
#include "common/file_slot.h"
#include "common/memory.h"
#include "common/positioned_io.h"
#include "common/text_fields.h"
#include "korvel/comptr.h"

namespace korvel {

using namespace album_layout;

HRESULT CKorvelAlbumFile::BuildCompacted(std::vector<BYTE>* album) {
  const platform::FileHandle file = slot_.handle();
  uint8_t old_skeleton[kSkeletonSize];
  HRESULT hr = ReadAt(file, 0, old_skeleton, sizeof old_skeleton, KV_E_READ);
  if (FAILED(hr)) return hr;
  const uint32_t count = Get16(old_skeleton + kTrackCountOffset);
  if (count > kMaxTracks) return E_INVALIDARG;  // entries behind 400 lie beyond the directory

  // The regions go where PutTrack(0) and one AddTrack per track would place them in a new
  // album: the album list first, then the tracks in order, from the first unit behind the
  // skeleton. Each is read to where it goes, loaded from there and replaced by its records
  // as the list's Save writes them, which never take more room than the region they came
  // from held (a crafted region that grows makes room for itself).
  uint64_t offset = 0;
  hr = FirstRegionOffset(kSkeletonSize, &offset);
  if (FAILED(hr)) return hr;
  DirectoryEntry old_entries[kMaxTracks + 1];
  DWORD starts[kMaxTracks + 1];
  ULONG ends[kMaxTracks + 1];
  uint64_t wanted = uint64_t{data_origin_} + offset;
  for (uint32_t n = 0; n <= count; ++n) {
    old_entries[n] = album_records::DecodeEntry(old_skeleton + EntryOffset(n));
    hr = TrackBounds(old_entries[n], &starts[n], &ends[n]);
    if (FAILED(hr)) return hr;
    wanted += ends[n] - starts[n];
  }
  wanted += RegionReadSize(0, 1);  // what the last load may look at behind its region
  if (wanted >= platform::kInvalidPosition) return KV_E_LIST_FULL;
  if (!ReserveThroughSeam(album, static_cast<size_t>(wanted))) return E_OUTOFMEMORY;
  if (!ResizeThroughSeam(album, static_cast<size_t>(uint64_t{data_origin_} + offset))) {
    return E_OUTOFMEMORY;
  }

  uint8_t* skeleton = album->data();
  _KVAL_FILEHEADER header;
  album_records::DecodeHeader(old_skeleton, &header);
  album_records::EncodeHeader(header, skeleton);
  // One list for the album list and one for every track, emptied before each load.
  ComPtr<IKorvelAttributeList> lists[2];
  ComPtr<IKorvelAttributeList2> renderers[2];
  for (uint32_t n = 0; n <= count; ++n) {
    const size_t at = album->size();
    const DWORD read_size = RegionReadSize(starts[n], ends[n]);
    if (!ResizeThroughSeam(album, at + read_size)) return E_OUTOFMEMORY;
    DWORD done = 0;
    hr = ReadRegion(file, starts[n], album->data() + at, read_size, &done);
    const size_t kind = n == 0 ? 0 : 1;
    ComPtr<IKorvelAttributeList>& list = lists[kind];
    if (SUCCEEDED(hr) && !list) {
      hr = NewTrackList(static_cast<USHORT>(n), list);
      if (SUCCEEDED(hr)) hr = QueryTo(list.get(), renderers[kind]);
    }
    if (SUCCEEDED(hr)) hr = list->Unload();
    DWORD position = 0;
    if (SUCCEEDED(hr)) {
      hr =
          LoadListFromBytes(list.get(), album->data() + at, done, starts[n], ends[n], 0, &position);
    }
    // The records exactly as the list's Save writes them.
    ScopedTaskMem<BYTE> records;
    LONG records_size = 0;
    if (SUCCEEDED(hr)) hr = renderers[kind]->GetListData(&records_size, &records);
    const size_t size = records_size > 0 ? static_cast<size_t>(records_size) : 0;
    DirectoryEntry entry;
    if (SUCCEEDED(hr)) hr = EntryForRegion(offset, size, &entry);
    if (FAILED(hr)) return hr;
    const size_t padded = size_t{kUnitSize} * entry.length_word;
    if (!ResizeThroughSeam(album, std::max(album->size(), at + padded))) return E_OUTOFMEMORY;
    BYTE* region = album->data() + at;
    if (size > 0) std::memcpy(region, records.get(), size);
    std::memset(region + size, 0, padded - size);
    album->resize(at + padded);
    skeleton = album->data();
    album_records::EncodeEntry(entry, skeleton + EntryOffset(n));
    offset += padded;
  }
  Put16(skeleton + kTrackCountOffset, static_cast<uint16_t>(count));
  if (album->size() >= platform::kInvalidPosition) return KV_E_LIST_FULL;
  return S_OK;
}

HRESULT CKorvelAlbumFile::CompactFile(BSTR strFileName) try {
  CXLock hold(&lock_);
  std::string path;
  HRESULT hr = PathFromBstr(strFileName, &path);
  if (FAILED(hr)) return hr;

  hr = Open(strFileName, GENERIC_READ, 0);
  if (SUCCEEDED(hr)) hr = ReleaseCompactionGuard();
  // The guard asks for no access of its own, so it sits beside this exclusive open, and
  // denies writing until it closes after the rename.
  struct Compacting {
    bool& flag;
    explicit Compacting(bool& f) : flag(f) { flag = true; }
    ~Compacting() { flag = false; }
  } compacting(compacting_);
  FileSlot& guard = compaction_guard_;
  if (SUCCEEDED(hr)) hr = guard.Open(strFileName, 0, FILE_SHARE_READ, FileIntent::kOpenExisting);
  std::vector<BYTE> album;
  if (SUCCEEDED(hr)) hr = BuildCompacted(&album);
  const HRESULT closed = Close();
  if (FAILED(hr) || FAILED(closed)) {
    guard.Close();
    return FAILED(hr) ? hr : closed;  // the object keeps the handle it could not give up
  }

  // Written beside the old one, in a file of an unpredictable name made exclusively with the
  // old one's permission bits, in one write; the new album must be on the medium before it
  // takes the old one's name.
  std::string staging_path;
  const platform::FileHandle staging =
      platform::CreateFileBeside(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &staging_path);
  if (staging == platform::kNoFile) {
    guard.Close();
    return KV_E_CREATE_FAILED;
  }
  hr = WriteAt(staging, 0, album.data(), static_cast<DWORD>(album.size()), KV_E_WRITE);
  if (SUCCEEDED(hr) && !platform::FlushFileBuffers(staging)) hr = KV_E_WRITE;
  if (!platform::CloseFile(staging) && SUCCEEDED(hr)) hr = KV_E_CLOSE_FAILED;
  if (SUCCEEDED(hr) && !platform::RenameFile(staging_path.c_str(), path.c_str())) hr = E_FAIL;
  if (FAILED(hr)) {
    platform::DeleteFile(staging_path.c_str());  // best effort: the old album is untouched
  }
  // Lets writers in again (the new album has the name already, or the old one stays).
  const HRESULT released = guard.Close();
  if (FAILED(hr)) return hr;
  return FAILED(released) ? KV_E_CLOSE_FAILED : S_OK;
} catch (...) {
  return CaughtResult();
}

}  // namespace korvel
