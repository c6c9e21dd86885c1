// Big-endian fields of byte buffers, and the packed bit fields of the formats.
#ifndef KORVEL_SRC_COMMON_BYTE_CODEC_H_
#define KORVEL_SRC_COMMON_BYTE_CODEC_H_

#include <cstdint>

namespace korvel {

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// A packed field: bits lo (0 = least significant) to hi of one byte.
struct BitField {
  int lo;
  int hi;
};

inline uint8_t GetBits(uint8_t byte, BitField f) {
  return static_cast<uint8_t>((byte & (0xFFu >> (7 - f.hi))) >> f.lo);
}
// Replaces the field's bits in `byte`; bits of `value` beyond the field's width are dropped.
inline uint8_t SetBits(uint8_t byte, BitField f, uint32_t value) {
  const unsigned field_mask = (0xFFu >> (7 - f.hi)) & (0xFFu << f.lo);
  return static_cast<uint8_t>((byte & ~field_mask) | ((value << f.lo) & field_mask));
}
// One-bit flags are stored as 1 for any non-zero value.
inline uint8_t FlagBit(uint32_t value) { return value != 0 ? 1 : 0; }

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_BYTE_CODEC_H_
