// Storage of every identifier the library defines. The values are the library's own:
// "KV" in the first word, the class or interface number in its low byte.
#include "korvel/korvel.h"

// The first word packs kind and number: kind 0x02 with number 0x0C gives 0x4B56020C. The number
// must stay below 0x100, or its upper bits would be ORed into the kind's byte, and a pair used
// twice would give two names one identifier.
#define KORVEL_GUID(name, kind, number)                      \
  const GUID name = {0x4B560000u | ((kind) << 8) | (number), \
                     0x3000,                                 \
                     0x4B52,                                 \
                     {0x80, 0x4B, 0x6F, 0x72, 0x76, 0x65, 0x6C, static_cast<uint8_t>(kind)}}

extern "C" {

// A const at namespace scope is private to its file unless declared extern before, so other files
// can link to these names only through an earlier declaration.
KORVEL_GUID(LIBID_KORVELLib, 0x00, 0x01);

// Registration writes these as keys and unregistration deletes by the current value, so
// renumbering a class would strand keys already written.
KORVEL_GUID(CLSID_KorvelAudioFile, 0x01, 0x01);
KORVEL_GUID(CLSID_KorvelAudioPbList, 0x01, 0x02);
KORVEL_GUID(CLSID_KorvelAttributeList, 0x01, 0x03);
KORVEL_GUID(CLSID_KorvelAttribute, 0x01, 0x04);
KORVEL_GUID(CLSID_KorvelAttributeFactory, 0x01, 0x05);
KORVEL_GUID(CLSID_KorvelAlbumFile, 0x01, 0x06);
KORVEL_GUID(CLSID_KVALSeq, 0x01, 0x07);
KORVEL_GUID(CLSID_KVALPar, 0x01, 0x08);
KORVEL_GUID(CLSID_KVALMediaObject, 0x01, 0x09);
KORVEL_GUID(CLSID_KVALTempo, 0x01, 0x0A);
KORVEL_GUID(CLSID_KVALFactory, 0x01, 0x0B);
KORVEL_GUID(CLSID_KorvelNameFile, 0x01, 0x0C);
KORVEL_GUID(CLSID_KVAThumbnail, 0x01, 0x0D);

// Numbers start again at 0x01; the kind byte keeps 0x4B560201 apart from the first class,
// 0x4B560101.
KORVEL_GUID(IID_IKorvelAudioFile, 0x02, 0x01);
KORVEL_GUID(IID_IKorvelAudioFile2, 0x02, 0x02);
KORVEL_GUID(IID_IKorvelAudioPbList, 0x02, 0x03);
KORVEL_GUID(IID_IKorvelAudioPbList2, 0x02, 0x04);
KORVEL_GUID(IID_IKorvelAudioPbList3, 0x02, 0x05);
KORVEL_GUID(IID_IKorvelAttributeList, 0x02, 0x06);
KORVEL_GUID(IID_IKorvelAttributeList2, 0x02, 0x07);
KORVEL_GUID(IID_IKorvelAttribute, 0x02, 0x08);
KORVEL_GUID(IID_IKorvelAttribute2, 0x02, 0x09);
KORVEL_GUID(IID_IKorvelAttributeRenderer, 0x02, 0x0A);
KORVEL_GUID(IID_IKorvelAttributeRenderer2, 0x02, 0x0B);
KORVEL_GUID(IID_IKorvelAttributeFactory, 0x02, 0x0C);
KORVEL_GUID(IID_IKorvelAlbumFile, 0x02, 0x0D);
KORVEL_GUID(IID_IKorvelAlbumFile2, 0x02, 0x0E);
KORVEL_GUID(IID_IKVALSeq, 0x02, 0x0F);
KORVEL_GUID(IID_IKVALPar, 0x02, 0x10);
KORVEL_GUID(IID_IKVALMediaObject, 0x02, 0x11);
KORVEL_GUID(IID_IKVALTempo, 0x02, 0x12);
KORVEL_GUID(IID_IKorvelNameFile, 0x02, 0x13);
KORVEL_GUID(IID_IKVAThumbnail, 0x02, 0x14);

}  // extern "C"
