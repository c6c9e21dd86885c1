// CKorvelAudioPbList: the maker code, direct access to the two names, the first and last
// entries, group files, batch editing of the track table and the header with a chosen file
// identifier.
//
// As in the rest of the list, positions are checked before they are used: none reaches a byte
// outside the table, the list's 16384 bytes or the caller's arrays.
#include <bitset>
#include <cstring>

#include "audiofile/audio_file_names.h"
#include "common/byte_codec.h"
#include "common/creation_mutex.h"
#include "common/cx_lock.h"
#include "common/memory.h"
#include "common/text_fields.h"
#include "korvel/comptr.h"
#include "pblist/korvel_audio_pb_list.h"
#include "pblist/pblist_helpers.h"
#include "pblist/pblist_layout.h"

namespace korvel {

using namespace pblist_layout;
using pblist_helpers::AllocateBuffer;
using pblist_helpers::BstrOf;

namespace {

constexpr ULONG kGroupFileAccess = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t kMultiByteCharCode = 0;  // the names that are always multi-byte text

}  // namespace

// ---- Maker code -----------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::PutMakerCode(USHORT MakerCode) {
  maker_code_ = MakerCode;  // reaches the list with the next stamp
  return S_OK;
}

// ---- Names ----------------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::GetName1(BSTR* pstrName) try {
  CXLock hold(&lock_);
  if (pstrName == nullptr) return E_POINTER;
  *pstrName = nullptr;
  uint8_t field[kName1Size];
  const HRESULT hr = ReadList(kName1Offset, field, kName1Size);
  if (FAILED(hr)) return hr;
  return DecodeTextField(field, kName1Size, kMultiByteCharCode, kName1Size, pstrName);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::GetName2(BSTR* pstrName) try {
  CXLock hold(&lock_);
  if (pstrName == nullptr) return E_POINTER;
  *pstrName = nullptr;
  uint8_t code[2];
  HRESULT hr = ReadList(kCharCode2Offset, code, sizeof code);
  if (FAILED(hr)) return hr;
  uint8_t field[kName2Size];
  hr = ReadList(kName2Offset, field, kName2Size);
  if (FAILED(hr)) return hr;
  return DecodeTextField(field, kName2Size, Get16(code), kName2MaxUnits, pstrName);
} catch (...) {
  return CaughtResult();
}

// Neither name writer changes a character code or stamps the revision.
HRESULT CKorvelAudioPbList::PutName1(BSTR* pstrName) try {
  CXLock hold(&lock_);
  uint8_t field[kName1Size];
  EncodeTextField(pstrName != nullptr ? *pstrName : nullptr, kMultiByteCharCode, kPutName1MaxBytes,
                  0, field, kName1Size);
  return WriteList(kName1Offset, field, kName1Size);
} catch (...) {
  return CaughtResult();
}

// Always multi-byte text, whatever character code 2 says.
HRESULT CKorvelAudioPbList::PutName2(BSTR* pstrName) try {
  CXLock hold(&lock_);
  uint8_t field[kName2Size];
  EncodeTextField(pstrName != nullptr ? *pstrName : nullptr, kMultiByteCharCode, kName2MaxBytes, 0,
                  field, kName2Size);
  return WriteList(kName2Offset, field, kName2Size);
} catch (...) {
  return CaughtResult();
}

// ---- First and last entries -----------------------------------------------------------------

namespace {

// The entry a selector names in a table of `count` entries. An empty table has neither: the
// last entry would be the two bytes in front of the table.
HRESULT EndEntryOffset(LONG end, uint32_t count, uint32_t* offset) {
  if (end != kFirstEntry && end != kLastEntry) return E_INVALIDARG;
  if (count == 0) return E_INVALIDARG;
  *offset = EntryOffset(end == kFirstEntry ? 1 : count);
  return S_OK;
}

}  // namespace

// Always on the file, also in memory mode.
HRESULT CKorvelAudioPbList::GetEndFileNumber(LONG End, USHORT* pFileNumber) {
  CXLock hold(&lock_);
  FileOnly on_file(this);
  if (pFileNumber == nullptr) return E_POINTER;
  uint32_t count = 0;
  HRESULT hr = ReadTableCount(&count);
  if (FAILED(hr)) return hr;
  uint32_t offset = 0;
  hr = EndEntryOffset(End, count, &offset);
  if (FAILED(hr)) return hr;
  uint8_t bytes[2];
  hr = ReadList(offset, bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  *pFileNumber = Get16(bytes);
  return S_OK;
}

// Always on the file; the count stays and there is no stamp.
HRESULT CKorvelAudioPbList::PutEndFileNumber(LONG End, USHORT* pFileNumber) {
  CXLock hold(&lock_);
  FileOnly on_file(this);
  if (pFileNumber == nullptr) return E_POINTER;
  uint32_t count = 0;
  HRESULT hr = ReadTableCount(&count);
  if (FAILED(hr)) return hr;
  uint32_t offset = 0;
  hr = EndEntryOffset(End, count, &offset);
  if (FAILED(hr)) return hr;
  uint8_t bytes[2];
  Put16(bytes, *pFileNumber);
  return WriteList(offset, bytes, sizeof bytes);
}

// ---- Group files ----------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::GetGroupFileName(USHORT Track, BSTR* pstrFileName) try {
  if (pstrFileName == nullptr) return E_INVALIDARG;
  *pstrFileName = nullptr;
  USHORT number = 0;
  const HRESULT hr = GetTrackFileNumber(Track, &number);  // E_INVALIDARG outside 1 to the count
  if (FAILED(hr)) return hr;
  *pstrFileName = ToBstr(GroupFilePath(number));
  return *pstrFileName == nullptr ? E_OUTOFMEMORY : S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::ChooseGroupNumber(uint32_t* number) {
  std::vector<uint16_t> entries;
  HRESULT hr = ReadEntries(&entries);
  if (FAILED(hr)) return hr;
  uint32_t largest = 0;
  std::bitset<kMaxFreeGroupNumber + 1> taken;
  for (uint16_t entry : entries) {
    largest = std::max<uint32_t>(largest, entry);
    if (entry <= kMaxFreeGroupNumber) taken.set(entry);
  }
  if (!InMemory()) {
    // The smallest free number; one whose group file is on the card (of a list that has not
    // entered it yet) is not free either: creating it again would empty that group.
    for (uint32_t n = 1; n <= kMaxFreeGroupNumber; ++n) {
      if (!taken.test(n) && !platform::FileExists(GroupFilePath(n).c_str())) {
        *number = n;
        return S_OK;
      }
    }
  }
  *number = largest + 1;
  return SkipExistingFiles(number, &CKorvelAudioPbList::GroupFilePath) ? S_OK : KV_E_CREATE_FAILED;
}

// Holds the list's lock around the creation mutex (the order of the two locks everywhere), so
// that the number is chosen and entered without another thread's edit between. The new group
// object takes its own lock under the mutex; nobody else can reach that object yet.
HRESULT CKorvelAudioPbList::NewGroup(
    const GUID* riid, void** ppList,
    const std::function<HRESULT(IKorvelAudioPbList3* group, uint32_t number)>& make) {
  CXLock hold(&lock_);
  if (ppList == nullptr) return E_POINTER;
  *ppList = nullptr;
  if (riid == nullptr) return E_POINTER;
  ComPtr<IKorvelAudioPbList3> group;
  HRESULT hr = CreateInstance(CLSID_KorvelAudioPbList, group);
  if (FAILED(hr)) return hr;
  // Asked before anything is created, so that a refused interface leaves no group behind.
  ComPtr<IUnknown> wanted;
  hr = group->QueryInterface(*riid, wanted.out());
  if (FAILED(hr)) return hr;

  uint32_t number = 0;
  hr = WithCreationMutex(creation_mutex_name_, [&]() -> HRESULT {
    const HRESULT step = ChooseGroupNumber(&number);
    if (FAILED(step)) return step;
    return make(group.get(), number);
  });
  if (FAILED(hr)) return hr;
  hr = AddTrack(static_cast<USHORT>(number));
  if (FAILED(hr)) return hr;  // a group file made stays on the card
  *ppList = wanted.Detach();
  return S_OK;
}

HRESULT CKorvelAudioPbList::CreateGroupFile(const GUID* riid, void** ppList) try {
  return NewGroup(riid, ppList, [this](IKorvelAudioPbList3* group, uint32_t number) {
    ScopedBstr name = BstrOf(GroupFilePath(number));
    return group->Create(name.get(), kGroupFileAccess, 0);
  });
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::DeleteGroup(USHORT Track) {
  return DeleteEntryAndFile(Track, &CKorvelAudioPbList::GroupFilePath);
}

HRESULT CKorvelAudioPbList::DeleteGroupList(LONG cTracks, USHORT* pTrack) {
  return DeleteEntriesAndFiles(cTracks, pTrack, &CKorvelAudioPbList::GroupFilePath);
}

// ---- Batch editing, always on the file ------------------------------------------------------

HRESULT CKorvelAudioPbList::AddTrackList(USHORT cFileNumbers, USHORT* pFileNumber) {
  CXLock hold(&lock_);
  FileOnly on_file(this);
  if (cFileNumbers > 0 && pFileNumber == nullptr) return E_POINTER;
  for (uint32_t i = 0; i < cFileNumbers; ++i) {
    uint16_t count = 0;
    HRESULT hr = ReadStoredCount(&count);
    if (FAILED(hr)) return hr;
    if (count >= kMaxTracks) return KV_E_LIST_FULL;  // the numbers added so far stay
    uint8_t bytes[2];
    Put16(bytes, pFileNumber[i]);
    hr = WriteList(EntryOffset(count + 1u), bytes, sizeof bytes);
    if (FAILED(hr)) return hr;
    hr = WriteTrackCount(count + 1u);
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
  FileOnly on_file(this);
  if (cFileNumbers > 0 && pFileNumber == nullptr) return E_POINTER;
  if (Track == 0) return E_INVALIDARG;  // no entry stands in front of the first
  for (uint32_t i = 0; i < cFileNumbers; ++i) {
    const uint32_t position = Track + i;
    uint16_t count = 0;
    HRESULT hr = ReadStoredCount(&count);
    if (FAILED(hr)) return hr;
    if (count >= kMaxTracks || position > count) return KV_E_LIST_FULL;
    hr = ShiftUp(position, count, pFileNumber[i]);
    if (FAILED(hr)) return hr;
    hr = WriteTrackCount(count + 1u);
    if (FAILED(hr)) return hr;
  }
  Flush();
  StampRevision();
  return S_OK;
}

// Positions refer to the list before the call, in any order; one given twice is removed once.
HRESULT CKorvelAudioPbList::RemoveTrackList(USHORT cTracks, USHORT* pTrack) {
  CXLock hold(&lock_);
  FileOnly on_file(this);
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
    uint32_t count = 0;
    hr = ReadTableCount(&count);
    if (FAILED(hr)) return hr;
    if (count == 0 || track > count) return E_INVALIDARG;  // earlier removals stay
    hr = ShiftDown(track, count);
    if (FAILED(hr)) return hr;
    hr = WriteTrackCount(count - 1);
    if (FAILED(hr)) return hr;
    for (uint32_t j = i + 1; j < cTracks; ++j) {
      if (positions.get()[j] > track) --positions.get()[j];
    }
  }
  Flush();
  StampRevision();
  return S_OK;
}

// ---- Header with a chosen identifier --------------------------------------------------------

// On the image in memory mode, else on the file.
HRESULT CKorvelAudioPbList::PutHeaderEx(_KVA_PBLISTHEADER* pData, LONG dwFileId) try {
  CXLock hold(&lock_);
  return WriteHeader(pData, static_cast<uint32_t>(dwFileId));
} catch (...) {
  return CaughtResult();
}

}  // namespace korvel
