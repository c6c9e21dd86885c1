// A media object (kind 0x85): a piece of media named by URI. Value: type, fill, begin, end, clip
// begin, clip end, then the URI's multi-byte text without a terminator.
#ifndef KORVEL_SRC_ALBUM_KVAL_MEDIA_OBJECT_H_
#define KORVEL_SRC_ALBUM_KVAL_MEDIA_OBJECT_H_

#include "album/kval_timed_attribute.h"

namespace korvel {

class CKVALMediaObject : public CKVALTimedAttribute<IKVALMediaObject> {
 public:
  explicit CKVALMediaObject(IUnknown* outer);

  // IKVALMediaObject
  HRESULT GetMediaObject(_KVAL_MEDIAOBJECT** ppData) override;
  HRESULT PutMediaObject(_KVAL_MEDIAOBJECT* pData) override;
};

}  // namespace korvel

#endif  // KORVEL_SRC_ALBUM_KVAL_MEDIA_OBJECT_H_
