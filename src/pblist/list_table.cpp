// The track table of a playback list.
#include "pblist/list_table.h"

#include <algorithm>
#include <cstring>

#include "common/byte_codec.h"
#include "korvel/comptr.h"
#include "pblist/pblist_helpers.h"
#include "pblist/pblist_layout.h"

namespace korvel {

using namespace pblist_layout;
using pblist_helpers::AllocateBuffer;

// Hands out the count as stored, even above 400. Append relies on this raw value, the readers on
// the capped one from Count.
HRESULT ListTable::StoredCount(uint16_t* count) {
  uint8_t bytes[2];
  const HRESULT hr = store_.Read(kTrackCountOffset, bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  *count = Get16(bytes);
  return S_OK;
}

HRESULT ListTable::Count(uint32_t* count) {
  uint16_t stored = 0;
  const HRESULT hr = StoredCount(&stored);
  if (FAILED(hr)) return hr;
  *count = std::min<uint32_t>(stored, kMaxTracks);
  return S_OK;
}

HRESULT ListTable::WriteCount(uint32_t count) {
  uint8_t bytes[2];
  Put16(bytes, static_cast<uint16_t>(count));
  // Whatever code the store gives, including the one for an unreachable store, becomes KV_E_WRITE.
  return FAILED(store_.Write(kTrackCountOffset, bytes, sizeof bytes)) ? KV_E_WRITE : S_OK;
}

HRESULT ListTable::Entries(std::vector<uint16_t>* entries) {
  uint32_t count = 0;
  HRESULT hr = Count(&count);
  if (FAILED(hr)) return hr;
  uint8_t table[kTableSize];
  // An empty table needs no read. Otherwise the cap in Count keeps the bytes read within the local
  // buffer.
  if (count > 0) {
    hr = store_.Read(kTableOffset, table, count * kEntrySize);
    if (FAILED(hr)) return hr;
  }
  // The caller's vector is touched only once the read has succeeded.
  entries->resize(count);
  for (uint32_t i = 0; i < count; ++i) (*entries)[i] = Get16(table + kEntrySize * i);
  return S_OK;
}

HRESULT ListTable::Entry(uint32_t track, uint16_t* number) {
  uint32_t count = 0;
  const HRESULT hr = Count(&count);
  if (FAILED(hr)) return hr;
  return EntryWithin(track, count, number);
}

HRESULT ListTable::EntryWithin(uint32_t track, uint32_t count, uint16_t* number) {
  // Position 0 has to be refused because positions start at 1 and its offset would lie in front of
  // the table.
  if (track == 0 || track > count) return E_INVALIDARG;
  uint8_t bytes[2];
  const HRESULT hr = store_.Read(EntryOffset(track), bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  *number = Get16(bytes);
  return S_OK;
}

HRESULT ListTable::ReadEnd(LONG end, uint16_t* number) {
  uint32_t offset = 0;
  HRESULT hr = EndEntryOffset(end, &offset);
  if (FAILED(hr)) return hr;
  uint8_t bytes[2];
  hr = store_.Read(offset, bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  *number = Get16(bytes);
  return S_OK;
}

HRESULT ListTable::WriteEnd(LONG end, uint16_t number) {
  uint32_t offset = 0;
  const HRESULT hr = EndEntryOffset(end, &offset);
  if (FAILED(hr)) return hr;
  uint8_t bytes[2];
  Put16(bytes, number);
  return store_.Write(offset, bytes, sizeof bytes);
}

// With 7 entries, kFirstEntry gives the offset of entry 1 and kLastEntry that of entry 7. The
// count is read first, so a store failure is reported ahead of a bad selector.
HRESULT ListTable::EndEntryOffset(LONG end, uint32_t* offset) {
  uint32_t count = 0;
  const HRESULT hr = Count(&count);
  if (FAILED(hr)) return hr;
  if (end != kFirstEntry && end != kLastEntry) return E_INVALIDARG;
  if (count == 0) return E_INVALIDARG;
  *offset = EntryOffset(end == kFirstEntry ? 1 : count);
  return S_OK;
}

HRESULT ListTable::NextFileNumber(uint32_t* number) {
  std::vector<uint16_t> entries;
  const HRESULT hr = Entries(&entries);
  if (FAILED(hr)) return hr;
  // Gaps are not reused: entries 3, 9 and 5 give 10. An entry of 65535 gives 65536, which no entry
  // can hold, so callers must check the result before narrowing it to 16 bits.
  uint32_t largest = 0;
  for (uint16_t entry : entries) largest = std::max<uint32_t>(largest, entry);
  *number = largest + 1;
  return S_OK;
}

HRESULT ListTable::Append(uint16_t number) {
  uint16_t count = 0;
  HRESULT hr = StoredCount(&count);
  if (FAILED(hr)) return hr;
  if (count >= kMaxTracks) return KV_E_LIST_FULL;
  uint8_t bytes[2];
  Put16(bytes, number);
  // The entry goes in before the count, so if either write fails the stored count does not yet
  // cover the new entry.
  hr = store_.Write(EntryOffset(count + 1u), bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  return WriteCount(count + 1u);
}

HRESULT ListTable::ShiftUp(uint32_t track, uint32_t count, uint16_t number) {
  // Inserting at 2 in a table of 5 moves entries 2 to 5, 8 bytes, and writes 10. At count + 1
  // nothing moves and only the number is written. The caller must have checked that track is in
  // range and that the table has a free place, as neither is tested here.
  const uint32_t moved = kEntrySize * (count - track + 1);
  ScopedTaskMem<uint8_t> buffer;
  HRESULT hr = AllocateBuffer(moved + kEntrySize, buffer);
  if (FAILED(hr)) return hr;
  Put16(buffer.get(), number);
  if (moved > 0) {
    hr = store_.Read(EntryOffset(track), buffer.get() + kEntrySize, moved);
    if (FAILED(hr)) return hr;
  }
  return store_.Write(EntryOffset(track), buffer.get(), moved + kEntrySize);
}

HRESULT ListTable::Remove(uint32_t track) {
  uint32_t count = 0;
  HRESULT hr = Count(&count);
  if (FAILED(hr)) return hr;
  if (track == 0 || track > count) return E_INVALIDARG;
  hr = ShiftDown(track, count);
  if (FAILED(hr)) return hr;
  // The position check has ruled out a count of 0, so this cannot wrap.
  return WriteCount(count - 1);
}

HRESULT ListTable::ShiftDown(uint32_t track, uint32_t count) {
  // Removing entry 2 of 5 reads entries 3 to 5, 6 bytes, and writes 8 over places 2 to 5, the last
  // two of them zero. For the last entry nothing is read and only the zeros are written.
  const uint32_t moved = kEntrySize * (count - track);
  ScopedTaskMem<uint8_t> buffer;
  HRESULT hr = AllocateBuffer(moved + kEntrySize, buffer);
  if (FAILED(hr)) return hr;
  if (moved > 0) {
    hr = store_.Read(EntryOffset(track + 1), buffer.get(), moved);
    if (FAILED(hr)) return hr;
  }
  std::memset(buffer.get() + moved, 0, kEntrySize);
  return store_.Write(EntryOffset(track), buffer.get(), moved + kEntrySize);
}

}  // namespace korvel
