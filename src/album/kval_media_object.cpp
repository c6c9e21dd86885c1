/*
 * Converts between a media object's stored bytes and its record, whose URI is the one part of
 * variable length. Both directions share the kMediaFields table, so the fixed fields cannot drift
 * apart between reading and writing. The text helpers and containers may throw, so each method
 * turns exceptions into an HRESULT before they reach the COM caller.
 */
#include "album/kval_media_object.h"

#include <algorithm>
#include <string>
#include <vector>

#include "album/album_layout.h"
#include "common/memory.h"
#include "common/text_fields.h"
#include "shell/class_creators.h"

namespace korvel {

using namespace album_layout;

namespace {

// The value's fields before the URI.
constexpr ValueField<_KVAL_MEDIAOBJECT> kMediaFields[] = {
    {&_KVAL_MEDIAOBJECT::m_Type, kMediaTypeOffset},
    {&_KVAL_MEDIAOBJECT::m_Fill, kMediaFillOffset},
    {&_KVAL_MEDIAOBJECT::m_Begin, kMediaBeginOffset},
    {&_KVAL_MEDIAOBJECT::m_End, kMediaEndOffset},
    {&_KVAL_MEDIAOBJECT::m_ClipBegin, kClipBeginOffset},
    {&_KVAL_MEDIAOBJECT::m_ClipEnd, kClipEndOffset},
};

}  // namespace

// No children: the end kind 0.
CKVALMediaObject::CKVALMediaObject(IUnknown* outer)
    : CKVALTimedAttribute(outer, IID_IKVALMediaObject, 0) {}

HRESULT CKVALMediaObject::GetMediaObject(_KVAL_MEDIAOBJECT** ppData) try {
  return GetRecord(ppData, kUriOffset,
                   [](const BYTE* value, size_t length, _KVAL_MEDIAOBJECT* media) {
                     DecodeFields(kMediaFields, value, media);
                     // The URI runs to the end of the value or its first zero byte (a loaded
                     // record brings its padding).
                     const char* uri = reinterpret_cast<const char*>(value + kUriOffset);
                     // A tail of "a.jpg" and three zero bytes gives five characters; a value that
                     // stops at kUriOffset gives an empty string.
                     const char* end = uri + (length - kUriOffset);
                     media->m_URI = ToBstr(std::string(uri, std::find(uri, end, '\0')));
                     return media->m_URI != nullptr ? S_OK : E_OUTOFMEMORY;
                   });
} catch (...) {
  return CaughtResult();
}

HRESULT CKVALMediaObject::PutMediaObject(_KVAL_MEDIAOBJECT* pData) try {
  // A null URI is refused, but an empty one is accepted and stores just the fixed fields.
  if (pData == nullptr || pData->m_URI == nullptr) return E_INVALIDARG;
  const std::string uri = ToMultiByte(pData->m_URI);
  // The size counts converted bytes, not wide characters, and WriteValue refuses a total above
  // kMaxValueSize.
  std::vector<BYTE> value(kUriOffset + uri.size());
  EncodeFields(kMediaFields, *pData, value.data());
  std::copy(uri.begin(), uri.end(), value.begin() + kUriOffset);
  return parts_.WriteValue(value.data(), value.size());
} catch (...) {
  return CaughtResult();
}

HRESULT CreateKVALMediaObject(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKVALMediaObject>(outer, riid, ppv);
}

}  // namespace korvel
