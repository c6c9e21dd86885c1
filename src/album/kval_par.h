// A parallel group (kind 0x83): its children play together. Value: repeat, end sync, begin, end.
#ifndef KORVEL_SRC_ALBUM_KVAL_PAR_H_
#define KORVEL_SRC_ALBUM_KVAL_PAR_H_

#include "album/kval_timed_attribute.h"

namespace korvel {

class CKVALPar : public CKVALTimedAttribute<IKVALPar> {
 public:
  explicit CKVALPar(IUnknown* outer);

  // IKVALPar
  HRESULT GetPar(_KVAL_PAR** ppData) override;
  HRESULT PutPar(_KVAL_PAR* pData) override;
};

}  // namespace korvel

#endif  // KORVEL_SRC_ALBUM_KVAL_PAR_H_
