// CKorvelAudioFile as an object: construction, interfaces and creation.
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

}  // namespace korvel
