// Turns any JPEG, PNG or GIF picture into a thumbnail a card can hold: scaled to fit a square
// of at most 255 pixels a side, encoded as baseline JPEG (or GIF, for a GIF that fits) within a
// byte limit, with the true size of what was encoded.
#ifndef KORVEL_SRC_IMAGING_THUMBNAIL_ENCODER_H_
#define KORVEL_SRC_IMAGING_THUMBNAIL_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/picture_kind.h"

namespace korvel {
namespace imaging {

// A thumbnail stores its width and its height in one byte each.
constexpr int kMaxThumbnailSide = 255;
// Fits the small colour screen of a player and leaves room for a track's other attributes.
constexpr int kDefaultThumbnailSide = 160;

// An attribute record is a 12-byte head and its value padded to a multiple of 4 bytes, and its
// length must fit in 16 bits.
constexpr size_t kAttributeRecordHead = 12;
constexpr size_t kMaxAttributeValue = 65520;

// The most picture bytes whose thumbnail record fits in `room` free bytes of an attribute region.
constexpr size_t PictureBytesForRoom(size_t room) {
  const size_t record = room / 4 * 4;
  const size_t value = record > kAttributeRecordHead ? record - kAttributeRecordHead : 0;
  return value < kMaxAttributeValue ? value : kMaxAttributeValue;
}

// An audio file with one part keeps its attributes in bytes 904 to 16366 of its header: 15463
// bytes, so a thumbnail that stands there alone holds up to 15448 picture bytes. A track with
// more parts or other attributes has less room; the caller passes what is left.
constexpr size_t kTrackAttributeRoom = 16367 - (880 + 24);
constexpr size_t kMaxThumbnailBytes = PictureBytesForRoom(kTrackAttributeRoom);

struct ThumbnailOptions {
  int max_side = kDefaultThumbnailSide;    // 1 to kMaxThumbnailSide
  size_t byte_limit = kMaxThumbnailBytes;  // 1 to kMaxAttributeValue
  bool keep_gif = true;                    // a GIF stays a GIF when it fits the limit
};

struct Thumbnail {
  std::vector<uint8_t> bytes;
  PictureKind kind = PictureKind::kUnknown;  // kJpeg or kGif
  int width = 0;
  int height = 0;
  int quality = 0;  // the JPEG quality it took to fit; 0 for a GIF
  PictureKind source_kind = PictureKind::kUnknown;
  int source_width = 0;
  int source_height = 0;
};

enum class ThumbnailError {
  kNone,
  kBadOptions,     // a side or byte limit out of range
  kNotAPicture,    // neither JPEG, PNG nor GIF
  kUndecodable,    // the picture's data is damaged or cut short
  kTooLarge,       // even the lowest quality does not fit the byte limit
  kEncoderFailed,  // the encoder itself failed
};

struct ThumbnailResult {
  ThumbnailError error = ThumbnailError::kNone;
  std::string message;  // for a person; names the limits in bytes and pixels where they matter
  Thumbnail thumbnail;
  bool ok() const { return error == ThumbnailError::kNone; }
};

ThumbnailResult EncodeThumbnail(const uint8_t* data, size_t size,
                                const ThumbnailOptions& options = {});
ThumbnailResult EncodeThumbnail(const std::vector<uint8_t>& picture,
                                const ThumbnailOptions& options = {});

}  // namespace imaging
}  // namespace korvel

#endif  // KORVEL_SRC_IMAGING_THUMBNAIL_ENCODER_H_
