// An interface of the library's own audio file class that the published ones do not have: the
// playback list asks for it so that choosing a new track's number and making its file are one
// exclusive create. A class a client registered in the library's place lacks it; the list then
// takes the published steps.
#ifndef KORVEL_SRC_AUDIOFILE_AUDIO_FILE_CREATION_H_
#define KORVEL_SRC_AUDIOFILE_AUDIO_FILE_CREATION_H_

#include "korvel/korvel.h"

namespace korvel {

extern const IID IID_IKorvelAudioFileCreation;

struct IKorvelAudioFileCreation : public IUnknown {
  // Create's steps on a file that must not exist yet: S_FALSE, with no file made, when the
  // name is taken (by a file, a directory or a link); otherwise what Create answers.
  virtual HRESULT CreateExclusive(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) = 0;

 protected:
  ~IKorvelAudioFileCreation() = default;
};

}  // namespace korvel

#endif  // KORVEL_SRC_AUDIOFILE_AUDIO_FILE_CREATION_H_
