// CKorvelAudioPbList as an object: construction, interfaces and creation.
#include "pblist/korvel_audio_pb_list.h"

#include "common/creation_mutex.h"
#include "shell/class_creators.h"

namespace korvel {

CKorvelAudioPbList::CKorvelAudioPbList(IUnknown* outer)
    : ComObject(outer), creation_mutex_name_(BuildCreationMutexName()) {}

// The slot closes a file still held without flushing it; the attribute list is released
// without being saved; an image held is let go (the last holder anywhere ends it).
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

}  // namespace korvel
