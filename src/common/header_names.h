// The two names of a file header, as the audio file, the playback list and the name file
// store them: each a character code word and a fixed text field. The first name is always
// multi-byte text; the second is big-endian UTF-16 when its character code says so.
//
// PutHeader keeps a stored name that the record leaves empty, as long as the record gives the
// other one; a record that gives neither clears both.
#ifndef KORVEL_SRC_COMMON_HEADER_NAMES_H_
#define KORVEL_SRC_COMMON_HEADER_NAMES_H_

#include <cstdint>

#include "common/byte_codec.h"
#include "korvel/platform.h"
#include "korvel/result_codes.h"

namespace korvel {

// Where a format keeps the two names, as offsets into its header image.
struct HeaderNamesLayout {
  uint32_t code1_offset;
  uint32_t name1_offset;
  uint32_t name1_size;
  uint32_t code2_offset;
  uint32_t name2_offset;
  uint32_t name2_size;
};
constexpr uint32_t kNameCharCodeSize = 2;

// The names of a header record, as PutHeader takes them.
struct HeaderNames {
  const OLECHAR* name1;
  USHORT code1;
  const OLECHAR* name2;
  USHORT code2;
};

// Reads the stored names into `image` at their offsets, before PutHeader writes: each
// character code, and the name itself only where its code is not zero (a name not read stays
// as the image holds it, zero). `read(offset, data, size)` answers the positioned-access
// codes; a failed read counts as a failed write, the operation being one.
template <class Read>
HRESULT ReadStoredNames(const HeaderNamesLayout& layout, Read&& read, uint8_t* image) {
  const auto read_field = [&](uint32_t offset, uint32_t size) {
    const HRESULT hr = read(offset, image + offset, size);
    return hr == KV_E_READ ? KV_E_WRITE : hr;
  };
  HRESULT hr = read_field(layout.code1_offset, kNameCharCodeSize);
  if (SUCCEEDED(hr) && Get16(image + layout.code1_offset) != 0) {
    hr = read_field(layout.name1_offset, layout.name1_size);
  }
  if (SUCCEEDED(hr)) hr = read_field(layout.code2_offset, kNameCharCodeSize);
  if (SUCCEEDED(hr) && Get16(image + layout.code2_offset) != 0) {
    hr = read_field(layout.name2_offset, layout.name2_size);
  }
  return hr;
}

// Puts the record's names into `image`, which holds the stored names on entry: a given name
// with its character code replaces the stored one; an empty one keeps it, unless neither name
// is given, which leaves both names and codes zero.
void EncodeHeaderNames(const HeaderNamesLayout& layout, const HeaderNames& names, uint8_t* image);

// The two names of `image` as new BSTRs: E_OUTOFMEMORY when one cannot be allocated (the
// first may then be set already).
HRESULT DecodeHeaderNames(const HeaderNamesLayout& layout, const uint8_t* image, BSTR* name1,
                          BSTR* name2);

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_HEADER_NAMES_H_
