// Compaction: the album is read into memory and written again, without released entries and
// unreferenced regions, into a new file beside the old one, which replaces the old one only
// once it is complete and flushed. A failure at any step leaves the old album as it was.
//
// From the first read until the new file has the name, the old file stays open with a claim
// that denies writing, so that a writer coming meanwhile is refused instead of overwritten.
#include <string>
#include <vector>

#include "album/album_directory.h"
#include "album/korvel_album_file.h"
#include "common/cx_lock.h"
#include "common/file_slot.h"
#include "common/memory.h"
#include "common/text_fields.h"
#include "korvel/comptr.h"

namespace korvel {

HRESULT CKorvelAlbumFile::CompactFile(BSTR strFileName) try {
  CXLock hold(&lock_);
  std::string path;
  HRESULT hr = PathFromBstr(strFileName, &path);
  if (FAILED(hr)) return hr;

  // Read the whole album: its header, the album list, then tracks 1 to the count. Each list
  // is kept as the records its Save writes (what an append would write), so the memory held
  // is the live bytes of the album, not the lists' objects.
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
  if (FAILED(hr) || FAILED(closed)) {
    guard.Close();
    return FAILED(hr) ? hr : closed;  // the object keeps the handle it could not give up
  }

  // Write it again beside the old one, in a file of an unpredictable name made exclusively
  // with the old one's permission bits; the data origin stays the old album's. The regions go
  // back to back in one write, the directory in one more: the album list first, then the
  // tracks in order, as PutTrack(0) and one AddTrack per track would place them.
  std::string staging_path;
  const platform::FileHandle staging =
      platform::CreateFileBeside(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &staging_path);
  if (staging == platform::kNoFile) {
    guard.Close();
    return KV_E_CREATE_FAILED;
  }
  hr = platform::CloseFile(staging) ? S_OK : KV_E_CLOSE_FAILED;
  const std::u16string staging_text = platform::MultiByteToWide(
      staging_path.data(), staging_path.size(), platform::CodePage::kThread);
  const ScopedBstr staging_name(staging_text.c_str());
  if (SUCCEEDED(hr) && staging_name.get() == nullptr) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = Create(staging_name.get(), GENERIC_READ | GENERIC_WRITE, 0);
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
  // Lets writers in again (the new album has the name already, or the old one stays).
  const HRESULT released = guard.Close();
  if (FAILED(hr)) return hr;
  return FAILED(released) ? KV_E_CLOSE_FAILED : S_OK;
} catch (...) {
  return CaughtResult();
}

}  // namespace korvel
