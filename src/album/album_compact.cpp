// Compaction: the album is read into memory and written again, without released entries and
// unreferenced regions, into a new file beside the old one, which replaces the old one only
// once it is complete and flushed. A failure at any step leaves the old album as it was.
#include <string>
#include <vector>

#include "album/album_directory.h"
#include "album/korvel_album_file.h"
#include "common/cx_lock.h"
#include "common/text_fields.h"
#include "korvel/comptr.h"

namespace korvel {

namespace {

// The name the new album is written under until it replaces the old one.
constexpr char16_t kCompactSuffix[] = u".compact";

}  // namespace

HRESULT CKorvelAlbumFile::CompactFile(BSTR strFileName) {
  CXLock hold(&lock_);
  std::string path;
  HRESULT hr = PathFromBstr(strFileName, &path);
  if (FAILED(hr)) return hr;
  const ScopedBstr staging_name((std::u16string(strFileName) + kCompactSuffix).c_str());
  if (staging_name.get() == nullptr) return E_OUTOFMEMORY;
  std::string staging_path;
  hr = PathFromBstr(staging_name.get(), &staging_path);
  if (FAILED(hr)) return hr;

  // Read the whole album: its header, the album list, then tracks 1 to the count. Each list
  // is kept as the records its Save writes (what an append would write), so the memory held
  // is the live bytes of the album, not the lists' objects.
  hr = Open(strFileName, GENERIC_READ, 0);
  ScopedTaskMem<_KVAL_FILEHEADER> header;
  if (SUCCEEDED(hr)) hr = GetHeader(&header);
  USHORT count = 0;
  if (SUCCEEDED(hr)) hr = GetTrackCount(&count);
  std::vector<std::vector<BYTE>> lists;
  for (uint32_t n = 0; SUCCEEDED(hr) && n <= count; ++n) {
    ComPtr<IUnknown> list;
    hr = GetTrack(static_cast<USHORT>(n), &IID_IKorvelAttributeList, list.out());
    if (SUCCEEDED(hr)) {
      lists.emplace_back();
      hr = ListRecords(list.get(), &lists.back());
    }
  }
  const HRESULT closed = Close();
  if (FAILED(hr)) return hr;
  if (FAILED(closed)) return closed;  // the object keeps the handle it could not give up

  // Write it again beside the old one; the data origin stays the old album's. The regions go
  // back to back in one write, the directory in one more: the album list first, then the
  // tracks in order, as PutTrack(0) and one AddTrack per track would place them.
  hr = Create(staging_name.get(), GENERIC_READ | GENERIC_WRITE, 0);
  if (SUCCEEDED(hr)) hr = PutHeader(header.get());
  std::vector<DirectoryEntry> entries;
  uint32_t old_end = 0;
  if (SUCCEEDED(hr)) hr = AppendRegions(lists, &entries, &old_end);
  if (SUCCEEDED(hr)) {
    AlbumDirectory directory;
    hr = directory.Read(slot_.handle(), KV_E_READ);
    for (size_t n = 0; SUCCEEDED(hr) && n < entries.size(); ++n) {
      directory.set_entry(static_cast<uint32_t>(n), entries[n]);
    }
    directory.set_track_count(count);
    if (SUCCEEDED(hr)) hr = directory.Commit(slot_.handle());
  }
  // The new album must be on the medium before it takes the old one's name.
  if (SUCCEEDED(hr) && !platform::FlushFileBuffers(slot_.handle())) hr = KV_E_WRITE;
  if (SUCCEEDED(hr)) hr = Close();
  if (SUCCEEDED(hr) && !platform::RenameFile(staging_path.c_str(), path.c_str())) hr = E_FAIL;
  if (FAILED(hr)) {
    Close();
    platform::DeleteFile(staging_path.c_str());  // best effort: the old album is untouched
  }
  return hr;
}

}  // namespace korvel
