/*
 * Translates a tempo setting between the caller's record and the big-endian value kept by the
 * inner attribute.
 */
#include "album/kval_tempo.h"

#include "album/album_layout.h"
#include "common/byte_codec.h"
#include "shell/class_creators.h"

namespace korvel {

using namespace album_layout;

// No children: the end kind 0.
CKVALTempo::CKVALTempo(IUnknown* outer) : CKVALTimedAttribute(outer, IID_IKVALTempo, 0) {}

HRESULT CKVALTempo::GetTempo(_KVAL_TEMPO** ppData) {
  // Asks only for the bytes it decodes, so a value that lacks the four trailing zeros can still be
  // read.
  return GetRecord(ppData, kTempoUsedSize, [](const BYTE* value, size_t, _KVAL_TEMPO* tempo) {
    tempo->m_Resolution = Get16(value + kResolutionOffset);
    tempo->m_Tempo = Get32(value + kTempoOffset);
    return S_OK;
  });
}

HRESULT CKVALTempo::PutTempo(_KVAL_TEMPO* pData) {
  if (pData == nullptr) return E_POINTER;
  // The zeroed buffer supplies the gap after the resolution and the four closing bytes.
  BYTE value[kTempoValueSize] = {};
  Put16(value + kResolutionOffset, pData->m_Resolution);
  Put32(value + kTempoOffset, pData->m_Tempo);
  return parts_.WriteValue(value, sizeof value);
}

HRESULT CreateKVALTempo(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKVALTempo>(outer, riid, ppv);
}

}  // namespace korvel
