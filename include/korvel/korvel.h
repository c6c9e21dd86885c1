// The Korvel card library: class and interface identifiers, the interfaces and records of
// every file kind, and the library's entry points. Include this one header.
#ifndef KORVEL_KORVEL_H_
#define KORVEL_KORVEL_H_

#include "korvel/com.h"
#include "korvel/export.h"
#include "korvel/result_codes.h"

extern "C" {

// Type library.
KORVEL_API extern const GUID LIBID_KORVELLib;

// The thirteen creatable classes, in the order of the class table.
KORVEL_API extern const CLSID CLSID_KorvelAudioFile;
KORVEL_API extern const CLSID CLSID_KorvelAudioPbList;
KORVEL_API extern const CLSID CLSID_KorvelAttributeList;
KORVEL_API extern const CLSID CLSID_KorvelAttribute;
KORVEL_API extern const CLSID CLSID_KorvelAttributeFactory;
KORVEL_API extern const CLSID CLSID_KorvelAlbumFile;
KORVEL_API extern const CLSID CLSID_KVALSeq;
KORVEL_API extern const CLSID CLSID_KVALPar;
KORVEL_API extern const CLSID CLSID_KVALMediaObject;
KORVEL_API extern const CLSID CLSID_KVALTempo;
KORVEL_API extern const CLSID CLSID_KVALFactory;
KORVEL_API extern const CLSID CLSID_KorvelNameFile;
KORVEL_API extern const CLSID CLSID_KVAThumbnail;

// Interfaces.
KORVEL_API extern const IID IID_IKorvelAudioFile;
KORVEL_API extern const IID IID_IKorvelAudioFile2;
KORVEL_API extern const IID IID_IKorvelAudioPbList;
KORVEL_API extern const IID IID_IKorvelAudioPbList2;
KORVEL_API extern const IID IID_IKorvelAudioPbList3;
KORVEL_API extern const IID IID_IKorvelAttributeList;
KORVEL_API extern const IID IID_IKorvelAttributeList2;
KORVEL_API extern const IID IID_IKorvelAttribute;
KORVEL_API extern const IID IID_IKorvelAttribute2;
KORVEL_API extern const IID IID_IKorvelAttributeRenderer;
KORVEL_API extern const IID IID_IKorvelAttributeRenderer2;
KORVEL_API extern const IID IID_IKorvelAttributeFactory;
KORVEL_API extern const IID IID_IKorvelAlbumFile;
KORVEL_API extern const IID IID_IKorvelAlbumFile2;
KORVEL_API extern const IID IID_IKVALSeq;
KORVEL_API extern const IID IID_IKVALPar;
KORVEL_API extern const IID IID_IKVALMediaObject;
KORVEL_API extern const IID IID_IKVALTempo;
KORVEL_API extern const IID IID_IKorvelNameFile;
KORVEL_API extern const IID IID_IKVAThumbnail;

// The library's entry points.
KORVEL_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
KORVEL_API HRESULT DllCanUnloadNow(void);
KORVEL_API HRESULT DllRegisterServer(void);
KORVEL_API HRESULT DllUnregisterServer(void);

}  // extern "C"

#include "korvel/album.h"
#include "korvel/attributes.h"
#include "korvel/audiofile.h"
#include "korvel/namefile.h"
#include "korvel/pblist.h"

#endif  // KORVEL_KORVEL_H_
