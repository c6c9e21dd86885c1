// A tempo setting (kind 0x86). Value: resolution, two zero bytes, tempo, four zero bytes.
#ifndef KORVEL_SRC_ALBUM_KVAL_TEMPO_H_
#define KORVEL_SRC_ALBUM_KVAL_TEMPO_H_

#include "album/kval_timed_attribute.h"

namespace korvel {

class CKVALTempo : public CKVALTimedAttribute<IKVALTempo> {
 public:
  explicit CKVALTempo(IUnknown* outer);

  // IKVALTempo
  HRESULT GetTempo(_KVAL_TEMPO** ppData) override;
  HRESULT PutTempo(_KVAL_TEMPO* pData) override;
};

}  // namespace korvel

#endif  // KORVEL_SRC_ALBUM_KVAL_TEMPO_H_
