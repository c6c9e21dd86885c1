// The plain attribute: header fields and a value, read and written as one attribute record.
// Also the inner object that every typed attribute aggregates.
#ifndef KORVEL_SRC_ATTRIBUTES_KORVEL_ATTRIBUTE_H_
#define KORVEL_SRC_ATTRIBUTES_KORVEL_ATTRIBUTE_H_

#include <cstddef>

#include "common/cx_critical_section.h"
#include "korvel/korvel.h"
#include "shell/com_object.h"

namespace korvel {

class CKorvelAttribute : public ComObject<IKorvelAttribute2, IKorvelAttributeRenderer2> {
 public:
  explicit CKorvelAttribute(IUnknown* outer) : ComObject(outer) {}
  ~CKorvelAttribute() override;

  // IKorvelAttribute
  HRESULT get_id(BYTE* pVal) override;
  HRESULT put_id(BYTE newVal) override;
  HRESULT get_Size(USHORT* pVal) override;
  HRESULT put_Size(USHORT newVal) override;
  HRESULT get_Maker(USHORT* pVal) override;
  HRESULT put_Maker(USHORT newVal) override;
  HRESULT get_Char(USHORT* pVal) override;
  HRESULT put_Char(USHORT newVal) override;
  HRESULT PutValue(const BYTE* newVal, LONG cbLength) override;
  HRESULT GetValue(BYTE** ppVal, LONG* pcbLength) override;
  HRESULT Load(LONG hFile, BYTE id) override;
  // IKorvelAttribute2
  HRESULT get_Reserved3(BYTE* pVal) override;
  HRESULT put_Reserved3(BYTE newVal) override;
  HRESULT get_ReservedA(USHORT* pVal) override;
  HRESULT put_ReservedA(USHORT newVal) override;
  // IKorvelAttributeRenderer(2)
  HRESULT SaveAttribute(LONG hFile, ULONG dwEnd) override;
  HRESULT GetAttributeData(LONG* pSize, BYTE** ppData) override;

 protected:
  void* FindInterface(REFIID riid) override;

 private:
  // Drops the value; the attribute then holds none and `Size` is 0.
  void ReleaseValue();
  // The record's length, or 0 when `Size` is too large to be saved (only a loaded record
  // length of 65533 to 65535 gives such a `Size`).
  size_t SavedLength() const;
  // The first 12 bytes of the record, for a record of `length` bytes.
  void EncodeHeader(size_t length, BYTE* header) const;

  BYTE id_ = 0;
  USHORT size_ = 0;
  USHORT maker_ = 0;
  USHORT char_ = 0;
  BYTE reserved3_ = 0;
  USHORT reserved_a_ = 0;
  BYTE* value_ = nullptr;  // task allocator; null when no value is held
  size_t value_length_ = 0;
  CXCriticalSection lock_;
};

}  // namespace korvel

#endif  // KORVEL_SRC_ATTRIBUTES_KORVEL_ATTRIBUTE_H_
