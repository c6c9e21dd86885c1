// Loading an attribute list from its region with one read: the region's bytes come in one
// transfer, then the list's own Load parses them through a handle on memory, so every record
// still goes through the list's factory and is checked as it would be on the file.
#ifndef KORVEL_SRC_ATTRIBUTES_LIST_REGION_H_
#define KORVEL_SRC_ATTRIBUTES_LIST_REGION_H_

#include <vector>

#include "korvel/korvel.h"
#include "korvel/platform.h"

namespace korvel {

// How many bytes past a region's end its load may look at: a terminator that starts inside
// the region is read up to its length word.
DWORD RegionReadSize(DWORD start, ULONG end);

// Loads `list` from `bytes`, which stand at file offset `start` (the region [start, end) and
// what lies behind it up to RegionReadSize), as list->Load(handle, end, terminator) would with
// the handle at `start`. `*position` gets where that handle would stand afterwards.
HRESULT LoadListFromBytes(IKorvelAttributeList* list, const BYTE* bytes, DWORD size, DWORD start,
                          ULONG end, BYTE terminator, DWORD* position);

// Reads `size` bytes at `start` of `file` in one read; `*done` gets the bytes read, fewer only
// where the file ends. KV_E_READ when the read fails or stops short before the file's end.
HRESULT ReadRegion(platform::FileHandle file, DWORD start, BYTE* into, DWORD size, DWORD* done);

// Reads the region [start, end) of `file` (and what RegionReadSize adds) in one read, then
// loads `list` from it as LoadListFromBytes does; the handle's position afterwards is not
// defined. KV_E_READ when the read fails or stops short before the end of the file.
HRESULT LoadListFromRegion(IKorvelAttributeList* list, platform::FileHandle file, DWORD start,
                           ULONG end, BYTE terminator);

}  // namespace korvel

#endif  // KORVEL_SRC_ATTRIBUTES_LIST_REGION_H_
