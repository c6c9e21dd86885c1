// Conversion between the interfaces' UTF-16 strings and the texts stored in files, and the
// fixed-size text fields selected by a character code word.
#ifndef KORVEL_SRC_COMMON_TEXT_FIELDS_H_
#define KORVEL_SRC_COMMON_TEXT_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "korvel/platform.h"

namespace korvel {

// A character code whose high byte is 0x84 selects big-endian UTF-16 text.
inline bool IsWideCharCode(uint32_t char_code) { return (char_code & 0xFF00u) == 0x8400u; }

// The text of a BSTR up to its first zero unit, converted to multi-byte text. Null gives "".
std::string ToMultiByte(const OLECHAR* text, platform::CodePage page = platform::CodePage::kThread);
// A new BSTR from multi-byte text; null when the allocation fails.
BSTR ToBstr(const std::string& text, platform::CodePage page = platform::CodePage::kThread);
// A new BSTR from UTF-16 text; null when the allocation fails.
BSTR ToBstr(const std::u16string& text);

// The file name of a BSTR argument in multi-byte form: E_INVALIDARG for a null BSTR and for
// a converted name of kMaxPath bytes or more.
HRESULT PathFromBstr(const OLECHAR* name, std::string* path);

// `text` cut to at most `max_bytes` bytes, never in the middle of a character.
std::string CutMultiByte(const std::string& text, size_t max_bytes);

// Reads the text of a `size`-byte field: with a wide character code the big-endian units up to
// the first zero unit (at most `max_units`), otherwise the bytes up to the first zero byte
// converted from the conversion code page. Never reads beyond the field. E_OUTOFMEMORY when
// the BSTR cannot be allocated; an empty text gives an empty BSTR.
HRESULT DecodeTextField(const uint8_t* field, size_t size, uint32_t char_code, size_t max_units,
                        BSTR* text);

// Fills a `size`-byte field with `text` (null counts as empty) and zeros: with a wide
// character code at most `max_units` big-endian units, otherwise the multi-byte form cut to at
// most `max_bytes` bytes without splitting a character. Both limits are clamped so that a
// terminator always fits in the field.
void EncodeTextField(const OLECHAR* text, uint32_t char_code, size_t max_bytes, size_t max_units,
                     uint8_t* field, size_t size);

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_TEXT_FIELDS_H_
