// The timed-structure attributes whose value is a fixed-size record. Each is its value's field
// table and the two methods of its typed interface; the rest is CKVALFixedValue's.
#include "album/album_layout.h"
#include "album/kval_timed_attribute.h"
#include "shell/class_creators.h"

namespace korvel {

using namespace album_layout;

namespace {

// A sequence (kind 0x81): its children play one after the other. Value: repeat, two zero bytes,
// begin, end.
struct SeqLayout {
  using Record = _KVAL_SEQ;
  static constexpr BYTE kEndKind = kSeqEndKind;
  static constexpr size_t kValueSize = kGroupValueSize;
  static constexpr size_t kUsedSize = kGroupValueSize;
  static constexpr ValueField<Record> kFields[] = {
      {&Record::m_Repeat, kRepeatOffset},
      {&Record::m_Begin, kBeginOffset},
      {&Record::m_End, kEndOffset},
  };
};

// A parallel group (kind 0x83): its children play together. Value: repeat, end sync, begin, end.
struct ParLayout {
  using Record = _KVAL_PAR;
  static constexpr BYTE kEndKind = kParEndKind;
  static constexpr size_t kValueSize = kGroupValueSize;
  static constexpr size_t kUsedSize = kGroupValueSize;
  static constexpr ValueField<Record> kFields[] = {
      {&Record::m_Repeat, kRepeatOffset},
      {&Record::m_EndSync, kEndSyncOffset},
      {&Record::m_Begin, kBeginOffset},
      {&Record::m_End, kEndOffset},
  };
};

// A tempo setting (kind 0x86), without children. Value: resolution, two zero bytes, tempo, four
// zero bytes.
struct TempoLayout {
  using Record = _KVAL_TEMPO;
  static constexpr BYTE kEndKind = 0;
  static constexpr size_t kValueSize = kTempoValueSize;
  static constexpr size_t kUsedSize = kTempoUsedSize;
  static constexpr ValueField<Record> kFields[] = {
      {&Record::m_Resolution, kResolutionOffset},
      {&Record::m_Tempo, kTempoOffset},
  };
};

class CKVALSeq : public CKVALFixedValue<IKVALSeq, SeqLayout> {
 public:
  using CKVALFixedValue::CKVALFixedValue;
  HRESULT GetSeq(_KVAL_SEQ** ppData) override { return GetFixed(ppData); }
  HRESULT PutSeq(_KVAL_SEQ* pData) override { return PutFixed(pData); }
};

class CKVALPar : public CKVALFixedValue<IKVALPar, ParLayout> {
 public:
  using CKVALFixedValue::CKVALFixedValue;
  HRESULT GetPar(_KVAL_PAR** ppData) override { return GetFixed(ppData); }
  HRESULT PutPar(_KVAL_PAR* pData) override { return PutFixed(pData); }
};

class CKVALTempo : public CKVALFixedValue<IKVALTempo, TempoLayout> {
 public:
  using CKVALFixedValue::CKVALFixedValue;
  HRESULT GetTempo(_KVAL_TEMPO** ppData) override { return GetFixed(ppData); }
  HRESULT PutTempo(_KVAL_TEMPO* pData) override { return PutFixed(pData); }
};

}  // namespace

HRESULT CreateKVALSeq(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKVALSeq>(outer, riid, ppv);
}
HRESULT CreateKVALPar(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKVALPar>(outer, riid, ppv);
}
HRESULT CreateKVALTempo(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKVALTempo>(outer, riid, ppv);
}

}  // namespace korvel
