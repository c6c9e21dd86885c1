/*
 * Maps class ids and class names to the rows that describe the classes and hold their creation
 * functions. Both searches walk the table from the top and return a pointer into it, which stays
 * valid and must not be freed.
 */
#include "shell/class_table.h"

#include "korvel/korvel.h"

namespace korvel {

// Adjacent literals are joined, so `prefix` and `name` must be string literals: "KVInfo" and
// "KVALSeq" give "KVInfo.KVALSeq.1" and "KVInfo.KVALSeq".
#define KORVEL_CLASS(clsid, prefix, name, create) \
  { &(clsid), name, prefix "." name ".1", prefix "." name, name " Class", create }

const ClassEntry kClassTable[] = {
    KORVEL_CLASS(CLSID_KorvelAudioFile, "Korvel", "KorvelAudioFile", CreateKorvelAudioFile),
    KORVEL_CLASS(CLSID_KorvelAudioPbList, "Korvel", "KorvelAudioPbList", CreateKorvelAudioPbList),
    KORVEL_CLASS(CLSID_KorvelAttributeList, "Korvel", "KorvelAttributeList",
                 CreateKorvelAttributeList),
    KORVEL_CLASS(CLSID_KorvelAttribute, "Korvel", "KorvelAttribute", CreateKorvelAttribute),
    KORVEL_CLASS(CLSID_KorvelAttributeFactory, "Korvel", "KorvelAttributeFactory",
                 CreateKorvelAttributeFactory),
    KORVEL_CLASS(CLSID_KorvelAlbumFile, "KVInfo", "KorvelAlbumFile", CreateKorvelAlbumFile),
    KORVEL_CLASS(CLSID_KVALSeq, "KVInfo", "KVALSeq", CreateKVALSeq),
    KORVEL_CLASS(CLSID_KVALPar, "KVInfo", "KVALPar", CreateKVALPar),
    KORVEL_CLASS(CLSID_KVALMediaObject, "KVInfo", "KVALMediaObject", CreateKVALMediaObject),
    KORVEL_CLASS(CLSID_KVALTempo, "KVInfo", "KVALTempo", CreateKVALTempo),
    KORVEL_CLASS(CLSID_KVALFactory, "KVInfo", "KVALFactory", CreateKVALFactory),
    KORVEL_CLASS(CLSID_KorvelNameFile, "KVInfo", "KorvelNameFile", CreateKorvelNameFile),
    KORVEL_CLASS(CLSID_KVAThumbnail, "Korvel", "KVAThumbnail", CreateKVAThumbnail),
};
// Computed from the table, so a new row is counted without further change.
const size_t kClassCount = sizeof kClassTable / sizeof kClassTable[0];

#undef KORVEL_CLASS

const ClassEntry* FindClass(REFCLSID clsid) {
  for (size_t i = 0; i < kClassCount; ++i) {
    if (IsEqualCLSID(*kClassTable[i].clsid, clsid)) return &kClassTable[i];
  }
  return nullptr;
}

namespace {

// Folds ASCII letters only; 32 is the distance from 'A' to 'a'.
OLECHAR FoldCase(OLECHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<OLECHAR>(c + 32) : c; }

// Class names compare as registry keys do: ignoring the case of letters.
bool NameEquals(const OLECHAR* wide, const char* narrow) {
  // A shorter `wide` stops the loop at its terminator, which differs from the current character of
  // `narrow`, so nothing past its end is read.
  for (; *narrow != '\0'; ++wide, ++narrow) {
    const OLECHAR expected = static_cast<OLECHAR>(static_cast<unsigned char>(*narrow));
    if (FoldCase(*wide) != FoldCase(expected)) return false;
  }
  // Both must end together, or a longer name would match on its prefix.
  return *wide == 0;
}

}  // namespace

const ClassEntry* FindClassByName(const OLECHAR* name) {
  if (name == nullptr) return nullptr;
  for (size_t i = 0; i < kClassCount; ++i) {
    if (NameEquals(name, kClassTable[i].prog_id) ||
        NameEquals(name, kClassTable[i].version_independent)) {
      return &kClassTable[i];
    }
  }
  return nullptr;
}

}  // namespace korvel
