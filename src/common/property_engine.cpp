#include "common/property_engine.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_codec.h"
#include "common/positioned_io.h"
#include "korvel/result_codes.h"

namespace korvel {
namespace {

// The row of `prop_id`, or null when the scan reaches the terminating row first.
const PropertyRow* FindRow(const PropertyRow* table, USHORT prop_id) {
  for (const PropertyRow* row = table; row->id != 0; ++row) {
    if (row->id == prop_id) return row;
  }
  return nullptr;
}

bool BitsAreValid(const PropertyRow& row) { return row.lo() <= row.hi() && row.hi() <= 7; }

// Looks up the row and checks that the engine knows its type.
HRESULT CheckedRow(const PropertyRow* table, USHORT prop_id, const PropertyRow** found) {
  const PropertyRow* row = FindRow(table, prop_id);
  if (row == nullptr) return KV_E_UNKNOWN_PROPERTY;
  if (row->type < kPropertyByte || row->type > kPropertyRaw) return KV_E_BAD_PROPERTY_TYPE;
  if (row->type == kPropertyBits && !BitsAreValid(*row)) return KV_E_BAD_PROPERTY_TYPE;
  *found = row;
  return S_OK;
}

USHORT ValueLength(const PropertyRow& row) {
  switch (row.type) {
    case kPropertyWord:
      return 2;
    case kPropertyDword:
      return 4;
    case kPropertyText:
    case kPropertyRaw:
      return row.size;
    default:
      return 1;
  }
}

// Moves to the field and reads `size` bytes; the count is not judged (the buffer's
// untouched bytes stay as they were). A failed move answers the read code at once rather than
// reading at whatever position the handle had.
HRESULT ReadField(platform::FileHandle file, DWORD offset, void* data, DWORD size) {
  if (FAILED(MoveTo(file, offset))) return KV_E_READ;
  return ReadSomeHere(file, data, size);
}

HRESULT WriteField(platform::FileHandle file, DWORD offset, const void* data, DWORD size) {
  if (FAILED(MoveTo(file, offset))) return KV_E_WRITE;
  return WriteSomeHere(file, data, size);
}

// The text of a field up to its first zero byte, as UTF-16 of at most size − 1 units and a
// zero unit, stored at `out` (which holds `size` units).
void StoreFieldText(const uint8_t* field, size_t size, BYTE* out) {
  if (size == 0) return;
  const void* zero = std::memchr(field, 0, size);
  const size_t length = zero != nullptr ? static_cast<const uint8_t*>(zero) - field : size;
  std::u16string text = platform::MultiByteToWide(reinterpret_cast<const char*>(field), length,
                                                  platform::CodePage::kSystem);
  if (text.size() > size - 1) text.resize(size - 1);
  text.push_back(u'\0');
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
}

// A 16- or 32-bit field: big-endian in the file, native (and perhaps unaligned) at `data`.
template <class Number>
HRESULT ReadNumber(platform::FileHandle file, uint32_t offset, BYTE* data) {
  uint8_t bytes[sizeof(Number)] = {};  // a short read leaves the rest zero
  const HRESULT hr = ReadField(file, offset, bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  Number value;
  if constexpr (sizeof(Number) == 2) {
    value = Get16(bytes);
  } else {
    value = Get32(bytes);
  }
  std::memcpy(data, &value, sizeof value);
  return hr;
}

template <class Number>
HRESULT WriteNumber(platform::FileHandle file, uint32_t offset, const BYTE* data) {
  Number value;
  std::memcpy(&value, data, sizeof value);
  uint8_t bytes[sizeof(Number)];
  if constexpr (sizeof(Number) == 2) {
    Put16(bytes, value);
  } else {
    Put32(bytes, value);
  }
  return WriteField(file, offset, bytes, sizeof bytes);
}

// The zero-terminated UTF-16 text at `data`, which need not be aligned.
std::u16string WideTextAt(const BYTE* data) {
  std::u16string text;
  for (;; data += sizeof(char16_t)) {
    char16_t unit;
    std::memcpy(&unit, data, sizeof unit);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

}  // namespace

HRESULT ReadProperty(platform::FileHandle file, const PropertyRow* table, USHORT prop_id,
                     USHORT* pType, BYTE* pData, USHORT* pcbLength) {
  if (table == nullptr || pData == nullptr || pType == nullptr || pcbLength == nullptr) {
    return E_POINTER;
  }
  const PropertyRow* row = nullptr;
  HRESULT hr = CheckedRow(table, prop_id, &row);
  if (FAILED(hr)) return hr;

  uint8_t bytes[4] = {0, 0, 0, 0};
  switch (row->type) {
    case kPropertyByte:
      hr = ReadField(file, row->offset, bytes, 1);
      if (SUCCEEDED(hr)) pData[0] = bytes[0];
      break;
    case kPropertyWord:
      hr = ReadNumber<uint16_t>(file, row->offset, pData);
      break;
    case kPropertyDword:
      hr = ReadNumber<uint32_t>(file, row->offset, pData);
      break;
    case kPropertyText: {
      std::vector<uint8_t> field(row->size, 0);
      hr = ReadField(file, row->offset, field.data(), row->size);
      if (SUCCEEDED(hr)) StoreFieldText(field.data(), field.size(), pData);
      break;
    }
    case kPropertyBits:
      hr = ReadField(file, row->offset, bytes, 1);
      if (SUCCEEDED(hr)) pData[0] = GetBits(bytes[0], BitField{row->lo(), row->hi()});
      break;
    case kPropertyRaw:
      hr = ReadField(file, row->offset, pData, row->size);
      break;
  }
  if (FAILED(hr)) return hr;
  *pType = row->type;
  *pcbLength = ValueLength(*row);
  return S_OK;
}

HRESULT WriteProperty(platform::FileHandle file, const PropertyRow* table, USHORT prop_id,
                      const BYTE* pData, USHORT cbLength) {
  if (table == nullptr || pData == nullptr) return E_POINTER;
  const PropertyRow* row = nullptr;
  HRESULT hr = CheckedRow(table, prop_id, &row);
  if (FAILED(hr)) return hr;

  uint8_t bytes[4];
  switch (row->type) {
    case kPropertyByte:
      return WriteField(file, row->offset, pData, 1);
    case kPropertyWord:
      return WriteNumber<uint16_t>(file, row->offset, pData);
    case kPropertyDword:
      return WriteNumber<uint32_t>(file, row->offset, pData);
    case kPropertyText: {
      const std::u16string wide = WideTextAt(pData);
      std::string text =
          platform::WideToMultiByte(wide.data(), wide.size(), platform::CodePage::kThread);
      // Never beyond the converted text and its terminator, never beyond the field.
      size_t count = std::min<size_t>(cbLength, text.size() + 1);
      if (count > row->size) {
        count = platform::MultiByteCutLength(text.data(), text.size(), row->size,
                                             platform::CodePage::kThread);
      }
      text.push_back('\0');
      return WriteField(file, row->offset, text.data(), static_cast<DWORD>(count));
    }
    case kPropertyBits: {
      // A short read (a byte beyond the end of the file) leaves the byte zero; a failed one
      // stops here, so the other bits of the byte are never overwritten with guesses.
      bytes[0] = 0;
      if (FAILED(ReadField(file, row->offset, bytes, 1))) return KV_E_WRITE;
      bytes[0] = SetBits(bytes[0], BitField{row->lo(), row->hi()}, pData[0]);
      return WriteField(file, row->offset, bytes, 1);
    }
    case kPropertyRaw:
      return WriteField(file, row->offset, pData, std::min<DWORD>(cbLength, row->size));
  }
  return KV_E_BAD_PROPERTY_TYPE;
}

}  // namespace korvel
