// CKorvelAudioPbList as an object: construction, interfaces, creation, and the operations whose
// implementation has not landed yet (they answer E_NOTIMPL).
#include "pblist/korvel_audio_pb_list.h"

#include "common/creation_mutex.h"
#include "shell/class_creators.h"

namespace korvel {

CKorvelAudioPbList::CKorvelAudioPbList(IUnknown* outer)
    : ComObject(outer), creation_mutex_name_(BuildCreationMutexName()) {}

// The slot closes a file still held without flushing it; the attribute list is released
// without being saved.
CKorvelAudioPbList::~CKorvelAudioPbList() = default;

void* CKorvelAudioPbList::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IKorvelAudioPbList) || IsEqualIID(riid, IID_IKorvelAudioPbList2) ||
      IsEqualIID(riid, IID_IKorvelAudioPbList3)) {
    return static_cast<IKorvelAudioPbList3*>(this);
  }
  return nullptr;
}

HRESULT CreateKorvelAudioPbList(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKorvelAudioPbList>(outer, riid, ppv);
}

// ---- Still to come ---------------------------------------------------------------------------

// Until the memory image lands, a list file that does not exist cannot be opened.
HRESULT CKorvelAudioPbList::AttachImage(BSTR, ULONG) { return E_INVALIDARG; }

HRESULT CKorvelAudioPbList::PutMakerCode(USHORT) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::GetName1(BSTR* pstrName) {
  if (pstrName != nullptr) *pstrName = nullptr;
  return E_NOTIMPL;
}
HRESULT CKorvelAudioPbList::GetName2(BSTR* pstrName) {
  if (pstrName != nullptr) *pstrName = nullptr;
  return E_NOTIMPL;
}
HRESULT CKorvelAudioPbList::PutName1(BSTR*) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::PutName2(BSTR*) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::GetEndFileNumber(LONG, USHORT*) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::PutEndFileNumber(LONG, USHORT*) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::GetGroupFileName(USHORT, BSTR* pstrFileName) {
  if (pstrFileName != nullptr) *pstrFileName = nullptr;
  return E_NOTIMPL;
}
HRESULT CKorvelAudioPbList::CreateGroupFile(const GUID*, void** ppList) {
  if (ppList != nullptr) *ppList = nullptr;
  return E_NOTIMPL;
}
HRESULT CKorvelAudioPbList::DeleteGroup(USHORT) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::AddTrackList(USHORT, USHORT*) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::InsertTrackList(USHORT, USHORT, USHORT*) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::RemoveTrackList(USHORT, USHORT*) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::PutHeaderEx(_KVA_PBLISTHEADER*, LONG) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::DeleteGroupList(LONG, USHORT*) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::CreateInMemory(BSTR, LONG) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::CreateGroupInMemory(const GUID*, void** ppList) {
  if (ppList != nullptr) *ppList = nullptr;
  return E_NOTIMPL;
}
HRESULT CKorvelAudioPbList::GetGroupNumber(USHORT*) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::PutGroupNumber(USHORT) { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::SaveToFile() { return E_NOTIMPL; }
HRESULT CKorvelAudioPbList::LoadToMemory(BSTR, LONG) { return E_NOTIMPL; }

}  // namespace korvel
