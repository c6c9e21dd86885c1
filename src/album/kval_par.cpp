/*
 * Translates a parallel group's four timing fields between the caller's record and the big-endian
 * value kept by the inner attribute.
 */
#include "album/kval_par.h"

#include "album/album_layout.h"
#include "common/byte_codec.h"
#include "shell/class_creators.h"

namespace korvel {

using namespace album_layout;

// The nonzero end kind makes the shared parts create a child list and save an end record.
CKVALPar::CKVALPar(IUnknown* outer) : CKVALTimedAttribute(outer, IID_IKVALPar, kParEndKind) {}

HRESULT CKVALPar::GetPar(_KVAL_PAR** ppData) {
  // GetRecord runs this only when kGroupValueSize bytes are present, so the length needs no second
  // check here.
  return GetRecord(ppData, kGroupValueSize, [](const BYTE* value, size_t, _KVAL_PAR* par) {
    par->m_Repeat = Get16(value + kRepeatOffset);
    par->m_EndSync = Get16(value + kEndSyncOffset);
    par->m_Begin = Get32(value + kBeginOffset);
    par->m_End = Get32(value + kEndOffset);
    return S_OK;
  });
}

HRESULT CKVALPar::PutPar(_KVAL_PAR* pData) {
  if (pData == nullptr) return E_POINTER;
  BYTE value[kGroupValueSize] = {};
  Put16(value + kRepeatOffset, pData->m_Repeat);
  Put16(value + kEndSyncOffset, pData->m_EndSync);
  Put32(value + kBeginOffset, pData->m_Begin);
  Put32(value + kEndOffset, pData->m_End);
  return parts_.WriteValue(value, sizeof value);
}

HRESULT CreateKVALPar(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKVALPar>(outer, riid, ppv);
}

}  // namespace korvel
