// Decoding, scaling and encoding through libvips: one library for all three formats, with
// proper resampling, colour handling (CMYK and grey JPEGs, palettes, transparency) and EXIF
// orientation, instead of three codec libraries glued together by hand.
#include "imaging/thumbnail_encoder.h"

#include <vips/vips.h>

#include <memory>
#include <mutex>
#include <string>

namespace korvel {
namespace imaging {
namespace {

// The JPEG attempts go 90, 85, 80 and so on down to 10, which makes 17 at most.
constexpr int kFirstJpegQuality = 90;
constexpr int kLastJpegQuality = 10;
constexpr int kJpegQualityStep = 5;
constexpr double kWhite = 255.0;

// Gives up one GObject reference. A libvips operation holds its own reference to its input, so
// dropping an earlier stage does not take it away from a later one.
struct ImageUnref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageUnref>;

// The encoders return memory from GLib's allocator, which has to go back through g_free.
struct BufferFree {
  void operator()(void* buffer) const { g_free(buffer); }
};
using Buffer = std::unique_ptr<void, BufferFree>;

// Starts the library once per process; threads that arrive meanwhile wait in call_once. The
// outcome is kept, so a failed start is not tried again and later calls get the same false.
bool StartVips() {
  static bool started = false;
  static std::once_flag once;
  std::call_once(once, [] {
    started = vips_init("korvel") == 0;
    // Each call works on its own buffer; cached operations would only hold memory.
    if (started) vips_cache_set_max(0);
  });
  return started;
}

// The library's last error message, taken out of its buffer.
std::string VipsError() {
  std::string message = vips_error_buffer();
  // The library appends to this buffer, so without clearing it the next failure would repeat this
  // text.
  vips_error_clear();
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "no reason given" : message;
}

ThumbnailResult Failure(ThumbnailError error, std::string message) {
  ThumbnailResult result;
  result.error = error;
  result.message = std::move(message);
  return result;
}

std::string Pixels(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height) + " pixels";
}

// Decodes with the loader of `kind` only, so that content the signature did not vouch for
// never reaches another loader; damage or truncation fails instead of giving grey rows.
Image Load(PictureKind kind, const uint8_t* data, size_t size) {
  // The cast only satisfies the C signature. The loader does not copy the bytes, and decoding may
  // happen later, so the caller's buffer must stay valid until the pixels have been copied to
  // memory in Prepare.
  void* buffer = const_cast<uint8_t*>(data);
  VipsImage* image = nullptr;
  // Stays -1 for kUnknown, which therefore ends as a null image like a failed load.
  int rc = -1;
  switch (kind) {
    case PictureKind::kJpeg:
      rc = vips_jpegload_buffer(buffer, size, &image, "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case PictureKind::kPng:
      rc = vips_pngload_buffer(buffer, size, &image, "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case PictureKind::kGif:
      rc = vips_gifload_buffer(buffer, size, &image, "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case PictureKind::kUnknown:
      break;
  }
  return Image(rc == 0 ? image : nullptr);
}

// Scaled down to fit a `side` square (never up), turned upright, in sRGB, transparent parts
// on white, and decoded into memory so that every encoding attempt reuses the pixels.
Image Prepare(VipsImage* source, int side) {
  // Both sides are bounded and the proportions kept: with a side of 160, 4000x3000 becomes
  // 160x120, while 100x80 keeps its size. The EXIF turn is applied here too, before the metadata
  // is stripped in Encode.
  VipsImage* scaled = nullptr;
  if (vips_thumbnail_image(source, &scaled, side, "height", side, "size", VIPS_SIZE_DOWN,
                           nullptr) != 0) {
    return nullptr;
  }
  Image current(scaled);
  VipsImage* next = nullptr;
  if (vips_colourspace(current.get(), &next, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    return nullptr;
  }
  // The new stage is taken over only after its call succeeded; on the failure paths the old stage
  // is still the one owned and released.
  current.reset(next);
  // JPEG has no transparency, so the alpha band is merged into the background before encoding. The
  // single value 255 applies to each colour band.
  if (vips_image_hasalpha(current.get())) {
    VipsArrayDouble* white = vips_array_double_newv(1, kWhite);
    const int rc = vips_flatten(current.get(), &next, "background", white, nullptr);
    vips_area_unref(reinterpret_cast<VipsArea*>(white));
    if (rc != 0) return nullptr;
    current.reset(next);
  }
  if (vips_cast(current.get(), &next, VIPS_FORMAT_UCHAR, nullptr) != 0) return nullptr;
  current.reset(next);
  // libvips evaluates lazily, so damage in the picture data may first show up here. A null result
  // then makes Prepare fail, and EncodeThumbnail reports it as an unreadable picture.
  VipsImage* memory = vips_image_copy_memory(current.get());
  return Image(memory);
}

// One encoding; false when the encoder fails.
bool Encode(VipsImage* image, PictureKind kind, int quality, std::vector<uint8_t>* out) {
  void* data = nullptr;
  size_t length = 0;
  // Stripping drops metadata from the output, and optimised coding makes a JPEG smaller at the
  // same quality at the cost of extra work.
  const int rc =
      kind == PictureKind::kGif
          ? vips_gifsave_buffer(image, &data, &length, "strip", TRUE, "interlace", FALSE, nullptr)
          : vips_jpegsave_buffer(image, &data, &length, "Q", quality, "strip", TRUE, "interlace",
                                 FALSE, "optimize_coding", TRUE, nullptr);
  // Takes ownership before the result is checked, so the buffer is released on both ways out,
  // after the copy into the vector.
  Buffer owned(data);
  if (rc != 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->assign(bytes, bytes + length);
  return true;
}

}  // namespace

ThumbnailResult EncodeThumbnail(const uint8_t* data, size_t size, const ThumbnailOptions& options) {
  // The options are checked before the data, so a bad size or limit is reported even when the
  // bytes are not a picture.
  if (options.max_side < 1 || options.max_side > kMaxThumbnailSide) {
    return Failure(ThumbnailError::kBadOptions,
                   "thumbnail size " + std::to_string(options.max_side) +
                       " is out of range: 1 to " + std::to_string(kMaxThumbnailSide) +
                       " pixels a side");
  }
  if (options.byte_limit < 1 || options.byte_limit > kMaxAttributeValue) {
    return Failure(ThumbnailError::kBadOptions,
                   "thumbnail byte limit " + std::to_string(options.byte_limit) +
                       " is out of range: 1 to " + std::to_string(kMaxAttributeValue) + " bytes");
  }
  // A null or empty input also ends here as kUnknown, before the library is started.
  const PictureKind kind = DetectPicture(data, size);
  if (kind == PictureKind::kUnknown) {
    return Failure(ThumbnailError::kNotAPicture,
                   "not a picture: a thumbnail is made from a JPEG, PNG or GIF file");
  }
  if (!StartVips()) {
    return Failure(ThumbnailError::kEncoderFailed,
                   "the image library cannot start: " + VipsError());
  }
  const std::string kind_name = PictureKindName(kind);
  Image source = Load(kind, data, size);
  if (!source) {
    return Failure(ThumbnailError::kUndecodable,
                   "the " + kind_name + " picture cannot be read: " + VipsError());
  }
  Image image = Prepare(source.get(), options.max_side);
  if (!image) {
    return Failure(ThumbnailError::kUndecodable,
                   "the " + kind_name + " picture cannot be read: " + VipsError());
  }

  ThumbnailResult result;
  Thumbnail& thumbnail = result.thumbnail;
  thumbnail.source_kind = kind;
  // Source sizes are as stored, before any EXIF turn: a 4000x3000 JPEG marked for a quarter turn
  // gives a 96x128 thumbnail at a side of 128.
  thumbnail.source_width = vips_image_get_width(source.get());
  thumbnail.source_height = vips_image_get_height(source.get());
  thumbnail.width = vips_image_get_width(image.get());
  thumbnail.height = vips_image_get_height(image.get());

  // The smallest size reached so far, for the message at the end; 0 means that nothing has been
  // encoded yet.
  size_t smallest = 0;
  // A GIF is tried once, having no quality steps here. If it exceeds the limit, the same pixels go
  // on to the JPEG attempts, so a GIF source can still give a JPEG thumbnail.
  if (kind == PictureKind::kGif && options.keep_gif) {
    if (!Encode(image.get(), PictureKind::kGif, 0, &thumbnail.bytes)) {
      return Failure(ThumbnailError::kEncoderFailed, "GIF encoding failed: " + VipsError());
    }
    if (thumbnail.bytes.size() <= options.byte_limit) {
      thumbnail.kind = PictureKind::kGif;
      return result;
    }
    smallest = thumbnail.bytes.size();
  }
  // Quality only falls, so the first result within the limit is the best one these steps offer.
  // Each attempt encodes the prepared pixels again, not the previous JPEG, so losses do not add
  // up.
  for (int quality = kFirstJpegQuality; quality >= kLastJpegQuality; quality -= kJpegQualityStep) {
    if (!Encode(image.get(), PictureKind::kJpeg, quality, &thumbnail.bytes)) {
      return Failure(ThumbnailError::kEncoderFailed, "JPEG encoding failed: " + VipsError());
    }
    if (thumbnail.bytes.size() <= options.byte_limit) {
      thumbnail.kind = PictureKind::kJpeg;
      thumbnail.quality = quality;
      return result;
    }
    // With a limit of 20000, a GIF of 30000 bytes and JPEGs going down to 22000, the message names
    // 22000.
    if (smallest == 0 || thumbnail.bytes.size() < smallest) smallest = thumbnail.bytes.size();
  }
  // Returns a fresh result, so the oversized bytes of the last attempt do not reach the caller.
  return Failure(ThumbnailError::kTooLarge,
                 "the thumbnail does not fit: at " + Pixels(thumbnail.width, thumbnail.height) +
                     " it needs at least " + std::to_string(smallest) +
                     " bytes, and the limit is " + std::to_string(options.byte_limit) +
                     " bytes; a smaller size (at most " + std::to_string(kMaxThumbnailSide) +
                     " pixels a side) may fit");
}

ThumbnailResult EncodeThumbnail(const std::vector<uint8_t>& picture,
                                const ThumbnailOptions& options) {
  return EncodeThumbnail(picture.data(), picture.size(), options);
}

}  // namespace imaging
}  // namespace korvel
