/*
 * Works out how many bytes a thumbnail may take in a track's header, loads a picture file and
 * encodes it to fit. The limit from ThumbnailByteLimit is meant for MakeThumbnail, where 0 means
 * that there is no room at all. The scaling and encoding are done by the imaging code; this side
 * turns its result into the card API's Thumbnail and its failures into Error.
 */
#include "thumbnail_maker.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "card_layout.h"
#include "imaging/thumbnail_encoder.h"

namespace korvel {
namespace card {
namespace {

// A record written back at Close ends one byte before the header trailer.
constexpr size_t kAttributeRegionEnd = kHeaderTrailer - 1;

// The data is padded to a multiple of 4, and empty data still takes 4 bytes: size 5 gives (5 + 3)
// / 4 * 4 = 8, size 8 stays 8, and the record head is added to that.
size_t RecordBytes(const Attribute& attribute) {
  const size_t padded = attribute.size == 0 ? 4 : (attribute.size + 3u) / 4u * 4u;
  return imaging::kAttributeRecordHead + padded;
}

}  // namespace

size_t ThumbnailByteLimit(unsigned part_count, const std::vector<Attribute>& others) {
  size_t used = kPartTable + size_t{part_count} * kPartRecord;
  for (const Attribute& attribute : others) {
    // A thumbnail already present is left out, so its space counts as free for the new one.
    if (attribute.kind != kThumbnailAttribute) used += RecordBytes(attribute);
  }
  // The comparison guards the unsigned subtraction, which would wrap to a huge room if the records
  // already reach past the end.
  return used < kAttributeRegionEnd ? imaging::PictureBytesForRoom(kAttributeRegionEnd - used) : 0;
}

std::vector<uint8_t> ReadPictureFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int error = errno;
    throw Error(error == ENOENT ? HRESULT_FROM_WIN32(2) : HRESULT_FROM_WIN32(5),
                "cannot open the picture " + path.string() + ": " + std::strerror(error));
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) throw Error(KV_E_READ, "cannot read the picture " + path.string());
  return bytes;
}

Thumbnail MakeThumbnail(const std::vector<uint8_t>& picture, size_t byte_limit,
                        const ThumbnailOptions& options, const std::string& source) {
  const std::string limits = "a thumbnail here holds at most " + std::to_string(byte_limit) +
                             " bytes and " + std::to_string(kMaxThumbnailSide) + "x" +
                             std::to_string(kMaxThumbnailSide) + " pixels";
  if (byte_limit == 0) {
    throw Error(E_INVALIDARG, source +
                                  ": the track's attribute region has no room left for a "
                                  "thumbnail");
  }
  imaging::ThumbnailOptions wanted;
  wanted.max_side = options.max_side;
  wanted.byte_limit = byte_limit;
  const imaging::ThumbnailResult made = imaging::EncodeThumbnail(picture, wanted);
  if (!made.ok()) {
    // Only a failure of the encoder itself is E_FAIL; any other error is put down to the input,
    // and the message adds the limits.
    const HRESULT code =
        made.error == imaging::ThumbnailError::kEncoderFailed ? E_FAIL : E_INVALIDARG;
    throw Error(code, source + ": " + made.message + " (" + limits + ")");
  }
  Thumbnail thumbnail;
  thumbnail.form =
      made.thumbnail.kind == imaging::PictureKind::kGif ? PictureForm::kGif : PictureForm::kJpeg;
  thumbnail.width = made.thumbnail.width;
  thumbnail.height = made.thumbnail.height;
  thumbnail.picture = made.thumbnail.bytes;
  return thumbnail;
}

}  // namespace card
}  // namespace korvel
