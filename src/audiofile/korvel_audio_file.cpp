// CKorvelAudioFile as an object: construction, interfaces, creation, and the operations whose
// implementation has not landed yet (they answer E_NOTIMPL).
#include "audiofile/korvel_audio_file.h"

#include "common/creation_mutex.h"
#include "shell/class_creators.h"

namespace korvel {

CKorvelAudioFile::CKorvelAudioFile(IUnknown* outer)
    : ComObject(outer), creation_mutex_name_(BuildCreationMutexName()) {}

// The slot closes an open handle without writing anything back: a new file needs Close.
CKorvelAudioFile::~CKorvelAudioFile() = default;

void* CKorvelAudioFile::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IKorvelAudioFile) || IsEqualIID(riid, IID_IKorvelAudioFile2)) {
    return static_cast<IKorvelAudioFile2*>(this);
  }
  return nullptr;
}

HRESULT CreateKorvelAudioFile(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKorvelAudioFile>(outer, riid, ppv);
}

// Until the attribute list is wired in, no file carries the codec attribute.
HRESULT CKorvelAudioFile::LookupCodecAttribute(std::vector<uint8_t>* value) {
  value->clear();
  return S_FALSE;
}

// ---- Still to come ---------------------------------------------------------------------------

HRESULT CKorvelAudioFile::Divide(LONG, BSTR) { return E_NOTIMPL; }
HRESULT CKorvelAudioFile::Combine(BSTR) { return E_NOTIMPL; }
HRESULT CKorvelAudioFile::GetProperty(USHORT, USHORT, USHORT*, BYTE*, USHORT*) { return E_NOTIMPL; }
HRESULT CKorvelAudioFile::PutProperty(USHORT, USHORT, USHORT, BYTE*, USHORT) { return E_NOTIMPL; }
HRESULT CKorvelAudioFile::GetRawData(LONG, LONG, LONG*, BYTE*) { return E_NOTIMPL; }
HRESULT CKorvelAudioFile::PutRawData(LONG, LONG, LONG*, BYTE*) { return E_NOTIMPL; }
HRESULT CKorvelAudioFile::GetAttributeList(const GUID*, void** ppList) {
  if (ppList != nullptr) *ppList = nullptr;
  return E_NOTIMPL;
}
HRESULT CKorvelAudioFile::GetAttributeListData(BYTE** ppData, LONG*) {
  if (ppData != nullptr) *ppData = nullptr;
  return E_NOTIMPL;
}
HRESULT CKorvelAudioFile::PutAttributeListData(BYTE*, LONG) { return E_NOTIMPL; }
HRESULT CKorvelAudioFile::GetTrackInfMacTargetSize(LONG*) { return E_NOTIMPL; }
HRESULT CKorvelAudioFile::GetTrackInfMacTargetData(LONG, LONG*, BYTE*) { return E_NOTIMPL; }
HRESULT CKorvelAudioFile::PutMode(LONG) { return E_NOTIMPL; }
HRESULT CKorvelAudioFile::PutCodec(LONG) { return E_NOTIMPL; }
HRESULT CKorvelAudioFile::GetCodecInfo(LONG*, LONG*) { return E_NOTIMPL; }

}  // namespace korvel
