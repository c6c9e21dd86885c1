// What the four timed-structure attributes share. Each is an aggregate: a plain attribute
// created inside it keeps the kind, the header fields and the value (the encoded record), and a
// sequence or parallel group also holds an attribute list of its children. Queries for
// IKorvelAttribute(2) go to the inner attribute and, for a group, IKorvelAttributeList(2) to the
// inner list, so that lists and factories treat a typed attribute as an attribute.
#ifndef KORVEL_SRC_ALBUM_KVAL_TIMED_ATTRIBUTE_H_
#define KORVEL_SRC_ALBUM_KVAL_TIMED_ATTRIBUTE_H_

#include <cstddef>
#include <cstring>

#include "common/byte_codec.h"
#include "common/memory.h"
#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "shell/com_object.h"

namespace korvel {

// One big-endian field of a value: a 16- or 32-bit member of `Record` at a byte offset. A value's
// layout is a table of these, which decodes and encodes it both ways.
template <class Record>
struct ValueField {
  constexpr ValueField(USHORT Record::*member, size_t at) : short_member(member), offset(at) {}
  constexpr ValueField(ULONG Record::*member, size_t at) : long_member(member), offset(at) {}
  USHORT Record::*short_member = nullptr;
  ULONG Record::*long_member = nullptr;
  size_t offset;
};

template <class Record, size_t N>
void DecodeFields(const ValueField<Record> (&fields)[N], const BYTE* value, Record* record) {
  for (const ValueField<Record>& field : fields) {
    if (field.short_member != nullptr) {
      record->*field.short_member = Get16(value + field.offset);
    } else {
      record->*field.long_member = Get32(value + field.offset);
    }
  }
}

template <class Record, size_t N>
void EncodeFields(const ValueField<Record> (&fields)[N], const Record& record, BYTE* value) {
  for (const ValueField<Record>& field : fields) {
    if (field.short_member != nullptr) {
      Put16(value + field.offset, record.*field.short_member);
    } else {
      Put32(value + field.offset, record.*field.long_member);
    }
  }
}

// The inner objects and the operations built on them.
class TimedAttributeParts {
 public:
  // `end_kind`: the kind of the record that ends a group's children; 0 for an attribute
  // without children.
  explicit TimedAttributeParts(BYTE end_kind) : end_kind_(end_kind) {}
  TimedAttributeParts(const TimedAttributeParts&) = delete;
  TimedAttributeParts& operator=(const TimedAttributeParts&) = delete;

  // Creates the inner attribute (and list) with `controlling` as their outer object.
  HRESULT Create(IUnknown* controlling);
  HRESULT QueryInner(REFIID riid, void** ppv);
  // The same with the identifier of T.
  template <class T>
  HRESULT QueryInner(ComPtr<T>& inner) {
    inner.Reset();
    return QueryInner(IidOf<T>(), inner.out());
  }

  // The saved form: the inner attribute's record, then for a group its children's records and
  // the 16-byte end record.
  HRESULT GetAttributeData(LONG* pSize, BYTE** ppData);
  // Writes the saved form at the handle's position, or nothing with E_FAIL when it would not
  // end at or before `dwEnd`.
  HRESULT SaveAttribute(LONG hFile, ULONG dwEnd);

  // A copy of the value, which the caller frees (also on failure): KV_E_NO_VALUE when there is
  // none, KV_E_READ when it is shorter than `needed` bytes.
  HRESULT ReadValue(size_t needed, BYTE** value, size_t* length);
  HRESULT WriteValue(const BYTE* value, size_t length);

 private:
  bool is_group() const { return end_kind_ != 0; }
  HRESULT GroupData(LONG* pSize, BYTE** ppData);

  BYTE end_kind_;
  ComPtr<IUnknown> attribute_;  // non-delegating unknowns of the inner objects
  ComPtr<IUnknown> list_;
};

// The object frame of a timed-structure attribute answering `Typed` (IKVALSeq, ...).
template <class Typed>
class CKVALTimedAttribute : public ComObject<Typed, IKorvelAttributeRenderer2> {
 public:
  CKVALTimedAttribute(IUnknown* outer, const IID& typed_iid, BYTE end_kind)
      : ComObject<Typed, IKorvelAttributeRenderer2>(outer),
        parts_(end_kind),
        typed_iid_(&typed_iid) {}

  HRESULT FinalConstruct() override { return parts_.Create(this->ControllingUnknown()); }

  // IKorvelAttributeRenderer(2)
  HRESULT SaveAttribute(LONG hFile, ULONG dwEnd) override {
    return parts_.SaveAttribute(hFile, dwEnd);
  }
  HRESULT GetAttributeData(LONG* pSize, BYTE** ppData) override {
    return parts_.GetAttributeData(pSize, ppData);
  }

 protected:
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, *typed_iid_)) return static_cast<Typed*>(this);
    if (IsEqualIID(riid, IID_IKorvelAttributeRenderer) ||
        IsEqualIID(riid, IID_IKorvelAttributeRenderer2)) {
      return static_cast<IKorvelAttributeRenderer2*>(this);
    }
    return nullptr;
  }
  HRESULT QueryInnerInterface(REFIID riid, void** ppv) override {
    return parts_.QueryInner(riid, ppv);
  }

  // Decodes the value into a new zeroed record handed out through `out` at once, as every
  // record-returning operation does: `decode` runs only when the value holds `needed` bytes.
  template <class Record, class Decode>
  HRESULT GetRecord(Record** out, size_t needed, Decode decode) {
    if (out == nullptr) return E_POINTER;
    HRESULT hr = NewRecord(out);
    if (FAILED(hr)) return hr;
    ScopedTaskMem<BYTE> value;
    size_t length = 0;
    hr = parts_.ReadValue(needed, &value, &length);
    if (FAILED(hr)) return hr;
    return decode(value.get(), length, *out);
  }

  TimedAttributeParts parts_;

 private:
  const IID* typed_iid_;
};

// A timed-structure attribute whose value is a fixed-size record: `Layout` names the `Record`,
// the `kEndKind` of its children (0 for none), the `kValueSize` a Put writes, the `kUsedSize` a
// Get needs and the `kFields` table. The typed interface's two methods forward to GetFixed and
// PutFixed.
template <class Typed, class Layout>
class CKVALFixedValue : public CKVALTimedAttribute<Typed> {
 public:
  explicit CKVALFixedValue(IUnknown* outer)
      : CKVALTimedAttribute<Typed>(outer, IidOf<Typed>(), Layout::kEndKind) {}

 protected:
  using Record = typename Layout::Record;

  HRESULT GetFixed(Record** ppData) try {
    return this->GetRecord(ppData, Layout::kUsedSize, [](const BYTE* value, size_t, Record* out) {
      DecodeFields(Layout::kFields, value, out);
      return S_OK;
    });
  } catch (...) {
    return CaughtResult();
  }

  HRESULT PutFixed(const Record* pData) {
    if (pData == nullptr) return E_POINTER;
    BYTE value[Layout::kValueSize] = {};
    EncodeFields(Layout::kFields, *pData, value);
    return this->parts_.WriteValue(value, sizeof value);
  }
};

}  // namespace korvel

#endif  // KORVEL_SRC_ALBUM_KVAL_TIMED_ATTRIBUTE_H_
