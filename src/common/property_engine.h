// The table-driven property engine shared by the file classes: GetProperty and PutProperty
// of a class hand their file handle, the class's constant table and the arguments to
// ReadProperty and WriteProperty. The engine holds no state and takes no lock; it works at
// the handle's file position, so calls on one handle must not overlap.
#ifndef KORVEL_SRC_COMMON_PROPERTY_ENGINE_H_
#define KORVEL_SRC_COMMON_PROPERTY_ENGINE_H_

#include <cstdint>

#include "korvel/platform.h"

namespace korvel {

// Type codes of the rows, also the value handed out through `pType`.
enum PropertyType : uint16_t {
  kPropertyByte = 1,   // one byte
  kPropertyWord = 2,   // 16-bit big-endian, exchanged as a native USHORT
  kPropertyDword = 3,  // 32-bit big-endian, exchanged as a native ULONG
  kPropertyText = 4,   // multi-byte text of `size` bytes, exchanged as zero-terminated UTF-16
  kPropertyBits = 5,   // bits lo to hi of one byte, exchanged as one byte
  kPropertyRaw = 6,    // `size` bytes as stored
};

// One 16-byte row of a property table. A table is a constant array ended by a row whose id
// is 0 (kPropertyTableEnd).
struct PropertyRow {
  uint32_t id;
  uint16_t type;
  uint16_t reserved1;
  uint32_t offset;  // absolute offset of the field in the file
  // Types 4 and 6: the field's size in bytes. Type 5: `lo` in the low byte, `hi` in the
  // high byte. Types 1 to 3: the natural size.
  uint16_t size;
  uint16_t reserved2;

  int lo() const { return size & 0xFF; }
  int hi() const { return size >> 8; }
};
static_assert(sizeof(PropertyRow) == 16, "a property row is 16 bytes");

// Row builders, so that a table reads as what each field is.
constexpr PropertyRow ByteProperty(uint32_t id, uint32_t offset) {
  return {id, kPropertyByte, 0, offset, 1, 0};
}
constexpr PropertyRow WordProperty(uint32_t id, uint32_t offset) {
  return {id, kPropertyWord, 0, offset, 2, 0};
}
constexpr PropertyRow DwordProperty(uint32_t id, uint32_t offset) {
  return {id, kPropertyDword, 0, offset, 4, 0};
}
constexpr PropertyRow TextProperty(uint32_t id, uint32_t offset, uint16_t size) {
  return {id, kPropertyText, 0, offset, size, 0};
}
constexpr PropertyRow BitsProperty(uint32_t id, uint32_t offset, int lo, int hi) {
  return {id, kPropertyBits, 0, offset, static_cast<uint16_t>((hi << 8) | lo), 0};
}
constexpr PropertyRow RawProperty(uint32_t id, uint32_t offset, uint16_t size) {
  return {id, kPropertyRaw, 0, offset, size, 0};
}
constexpr PropertyRow kPropertyTableEnd = {0, 0, 0, 0, 0, 0};

// Reads the field of `prop_id` into `pData`, then sets `*pType` to the row's type and
// `*pcbLength` to the value's length (1, 2, 4, `size` for types 4 and 6). The buffer must hold
// that length (2 × size bytes for text); the incoming `*pcbLength` is not consulted.
//   E_POINTER       table, pData, pType or pcbLength null (nothing read)
//   0x8004100F      no row with the id (id 0 never matches)
//   0x80041010      the row's type is not 1 to 6, or a packed row's bits are not 0 ≤ lo ≤ hi ≤ 7
//   0x80041005      the move or the read failed; pType and pcbLength untouched
// Only the platform's answer is checked, not the count: the part of a field beyond the end of
// the file reads as zero bytes (type 6: the caller's bytes stay). Text is converted from the
// system code page and always ends with a zero unit within `size` units.
HRESULT ReadProperty(platform::FileHandle file, const PropertyRow* table, USHORT prop_id,
                     USHORT* pType, BYTE* pData, USHORT* pcbLength);

// Writes `pData` to the field of `prop_id` as the row's type says (whatever type the caller
// names). Types 1 to 3 and 5 take the value's natural size from `pData`. Type 4 takes `pData`
// as zero-terminated UTF-16, converts it with the conversion code page and writes its first
// `cbLength` bytes, clamped to the converted text with its terminator and to the field (a cut
// at the field's end never splits a character); bytes of the field beyond what is written keep
// their old values. Type 6 writes `cbLength` bytes, clamped to the field. A packed field keeps
// the byte's other bits; value bits beyond the field's width are dropped.
//   E_POINTER, 0x8004100F, 0x80041010  as for ReadProperty (nothing written)
//   0x80041008      the move, the write, or the read of a packed field's byte failed
HRESULT WriteProperty(platform::FileHandle file, const PropertyRow* table, USHORT prop_id,
                      const BYTE* pData, USHORT cbLength);

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_PROPERTY_ENGINE_H_
