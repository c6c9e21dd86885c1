/*
 * Edits an album's directory as two byte arrays: one keeps what the file holds, the other takes
 * the changes. Read fills both and must come first; each edit widens a touched span, and Commit
 * compares the arrays inside that span to find what to write. The entry edits take the track count
 * as an argument and leave the stored one alone, so the caller sets it separately. RemoveTracks
 * and MoveTracks index by track number without checking, and rely on lists that CheckTrackNumbers
 * accepts.
 */
#include "album/album_directory.h"

#include <algorithm>
#include <cstring>

#include "common/byte_codec.h"
#include "common/positioned_io.h"

namespace korvel {

using namespace album_layout;

HRESULT AlbumDirectory::Read(platform::FileHandle file, HRESULT read_error) {
  const HRESULT hr = ReadAt(file, 0, original_, sizeof original_);
  if (FAILED(hr)) return hr == KV_E_READ ? read_error : hr;
  std::memcpy(current_, original_, sizeof current_);
  // An empty span is held inside out, with its begin at the far end and its end at 0, so the first
  // Touch sets both bounds through min and max.
  touched_begin_ = sizeof current_;
  touched_end_ = 0;
  return S_OK;
}

void AlbumDirectory::Touch(uint32_t offset, uint32_t size) {
  touched_begin_ = std::min(touched_begin_, offset);
  touched_end_ = std::max(touched_end_, offset + size);
}

HRESULT AlbumDirectory::Commit(platform::FileHandle file) {
  // Bytes outside the touched span equal the originals; inside it, the write is narrowed to
  // the bytes that differ.
  size_t first = touched_begin_;
  size_t end = touched_end_;
  while (first < end && current_[first] == original_[first]) ++first;
  if (first >= end) return S_OK;
  while (current_[end - 1] == original_[end - 1]) --end;
  // If bytes 100 to 115 were touched but only 104 and 109 differ, first is 104 and end 110, so 6
  // bytes are written. The backward loop needs no bound because the byte at first is known to
  // differ.
  const DWORD offset = static_cast<DWORD>(first);
  const DWORD size = static_cast<DWORD>(end - first);
  const HRESULT hr = WriteAt(file, offset, current_ + first, size, KV_E_WRITE);
  if (FAILED(hr)) {
    WriteAt(file, offset, original_ + first, size);  // best effort: the failure is reported
    return hr;
  }
  // The written bytes are now the file's, so a second Commit compares against them. After a
  // failure the span stays, and a later Commit tries the same bytes again.
  std::memcpy(original_ + first, current_ + first, size);
  touched_begin_ = sizeof current_;
  touched_end_ = 0;
  return S_OK;
}

uint16_t AlbumDirectory::track_count() const { return Get16(current_ + kTrackCountOffset); }

void AlbumDirectory::set_track_count(uint16_t count) {
  Touch(kTrackCountOffset, 2);
  Put16(current_ + kTrackCountOffset, count);
}

DirectoryEntry AlbumDirectory::entry(uint32_t n) const {
  return album_records::DecodeEntry(current_ + EntryOffset(n));
}

void AlbumDirectory::set_entry(uint32_t n, DirectoryEntry entry) {
  Touch(EntryOffset(n), kEntrySize);
  album_records::EncodeEntry(entry, current_ + EntryOffset(n));
}

void AlbumDirectory::ReleaseRegion(DirectoryEntry old, uint32_t count, uint32_t limit) {
  if (old.start == 0 || old.length_word == 0) return;
  const uint32_t end = std::min<uint32_t>(limit, kSkeletonSize);
  uint32_t slot = count + 1;
  if (EntryOffset(slot) + kEntrySize > end) return;
  while (entry(slot).released() && EntryOffset(slot + 1) + kEntrySize <= end) ++slot;
  set_entry(slot, old.Flagged(true));
}

void AlbumDirectory::InsertEntry(uint32_t n, uint32_t count, DirectoryEntry entry) {
  uint8_t* at = current_ + EntryOffset(n);
  // memmove bypasses set_entry, so the span is widened by hand. With n = 3 and count = 5, entries
  // 3 to 5 move to 4 to 6 and four slots are touched.
  Touch(EntryOffset(n), (count + 2 - n) * kEntrySize);
  std::memmove(at + kEntrySize, at, (count + 1 - n) * kEntrySize);
  set_entry(n, entry);
}

void AlbumDirectory::RemoveEntry(uint32_t n, uint32_t count) {
  uint8_t* at = current_ + EntryOffset(n);
  Touch(EntryOffset(n), (count - n) * kEntrySize);
  std::memmove(at, at + kEntrySize, (count - n) * kEntrySize);
  set_entry(count, DirectoryEntry{});
}

uint32_t AlbumDirectory::RemoveTracks(const std::vector<uint16_t>& tracks, uint32_t count) {
  std::vector<bool> listed(count + 1, false);
  for (uint16_t track : tracks) listed[track] = true;
  std::vector<DirectoryEntry> rebuilt;
  for (uint32_t n = 1; n <= count; ++n) {
    if (!listed[n]) rebuilt.push_back(entry(n));
  }
  const uint32_t kept = static_cast<uint32_t>(rebuilt.size());
  // Nothing is written until the last loop, so entry() still returns the old contents here.
  for (uint16_t track : tracks) rebuilt.push_back(entry(track).Flagged(true));
  rebuilt.resize(kMaxTracks);
  for (uint32_t n = 1; n <= kMaxTracks; ++n) set_entry(n, rebuilt[n - 1]);
  return kept;
}

// With 5 tracks, moving {5, 1} to destination 3 gives front {2} and rest {3, 4}, hence the order
// 2, 5, 1, 3, 4 and the result 1.
uint32_t AlbumDirectory::MoveTracks(const std::vector<uint16_t>& tracks, uint32_t count,
                                    uint32_t destination) {
  std::vector<bool> listed(count + 1, false);
  for (uint16_t track : tracks) listed[track] = true;
  std::vector<DirectoryEntry> front, moved, rest;
  for (uint32_t n = 1; n <= count; ++n) {
    if (!listed[n]) (n < destination ? front : rest).push_back(entry(n));
  }
  for (uint16_t track : tracks) moved.push_back(entry(track).Flagged(false));
  uint32_t n = 1;
  for (const auto* part : {&front, &moved, &rest}) {
    for (const DirectoryEntry& e : *part) set_entry(n++, e);
  }
  return static_cast<uint32_t>(front.size());
}

// After E_INVALIDARG from the loop the list may hold the numbers accepted so far, so it is usable
// only on S_OK.
HRESULT CheckTrackNumbers(LONG cTracks, const USHORT* pTrack, uint32_t count,
                          std::vector<uint16_t>* tracks) {
  tracks->clear();
  if (cTracks <= 0) return S_OK;
  if (pTrack == nullptr) return E_POINTER;
  if (static_cast<uint32_t>(cTracks) > count) return E_INVALIDARG;
  std::vector<bool> seen(count + 1, false);
  for (LONG i = 0; i < cTracks; ++i) {
    const uint16_t track = pTrack[i];
    if (track == 0 || track > count || seen[track]) return E_INVALIDARG;
    seen[track] = true;
    tracks->push_back(track);
  }
  return S_OK;
}

}  // namespace korvel
