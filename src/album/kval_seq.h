// A sequence (kind 0x81): its children play one after the other. Value: repeat, two zero bytes,
// begin, end.
#ifndef KORVEL_SRC_ALBUM_KVAL_SEQ_H_
#define KORVEL_SRC_ALBUM_KVAL_SEQ_H_

#include "album/kval_timed_attribute.h"

namespace korvel {

class CKVALSeq : public CKVALTimedAttribute<IKVALSeq> {
 public:
  explicit CKVALSeq(IUnknown* outer);

  // IKVALSeq
  HRESULT GetSeq(_KVAL_SEQ** ppData) override;
  HRESULT PutSeq(_KVAL_SEQ* pData) override;
};

}  // namespace korvel

#endif  // KORVEL_SRC_ALBUM_KVAL_SEQ_H_
