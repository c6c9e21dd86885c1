// CKorvelAudioPbList: group files, lists whose numbers are entries of this one, on the card or
// in memory, and the group number an object keeps.
#include <bitset>

#include "audiofile/audio_file_names.h"
#include "common/creation_mutex.h"
#include "common/cx_lock.h"
#include "common/memory.h"
#include "common/out_param.h"
#include "common/text_fields.h"
#include "korvel/comptr.h"
#include "pblist/korvel_audio_pb_list.h"
#include "pblist/list_table.h"
#include "pblist/pblist_helpers.h"
#include "pblist/pblist_layout.h"

namespace korvel {

using namespace pblist_layout;
using pblist_helpers::BstrOf;

namespace {

constexpr ULONG kGroupFileAccess = GENERIC_READ | GENERIC_WRITE;

}  // namespace

// ---- Group files ----------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::GetGroupFileName(USHORT Track, BSTR* pstrFileName) try {
  if (pstrFileName == nullptr) return E_INVALIDARG;
  *pstrFileName = nullptr;
  return EntryFileName(Track, &CKorvelAudioPbList::GroupFilePath, pstrFileName);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::ChooseGroupNumber(uint32_t* number) {
  std::vector<uint16_t> entries;
  HRESULT hr = ListTable(store()).Entries(&entries);
  if (FAILED(hr)) return hr;
  uint32_t largest = 0;
  std::bitset<kMaxFreeGroupNumber + 1> taken;
  for (uint16_t entry : entries) {
    largest = std::max<uint32_t>(largest, entry);
    if (entry <= kMaxFreeGroupNumber) taken.set(entry);
  }
  if (!image_store_.held()) {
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
  const HRESULT ready = BeginInterfaceOut(riid, ppList);
  if (FAILED(ready)) return ready;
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

// ---- Groups in memory -----------------------------------------------------------------------

HRESULT CKorvelAudioPbList::CreateGroupInMemory(const GUID* riid, void** ppList) try {
  return NewGroup(riid, ppList, [this](IKorvelAudioPbList3* group, uint32_t number) {
    group_number_ = static_cast<uint16_t>(number);
    ScopedBstr name = BstrOf(GroupFilePath(number));
    const HRESULT hr = group->CreateInMemory(name.get(), pblist_helpers::kPageReadWrite);
    if (FAILED(hr)) return hr;
    return group->PutGroupNumber(static_cast<USHORT>(number));
  });
} catch (...) {
  return CaughtResult();
}

// The group number is kept in the object only.
HRESULT CKorvelAudioPbList::GetGroupNumber(USHORT* pNumber) {
  return HandOut<USHORT>(group_number_, pNumber);
}

HRESULT CKorvelAudioPbList::PutGroupNumber(USHORT Number) {
  group_number_ = Number;
  return S_OK;
}

}  // namespace korvel
