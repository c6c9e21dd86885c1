/*
 * Converts text between UTF-16 and multi-byte form, and packs it into or out of fixed-size fields.
 * Decoding and encoding both branch on the character code: wide text is handled two bytes at a
 * time, other text goes through the code page conversions.
 */
#include "common/text_fields.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "korvel/com.h"

namespace korvel {

namespace {

// Null counts as length 0, so callers can pass it on without reading through it.
size_t WideLength(const OLECHAR* text) {
  return text == nullptr ? 0 : std::char_traits<char16_t>::length(text);
}

}  // namespace

std::string ToMultiByte(const OLECHAR* text, platform::CodePage page) {
  return platform::WideToMultiByte(text, WideLength(text), page);
}

BSTR ToBstr(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<ULONG>(text.size()));
}

BSTR ToBstr(const std::string& text, platform::CodePage page) {
  return ToBstr(platform::MultiByteToWide(text.data(), text.size(), page));
}

HRESULT PathFromBstr(const OLECHAR* name, std::string* path) {
  if (name == nullptr) return E_INVALIDARG;
  *path = ToMultiByte(name);
  // The limit applies to converted bytes, not UTF-16 units, and an empty name is refused as well.
  if (path->empty() || path->size() >= platform::kMaxPath) return E_INVALIDARG;
  return S_OK;
}

std::string CutMultiByte(const std::string& text, size_t max_bytes) {
  return text.substr(0, platform::MultiByteCutLength(text.data(), text.size(), max_bytes,
                                                     platform::CodePage::kThread));
}

HRESULT DecodeTextField(const uint8_t* field, size_t size, uint32_t char_code, size_t max_units,
                        BSTR* text) {
  *text = nullptr;
  if (IsWideCharCode(char_code)) {
    std::u16string units;
    // Needs both bytes of a unit inside the field: a 5-byte field gives at most 2 units and its
    // last byte is ignored.
    for (size_t at = 0; at + 1 < size && units.size() < max_units; at += 2) {
      const char16_t unit = static_cast<char16_t>((field[at] << 8) | field[at + 1]);
      if (unit == 0) break;
      units += unit;
    }
    *text = ToBstr(units);
  } else {
    const void* zero = std::memchr(field, 0, size);
    // Without a zero byte the whole field is text.
    const size_t length = zero != nullptr ? static_cast<const uint8_t*>(zero) - field : size;
    *text = ToBstr(std::string(reinterpret_cast<const char*>(field), length));
  }
  return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

void EncodeTextField(const OLECHAR* text, uint32_t char_code, size_t max_bytes, size_t max_units,
                     uint8_t* field, size_t size) {
  // Zeroing first supplies the terminator and the padding, since only text is copied below.
  std::memset(field, 0, size);
  // Must come before size - 1 below, which would wrap around for 0.
  if (size == 0) return;
  if (IsWideCharCode(char_code)) {
    // One unit is kept back for the terminator: 10 bytes hold 4 units, and 2 bytes or fewer hold
    // none.
    const size_t units = std::min({WideLength(text), max_units, (size / 2) - (size >= 2 ? 1 : 0)});
    for (size_t i = 0; i < units; ++i) {
      field[2 * i] = static_cast<uint8_t>(text[i] >> 8);
      field[2 * i + 1] = static_cast<uint8_t>(text[i]);
    }
  } else {
    const std::string bytes = CutMultiByte(ToMultiByte(text), std::min(max_bytes, size - 1));
    std::memcpy(field, bytes.data(), bytes.size());
  }
}

}  // namespace korvel
