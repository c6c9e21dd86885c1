// Tiny JPEG and GIF files, made byte by byte: only their headers matter to the size reader.
#ifndef KORVEL_TESTS_ATTRIBUTES_PICTURE_FIXTURES_H_
#define KORVEL_TESTS_ATTRIBUTES_PICTURE_FIXTURES_H_

#include <cstdint>

#include "support/test_support.h"

namespace korvel {
namespace testing {

inline void Append(Bytes* bytes, const Bytes& more) {
  bytes->insert(bytes->end(), more.begin(), more.end());
}
inline void AppendBig16(Bytes* bytes, uint16_t v) {
  Append(bytes, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}
inline void AppendLittle16(Bytes* bytes, uint16_t v) {
  Append(bytes, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
}

// Start of image, a JFIF segment, a quantisation table, the frame header (`frame_marker`,
// baseline 0xC0 by default), a scan header and the end of image.
inline Bytes TinyJpeg(uint16_t width, uint16_t height, uint8_t frame_marker = 0xC0) {
  Bytes jpeg = FromHex("FF D8");
  Append(&jpeg, FromHex("FF E0 00 10 4A 46 49 46 00 01 01 00 00 01 00 01 00 00"));
  Bytes table = FromHex("FF DB 00 43 00");
  table.resize(table.size() + 64, 0x01);
  Append(&jpeg, table);
  Append(&jpeg, {0xFF, frame_marker, 0x00, 0x0B, 0x08});
  AppendBig16(&jpeg, height);
  AppendBig16(&jpeg, width);
  Append(&jpeg, FromHex("01 01 11 00"));
  Append(&jpeg, FromHex("FF DA 00 08 01 01 00 00 3F 00 D2 CF 20 FF D9"));
  return jpeg;
}

// A GIF89a with a two-colour table, a graphic control extension and one image.
inline Bytes TinyGif(uint16_t screen_width, uint16_t screen_height, uint16_t image_width = 1,
                     uint16_t image_height = 1) {
  Bytes gif = FromHex("47 49 46 38 39 61");
  AppendLittle16(&gif, screen_width);
  AppendLittle16(&gif, screen_height);
  Append(&gif, FromHex("80 00 00  00 00 00 FF FF FF"));
  Append(&gif, FromHex("21 F9 04 01 00 00 00 00"));
  Append(&gif, FromHex("2C 00 00 00 00"));
  AppendLittle16(&gif, image_width);
  AppendLittle16(&gif, image_height);
  Append(&gif, FromHex("00 02 02 44 01 00 3B"));
  return gif;
}

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_ATTRIBUTES_PICTURE_FIXTURES_H_
