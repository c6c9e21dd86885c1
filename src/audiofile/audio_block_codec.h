// The block header and block trailer of a data block, built field by field. Both carry the
// same values; the trailer rearranges them.
#ifndef KORVEL_SRC_AUDIOFILE_AUDIO_BLOCK_CODEC_H_
#define KORVEL_SRC_AUDIOFILE_AUDIO_BLOCK_CODEC_H_

#include <cstdint>
#include <cstring>

#include "audiofile/audio_layout.h"
#include "common/byte_codec.h"

namespace korvel {

struct BlockFields {
  int32_t codec = 1;  // decides the tag
  uint16_t maker_code = 0;
  uint32_t con_num0 = 0;
  uint32_t serial = 0;                   // block index + 1
  const uint8_t* seed = nullptr;         // 8 bytes
  const uint8_t* init_vector = nullptr;  // 8 bytes
};

inline const char* BlockTagFor(int32_t codec) {
  return codec == 3 ? audio_layout::kCodec3BlockTag : audio_layout::kCodec1BlockTag;
}

// Writes the 32-byte header to `out`.
inline void EncodeBlockHeader(const BlockFields& f, uint8_t* out) {
  using namespace audio_layout;
  std::memset(out, 0, kBlockHeaderSize);
  std::memcpy(out, BlockTagFor(f.codec), kTagSize);
  Put16(out + kBhMakerCode, f.maker_code);
  Put32(out + kBhConNum0, f.con_num0);
  Put32(out + kBhSerial, f.serial);
  std::memcpy(out + kBhSeed, f.seed, kKeySize);
  std::memcpy(out + kBhInitVector, f.init_vector, kKeySize);
}

// Writes the 32-byte trailer to `out`.
inline void EncodeBlockTrailer(const BlockFields& f, uint8_t* out) {
  using namespace audio_layout;
  std::memset(out, 0, kBlockTrailerSize);
  std::memcpy(out + kBtSeed, f.seed, kKeySize);
  std::memcpy(out + kBtTag, BlockTagFor(f.codec), kTagSize);
  Put16(out + kBtMakerCode, f.maker_code);
  Put32(out + kBtConNum0, f.con_num0);
  Put32(out + kBtSerial, f.serial);
}

}  // namespace korvel

#endif  // KORVEL_SRC_AUDIOFILE_AUDIO_BLOCK_CODEC_H_
