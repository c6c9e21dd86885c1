// Creation functions of the thirteen classes, one per class, each defined in its class's
// source file. They follow CreateComObject's contract.
#ifndef KORVEL_SRC_SHELL_CLASS_CREATORS_H_
#define KORVEL_SRC_SHELL_CLASS_CREATORS_H_

#include "korvel/com.h"

namespace korvel {

// One signature for all classes lets the class table store these functions and ClassFactory call
// them without knowing the class. With a non-null `outer` the object is created as its inner part,
// and `riid` must then be IID_IUnknown.
typedef HRESULT (*CreateFn)(IUnknown* outer, REFIID riid, void** ppv);

// Under that contract a null `ppv` gives E_POINTER, and `*ppv` is cleared before the object is
// made, so it is null if creation fails.
HRESULT CreateKorvelAudioFile(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateKorvelAudioPbList(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateKorvelAttributeList(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateKorvelAttribute(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateKorvelAttributeFactory(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateKorvelAlbumFile(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateKVALSeq(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateKVALPar(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateKVALMediaObject(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateKVALTempo(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateKVALFactory(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateKorvelNameFile(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateKVAThumbnail(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace korvel

#endif  // KORVEL_SRC_SHELL_CLASS_CREATORS_H_
