/*
 * Moves the two names between a header image and the caller's strings, at offsets and sizes taken
 * from a layout. Encoding changes the image in place, so the stored names must be in it
 * beforehand; decoding makes new strings from it.
 */
#include "common/header_names.h"

#include <cstring>

#include "common/text_fields.h"

namespace korvel {

namespace {

bool IsGiven(const OLECHAR* name) { return name != nullptr && name[0] != 0; }

// The cut rules: a terminator always follows, one byte after multi-byte text, one unit after
// UTF-16 text.
constexpr uint32_t kName2MaxUnits(uint32_t size) { return size / 2 - 1; }

}  // namespace

void EncodeHeaderNames(const HeaderNamesLayout& layout, const HeaderNames& names, uint8_t* image) {
  const bool given1 = IsGiven(names.name1);
  const bool given2 = IsGiven(names.name2);
  uint8_t* const code1 = image + layout.code1_offset;
  uint8_t* const name1 = image + layout.name1_offset;
  uint8_t* const code2 = image + layout.code2_offset;
  uint8_t* const name2 = image + layout.name2_offset;
  if (!given1 && !given2) {
    std::memset(code1, 0, kNameCharCodeSize);
    std::memset(name1, 0, layout.name1_size);
    std::memset(code2, 0, kNameCharCodeSize);
    std::memset(name2, 0, layout.name2_size);
    return;
  }
  if (given1) {
    Put16(code1, names.code1);
    // One byte is kept back for the terminator: a 256-byte field takes at most 255 bytes of text.
    EncodeTextField(names.name1, 0, layout.name1_size - 1, 0, name1, layout.name1_size);
  }
  if (given2) {
    Put16(code2, names.code2);
    // Two bytes are kept back here, enough for a UTF-16 terminator: a 512-byte field takes at most
    // 510 bytes or 255 units.
    EncodeTextField(names.name2, names.code2, layout.name2_size - 2,
                    kName2MaxUnits(layout.name2_size), name2, layout.name2_size);
  }
}

HRESULT DecodeHeaderNames(const HeaderNamesLayout& layout, const uint8_t* image, BSTR* name1,
                          BSTR* name2) {
  // The first name is multi-byte text whatever its character code says.
  const HRESULT hr = DecodeTextField(image + layout.name1_offset, layout.name1_size, 0, 0, name1);
  // When the first name fails, `name2` is not touched.
  if (FAILED(hr)) return hr;
  return DecodeTextField(image + layout.name2_offset, layout.name2_size,
                         Get16(image + layout.code2_offset), kName2MaxUnits(layout.name2_size),
                         name2);
}

}  // namespace korvel
