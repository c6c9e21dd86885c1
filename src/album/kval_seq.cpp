/*
 * Translates a sequence's repeat, begin and end between the caller's record and the big-endian
 * value kept by the inner attribute.
 */
#include "album/kval_seq.h"

#include "album/album_layout.h"
#include "common/byte_codec.h"
#include "shell/class_creators.h"

namespace korvel {

using namespace album_layout;

// The nonzero end kind is what gives this attribute its list of children.
CKVALSeq::CKVALSeq(IUnknown* outer) : CKVALTimedAttribute(outer, IID_IKVALSeq, kSeqEndKind) {}

HRESULT CKVALSeq::GetSeq(_KVAL_SEQ** ppData) {
  return GetRecord(ppData, kGroupValueSize, [](const BYTE* value, size_t, _KVAL_SEQ* seq) {
    seq->m_Repeat = Get16(value + kRepeatOffset);
    seq->m_Begin = Get32(value + kBeginOffset);
    seq->m_End = Get32(value + kEndOffset);
    return S_OK;
  });
}

HRESULT CKVALSeq::PutSeq(_KVAL_SEQ* pData) {
  if (pData == nullptr) return E_POINTER;
  // Zeroed first because no member covers the two bytes between repeat and begin, which must be
  // stored as zero.
  BYTE value[kGroupValueSize] = {};
  Put16(value + kRepeatOffset, pData->m_Repeat);
  Put32(value + kBeginOffset, pData->m_Begin);
  Put32(value + kEndOffset, pData->m_End);
  return parts_.WriteValue(value, sizeof value);
}

HRESULT CreateKVALSeq(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKVALSeq>(outer, riid, ppv);
}

}  // namespace korvel
