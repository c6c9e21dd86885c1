// The track table of a playback list (the count and up to 400 two-byte entries of file
// numbers), read and edited in the store an operation names. Positions are checked before they
// are used: no read or write leaves the table, whatever the stored count says.
#ifndef KORVEL_SRC_PBLIST_LIST_TABLE_H_
#define KORVEL_SRC_PBLIST_LIST_TABLE_H_

#include <cstdint>
#include <vector>

#include "korvel/com.h"
#include "pblist/list_store.h"

namespace korvel {

class ListTable {
 public:
  explicit ListTable(ListStore& store) : store_(store) {}

  // The stored track count, and the count of entries that exist: the stored one, never above
  // the table's 400 entries (a damaged count reaches no byte beyond the table).
  HRESULT StoredCount(uint16_t* count);
  HRESULT Count(uint32_t* count);
  // KV_E_WRITE when the count cannot be written.
  HRESULT WriteCount(uint32_t count);
  // Entries 1 to the table count, in order.
  HRESULT Entries(std::vector<uint16_t>* entries);
  // Entry `track`; E_INVALIDARG outside 1 to the table count.
  HRESULT Entry(uint32_t track, uint16_t* number);
  // The same for an edit that has just read the table count `count` under the list's lock:
  // only the entry is read.
  HRESULT EntryWithin(uint32_t track, uint32_t count, uint16_t* number);
  // The first (`end` kFirstEntry) or the last (kLastEntry) entry, found after the count is
  // read; E_INVALIDARG for another selector and for an empty table, which has neither: the last
  // entry would be the two bytes in front of the table. Writing keeps the count.
  HRESULT ReadEnd(LONG end, uint16_t* number);
  HRESULT WriteEnd(LONG end, uint16_t number);
  // One above the largest entry (1 for an empty list), in 32 bits.
  HRESULT NextFileNumber(uint32_t* number);
  // `number` behind the last entry; KV_E_LIST_FULL when the table is full.
  HRESULT Append(uint16_t number);
  // Writes `number` at position `track` (1 to count + 1) and moves the entries from there on
  // one place up. The count is not written.
  HRESULT ShiftUp(uint32_t track, uint32_t count, uint16_t number);
  // Removes entry `track` (E_INVALIDARG outside 1 to the table count), the count one less.
  HRESULT Remove(uint32_t track);
  // Moves the entries behind position `track` (1 to count) one place down and zeroes the last.
  // The count is not written.
  HRESULT ShiftDown(uint32_t track, uint32_t count);

 private:
  HRESULT EndEntryOffset(LONG end, uint32_t* offset);

  ListStore& store_;
};

}  // namespace korvel

#endif  // KORVEL_SRC_PBLIST_LIST_TABLE_H_
