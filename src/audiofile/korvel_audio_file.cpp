// CKorvelAudioFile as an object: construction, interfaces and creation.
#include "audiofile/korvel_audio_file.h"

#include "common/creation_mutex.h"
#include "shell/class_creators.h"

namespace korvel {

CKorvelAudioFile::CKorvelAudioFile(IUnknown* outer)
    : ComObject(outer), creation_mutex_name_(BuildCreationMutexName()) {}

// The slot closes an open handle without writing anything back: a new file needs Close.
CKorvelAudioFile::~CKorvelAudioFile() = default;

// Kind 3 of the library's identifiers: interfaces of its own classes that it does not publish.
const IID IID_IKorvelAudioFileCreation = {
    0x4B560301u, 0x3000, 0x4B52, {0x80, 0x4B, 0x6F, 0x72, 0x76, 0x65, 0x6C, 0x03}};

void* CKorvelAudioFile::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IKorvelAudioFile) || IsEqualIID(riid, IID_IKorvelAudioFile2)) {
    return static_cast<IKorvelAudioFile2*>(this);
  }
  if (IsEqualIID(riid, IID_IKorvelAudioFileCreation)) {
    return static_cast<IKorvelAudioFileCreation*>(this);
  }
  return nullptr;
}

HRESULT CreateKorvelAudioFile(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKorvelAudioFile>(outer, riid, ppv);
}

}  // namespace korvel
