// The records of the audio track file, encoded and decoded field by field: the file header,
// the track information, the part record, and the header and trailer of a data block. Pure
// functions on byte buffers of the sizes named in audio_layout.h; the file classes read,
// decode and hand out.
#ifndef KORVEL_SRC_AUDIOFILE_AUDIO_RECORDS_H_
#define KORVEL_SRC_AUDIOFILE_AUDIO_RECORDS_H_

#include <cstdint>

#include "audiofile/audio_layout.h"
#include "common/header_names.h"
#include "korvel/korvel.h"

namespace korvel {
namespace audio_records {

constexpr HeaderNamesLayout kHeaderNames = audio_layout::kHeaderNames;

// File header (kFileHeaderSize bytes). `image` holds the stored names on entry (see
// EncodeHeaderNames); every other byte is written, the block serial always 0.
void EncodeFileHeader(const _KVA_FILEHEADER& header, uint8_t* image);
// E_OUTOFMEMORY when a name cannot be allocated; the numeric fields are set before the names.
HRESULT DecodeFileHeader(const uint8_t* image, _KVA_FILEHEADER* header);

// Track information (kTrackInfSize bytes). A mode above 7 stores the codec 3 mode byte.
void EncodeTrackInf(const _KVA_TRACKINF& info, uint8_t* area);
// The codec 1 reading of the mode byte (m_Codec 1); a codec 3 track's mode, joint and codec
// come from its codec attribute instead (see SetCodec3Fields).
void DecodeTrackInf(const uint8_t* area, _KVA_TRACKINF* info);
// Mode, joint and codec of a codec 3 track from its codec parameter value (at least
// kCodecValueMinSize bytes); the mode-byte flags are cleared.
void SetCodec3Fields(const uint8_t* codec_value, _KVA_TRACKINF* info);

// Part record (kPartRecordSize bytes).
void EncodePart(const _KVA_PARTINF& part, uint8_t* record);
void DecodePart(const uint8_t* record, _KVA_PARTINF* part);

// Start and end unit of a part: in the one-byte fields when both fit (and `extended` is not
// asked for), otherwise both marked there and kept in the 16-bit fields.
struct PartUnits {
  int32_t start = 0;
  int32_t end = 0;
};
void SetPartUnits(const PartUnits& units, _KVA_PARTINF* part, bool extended = false);
PartUnits PartUnitsOf(const _KVA_PARTINF& part);

// The fields of a data block's header and trailer: both carry the same values, the trailer
// rearranges them.
struct BlockFields {
  int32_t codec = 1;  // decides the tag
  uint16_t maker_code = 0;
  uint32_t con_num0 = 0;
  uint32_t serial = 0;                   // block index + 1
  const uint8_t* seed = nullptr;         // 8 bytes
  const uint8_t* init_vector = nullptr;  // 8 bytes
};
// kBlockHeaderSize and kBlockTrailerSize bytes.
void EncodeBlockHeader(const BlockFields& fields, uint8_t* header);
void EncodeBlockTrailer(const BlockFields& fields, uint8_t* trailer);
// Maker code, number and serial of a block header; seed and initial vector point into it.
BlockFields DecodeBlockHeader(const uint8_t* header);
void DecodeSoundHeader(const uint8_t* header, _KVA_SOUNDHEADER* sound);

}  // namespace audio_records
}  // namespace korvel

#endif  // KORVEL_SRC_AUDIOFILE_AUDIO_RECORDS_H_
