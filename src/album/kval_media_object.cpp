#include "album/kval_media_object.h"

#include <algorithm>
#include <string>
#include <vector>

#include "album/album_layout.h"
#include "common/byte_codec.h"
#include "common/text_fields.h"
#include "shell/class_creators.h"

namespace korvel {

using namespace album_layout;

// No children: the end kind 0.
CKVALMediaObject::CKVALMediaObject(IUnknown* outer)
    : CKVALTimedAttribute(outer, IID_IKVALMediaObject, 0) {}

HRESULT CKVALMediaObject::GetMediaObject(_KVAL_MEDIAOBJECT** ppData) {
  return GetRecord(ppData, kUriOffset,
                   [](const BYTE* value, size_t length, _KVAL_MEDIAOBJECT* media) {
                     media->m_Type = Get16(value + kMediaTypeOffset);
                     media->m_Fill = Get16(value + kMediaFillOffset);
                     media->m_Begin = Get32(value + kMediaBeginOffset);
                     media->m_End = Get32(value + kMediaEndOffset);
                     media->m_ClipBegin = Get32(value + kClipBeginOffset);
                     media->m_ClipEnd = Get32(value + kClipEndOffset);
                     // The URI runs to the end of the value or its first zero byte (a loaded
                     // record brings its padding).
                     const char* uri = reinterpret_cast<const char*>(value + kUriOffset);
                     const char* end = uri + (length - kUriOffset);
                     media->m_URI = ToBstr(std::string(uri, std::find(uri, end, '\0')));
                     return media->m_URI != nullptr ? S_OK : E_OUTOFMEMORY;
                   });
}

HRESULT CKVALMediaObject::PutMediaObject(_KVAL_MEDIAOBJECT* pData) {
  if (pData == nullptr || pData->m_URI == nullptr) return E_INVALIDARG;
  const std::string uri = ToMultiByte(pData->m_URI);
  std::vector<BYTE> value(kUriOffset + uri.size());
  Put16(value.data() + kMediaTypeOffset, pData->m_Type);
  Put16(value.data() + kMediaFillOffset, pData->m_Fill);
  Put32(value.data() + kMediaBeginOffset, pData->m_Begin);
  Put32(value.data() + kMediaEndOffset, pData->m_End);
  Put32(value.data() + kClipBeginOffset, pData->m_ClipBegin);
  Put32(value.data() + kClipEndOffset, pData->m_ClipEnd);
  std::copy(uri.begin(), uri.end(), value.begin() + kUriOffset);
  return parts_.WriteValue(value.data(), value.size());
}

HRESULT CreateKVALMediaObject(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKVALMediaObject>(outer, riid, ppv);
}

}  // namespace korvel
