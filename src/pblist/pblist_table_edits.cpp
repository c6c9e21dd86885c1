// CKorvelAudioPbList: queries and edits of the track table. Every change is written at once and
// stamped. The batch edits and the end entries always work on the file.
//
// Positions are checked before anything is written: a track number outside the entries it
// must name answers E_INVALIDARG and changes nothing, so no read or write ever leaves the
// table, the list's 16384 bytes or the caller's buffers.
#include <algorithm>
#include <bitset>
#include <cstring>

#include "audiofile/audio_file_names.h"
#include "common/byte_codec.h"
#include "common/cx_lock.h"
#include "common/memory.h"
#include "common/text_fields.h"
#include "korvel/comptr.h"
#include "pblist/korvel_audio_pb_list.h"
#include "pblist/list_table.h"
#include "pblist/pblist_helpers.h"
#include "pblist/pblist_layout.h"

namespace korvel {

using namespace pblist_layout;
using pblist_helpers::AllocateBuffer;

// ---- Track queries --------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::GetTrackCount(USHORT* pCount) {
  CXLock hold(&lock_);
  ListTable table(store());
  if (pCount == nullptr) return E_POINTER;
  uint16_t count = 0;
  const HRESULT hr = table.StoredCount(&count);
  if (FAILED(hr)) return hr;
  *pCount = count;
  return S_OK;
}

HRESULT CKorvelAudioPbList::GetTrackFileNumber(USHORT Track, USHORT* pFileNumber) {
  CXLock hold(&lock_);
  ListTable table(store());
  if (pFileNumber == nullptr) return E_POINTER;
  uint16_t number = 0;
  const HRESULT hr = table.Entry(Track, &number);
  if (FAILED(hr)) return hr;
  *pFileNumber = number;
  return S_OK;
}

HRESULT CKorvelAudioPbList::GetTrackFileName(USHORT Track, BSTR* ppstrFileName) try {
  if (ppstrFileName == nullptr) return E_INVALIDARG;
  return EntryFileName(Track, &CKorvelAudioPbList::AudioFilePath, ppstrFileName);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::FindTrack(BSTR strFileName, USHORT* pTrack) try {
  CXLock hold(&lock_);
  ListTable table(store());
  if (strFileName == nullptr) return E_INVALIDARG;
  if (pTrack == nullptr) return E_POINTER;

  // The number is read from the base name (no directory, no extension) after its first three
  // characters: hex digits only; anything else there gives 0xFFFF, nothing gives 0.
  const std::string path = ToMultiByte(strFileName);
  const size_t slash = path.rfind(kPathSeparator);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  const size_t at = std::min<size_t>(kAudioFileNumberAt, base.size());
  uint32_t wanted = 0;
  if (!ParseHexDigits(base.data() + at, base.size() - at, &wanted)) wanted = 0xFFFF;
  wanted &= 0xFFFFu;

  std::vector<uint16_t> entries;
  const HRESULT hr = table.Entries(&entries);
  if (FAILED(hr)) return hr;
  const auto found = std::find(entries.begin(), entries.end(), wanted);
  if (found == entries.end()) return S_FALSE;
  *pTrack = static_cast<USHORT>(found - entries.begin() + 1);
  return S_OK;
} catch (...) {
  return CaughtResult();
}

// ---- Adding, inserting, removing ------------------------------------------------------------

HRESULT CKorvelAudioPbList::AddTrack(USHORT FileNumber) try {
  CXLock hold(&lock_);
  const HRESULT hr = ListTable(store()).Append(FileNumber);
  if (FAILED(hr)) return hr;
  Flush();
  StampRevision();
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::InsertTrack(USHORT Track, USHORT FileNumber) try {
  CXLock hold(&lock_);
  ListTable table(store());
  uint16_t count = 0;
  HRESULT hr = table.StoredCount(&count);
  if (FAILED(hr)) return hr;
  if (count >= kMaxTracks) return KV_E_LIST_FULL;
  if (Track == 0 || Track > count + 1u) return E_INVALIDARG;
  hr = table.ShiftUp(Track, count, FileNumber);
  if (FAILED(hr)) return hr;
  hr = table.WriteCount(count + 1u);
  if (FAILED(hr)) return hr;
  StampRevision();
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::RemoveTrack(USHORT Track) {
  CXLock hold(&lock_);
  const HRESULT hr = ListTable(store()).Remove(Track);
  if (FAILED(hr)) return hr;
  StampRevision();
  return S_OK;
}

// ---- Moving ---------------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::Move(USHORT TrackSrc, USHORT TrackDest) try {
  CXLock hold(&lock_);
  ListTable table(store());
  uint32_t count = 0;
  HRESULT hr = table.Count(&count);
  if (FAILED(hr)) return hr;
  if (count == 0) return S_OK;
  uint16_t number = 0;
  hr = table.EntryWithin(TrackSrc, count, &number);
  if (FAILED(hr)) return hr;
  const uint32_t dest = TrackDest == count + 1 ? count : TrackDest;
  // Checked before the removal, so that a bad destination loses no entry.
  if (dest == 0 || dest > count) return E_INVALIDARG;
  // The entry reaches its new place before it leaves the old one, so that a crash between the
  // two steps leaves it named twice (a repeat a repair drops), never not at all. A full list
  // has no room for the copy; there it leaves first.
  if (count < kMaxTracks) {
    const uint32_t insert_at = dest <= TrackSrc ? dest : dest + 1;
    const uint32_t remove_at = dest <= TrackSrc ? TrackSrc + 1u : TrackSrc;
    hr = InsertTrack(static_cast<USHORT>(insert_at), number);
    if (FAILED(hr)) return hr;
    hr = RemoveTrack(static_cast<USHORT>(remove_at));
  } else {
    hr = RemoveTrack(TrackSrc);
    if (FAILED(hr)) return hr;
    hr = InsertTrack(static_cast<USHORT>(dest), number);
  }
  if (FAILED(hr)) return hr;
  StampRevision();
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::MoveTracks(LONG cTracks, USHORT* pTrackSrc, USHORT TrackDest,
                                       USHORT* pTrackInserted) try {
  CXLock hold(&lock_);
  ListTable table(store());
  if (cTracks < 0) return E_OUTOFMEMORY;  // no array of that size
  if ((cTracks > 0 && pTrackSrc == nullptr) || pTrackInserted == nullptr) return E_POINTER;
  uint32_t count = 0;
  HRESULT hr = table.Count(&count);
  if (FAILED(hr)) return hr;
  // Distinct ascending positions of existing entries, and a destination in the list as it is:
  // removing from the last to the first then keeps every earlier position valid, and no
  // removed entry can be lost to a failing insertion.
  if (TrackDest == 0 || TrackDest > count + 1) return E_INVALIDARG;
  for (LONG i = 0; i < cTracks; ++i) {
    if (pTrackSrc[i] == 0 || pTrackSrc[i] > count) return E_INVALIDARG;
    if (i > 0 && pTrackSrc[i] <= pTrackSrc[i - 1]) return E_INVALIDARG;
  }

  ScopedTaskMem<uint8_t> numbers;
  hr = AllocateBuffer(kEntrySize * static_cast<size_t>(cTracks), numbers);
  if (FAILED(hr)) return hr;
  uint16_t before_dest = 0;
  for (LONG i = 0; i < cTracks; ++i) {
    uint16_t number = 0;
    hr = table.EntryWithin(pTrackSrc[i], count, &number);
    if (FAILED(hr)) return hr;
    Put16(numbers.get() + kEntrySize * i, number);
    if (pTrackSrc[i] < TrackDest) ++before_dest;
  }
  for (LONG i = cTracks - 1; i >= 0; --i) {
    hr = RemoveTrack(pTrackSrc[i]);
    if (FAILED(hr)) return hr;
  }
  *pTrackInserted = static_cast<USHORT>(TrackDest - before_dest);
  for (LONG i = 0; i < cTracks; ++i) {
    hr = InsertTrack(static_cast<USHORT>(*pTrackInserted + i),
                     Get16(numbers.get() + kEntrySize * i));
    if (FAILED(hr)) return hr;
  }
  StampRevision();
  return S_OK;
} catch (...) {
  return CaughtResult();
}

// ---- First and last entries -----------------------------------------------------------------

// Always on the file, also in memory mode.
HRESULT CKorvelAudioPbList::GetEndFileNumber(LONG End, USHORT* pFileNumber) {
  CXLock hold(&lock_);
  if (pFileNumber == nullptr) return E_POINTER;
  uint16_t number = 0;
  const HRESULT hr = ListTable(file_store_).ReadEnd(End, &number);
  if (FAILED(hr)) return hr;
  *pFileNumber = number;
  return S_OK;
}

// Always on the file; the count stays and there is no stamp.
HRESULT CKorvelAudioPbList::PutEndFileNumber(LONG End, USHORT* pFileNumber) {
  CXLock hold(&lock_);
  if (pFileNumber == nullptr) return E_POINTER;
  return ListTable(file_store_).WriteEnd(End, *pFileNumber);
}

// ---- Batch editing, always on the file ------------------------------------------------------

HRESULT CKorvelAudioPbList::AddTrackList(USHORT cFileNumbers, USHORT* pFileNumber) {
  CXLock hold(&lock_);
  ListTable table(file_store_);
  if (cFileNumbers > 0 && pFileNumber == nullptr) return E_POINTER;
  for (uint32_t i = 0; i < cFileNumbers; ++i) {
    // A full table: the numbers added so far stay.
    const HRESULT hr = table.Append(pFileNumber[i]);
    if (FAILED(hr)) return hr;
  }
  Flush();
  StampRevision();
  return S_OK;
}

// The numbers go in front of existing entries only: position `Track` + i must not lie beyond
// the count at that point.
HRESULT CKorvelAudioPbList::InsertTrackList(USHORT Track, USHORT cFileNumbers,
                                            USHORT* pFileNumber) {
  CXLock hold(&lock_);
  ListTable table(file_store_);
  if (cFileNumbers > 0 && pFileNumber == nullptr) return E_POINTER;
  if (Track == 0) return E_INVALIDARG;  // no entry stands in front of the first
  for (uint32_t i = 0; i < cFileNumbers; ++i) {
    const uint32_t position = Track + i;
    uint16_t count = 0;
    HRESULT hr = table.StoredCount(&count);
    if (FAILED(hr)) return hr;
    if (count >= kMaxTracks || position > count) return KV_E_LIST_FULL;
    hr = table.ShiftUp(position, count, pFileNumber[i]);
    if (FAILED(hr)) return hr;
    hr = table.WriteCount(count + 1u);
    if (FAILED(hr)) return hr;
  }
  Flush();
  StampRevision();
  return S_OK;
}

// Positions refer to the list before the call, in any order; one given twice is removed once.
HRESULT CKorvelAudioPbList::RemoveTrackList(USHORT cTracks, USHORT* pTrack) {
  CXLock hold(&lock_);
  ListTable table(file_store_);
  if (cTracks > 0 && pTrack == nullptr) return E_POINTER;
  ScopedTaskMem<USHORT> positions;
  HRESULT hr = AllocateBuffer(cTracks, positions);
  if (FAILED(hr)) return hr;
  std::bitset<0x10000> seen;
  for (uint32_t i = 0; i < cTracks; ++i) {
    if (pTrack[i] == 0) return E_INVALIDARG;  // before any removal
    // A repeat is marked 0 and skipped: otherwise it would remove the entry behind.
    positions.get()[i] = seen.test(pTrack[i]) ? 0 : pTrack[i];
    seen.set(pTrack[i]);
  }
  for (uint32_t i = 0; i < cTracks; ++i) {
    const uint32_t track = positions.get()[i];
    if (track == 0) continue;
    hr = table.Remove(track);
    if (FAILED(hr)) return hr;  // E_INVALIDARG past the end; earlier removals stay
    for (uint32_t j = i + 1; j < cTracks; ++j) {
      if (positions.get()[j] > track) --positions.get()[j];
    }
  }
  Flush();
  StampRevision();
  return S_OK;
}

}  // namespace korvel
