/*
 * Checks the thumbnail encoder against pictures generated in memory. MakePicture draws a
 * repeatable pattern and has libvips encode it; EncodeThumbnail turns those bytes into a
 * thumbnail, and Decode reads the result back through libvips, so the reported kind and size are
 * compared with a second opinion instead of the encoder's own word. MakePicture also starts
 * libvips, so it has to run before Decode. The remaining tests cover telling kinds by leading
 * bytes, the byte limits, and the errors with their messages.
 */
#include "imaging/thumbnail_encoder.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace korvel {
namespace imaging {
namespace {

using Bytes = std::vector<uint8_t>;

// A VipsImage is a reference-counted GObject, so the deleter drops one reference instead of
// freeing memory.
struct ImageUnref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageUnref>;

enum class Pattern {
  kPhoto,  // smooth colour gradients
  kFlat,   // a few flat colours, as drawn graphics have
  kNoise,  // random pixels, which no encoder compresses well
};

// A width x height sRGB picture of the pattern, encoded as `kind` by the image library.
Bytes MakePicture(PictureKind kind, int width, int height, Pattern pattern) {
  EXPECT_EQ(vips_init("korvel-test"), 0);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  // A fixed seed makes noise pictures identical from run to run, so sizes and quality steps
  // measured on them repeat.
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Pixels are stored row by row, three bytes each: at width 300, x = 2, y = 1 starts at (300
      // + 2) * 3 = 906. The cast makes the product size_t arithmetic.
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
      for (int band = 0; band < 3; ++band) {
        int value = 0;
        if (pattern == Pattern::kPhoto) {
          value = band == 0 ? x * 255 / width : band == 1 ? y * 255 / height : (x + y) % 256;
        } else if (pattern == Pattern::kFlat) {
          // A 4 x 4 grid of cells. At x = 150, y = 0 in a 300-wide picture the cell sum is 2, so
          // the bands are 240, 0 and 120; the remainder by 3 leaves just three colours in the
          // whole picture.
          value = ((x * 4 / width + y * 4 / height + band) % 3) * 120;
        } else {
          // Unsigned overflow wraps by definition here. The top eight bits are used because the
          // low bits of such a generator repeat after short cycles.
          seed = seed * 1103515245u + 12345u;
          value = static_cast<int>(seed >> 24);
        }
        p[band] = static_cast<uint8_t>(value);
      }
    }
  }
  Image image(vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, 3,
                                              VIPS_FORMAT_UCHAR));
  EXPECT_TRUE(image);
  void* data = nullptr;
  size_t length = 0;
  // Stays -1 for a kind without a saver below, so the check on rc fails instead of an empty
  // picture passing unnoticed.
  int rc = -1;
  if (kind == PictureKind::kJpeg) rc = vips_jpegsave_buffer(image.get(), &data, &length, nullptr);
  if (kind == PictureKind::kPng) rc = vips_pngsave_buffer(image.get(), &data, &length, nullptr);
  if (kind == PictureKind::kGif) rc = vips_gifsave_buffer(image.get(), &data, &length, nullptr);
  EXPECT_EQ(rc, 0) << vips_error_buffer();
  // The saver hands over a buffer from GLib's allocator, so it is copied first and then released
  // with g_free, not free or delete.
  Bytes bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
  g_free(data);
  return bytes;
}

struct Decoded {
  std::string loader;
  int width = 0;
  int height = 0;
};

// What an independent decode of the bytes finds: the loader that took them and the size.
Decoded Decode(const Bytes& bytes) {
  Decoded decoded;
  // Opening reads little more than the header, and the image goes on using the caller's bytes,
  // which must outlive it. If opening or decoding fails, the empty Decoded is returned: no loader,
  // 0 x 0.
  Image image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
  if (!image) return decoded;
  VipsImage* pixels = vips_image_copy_memory(image.get());  // decodes every row
  if (pixels == nullptr) return decoded;
  Image whole(pixels);
  const char* loader = nullptr;
  if (vips_image_get_string(image.get(), "vips-loader", &loader) == 0) decoded.loader = loader;
  decoded.width = vips_image_get_width(whole.get());
  decoded.height = vips_image_get_height(whole.get());
  return decoded;
}

// A baseline JPEG has a start-of-frame 0 marker and no progressive one (markers cannot occur
// inside the entropy-coded data, where FF is always followed by 00).
bool IsBaselineJpeg(const Bytes& bytes) {
  bool baseline = false;
  // Written as i + 1 < size() because size() - 1 would wrap to a huge number for an empty vector.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != 0xFF) continue;
    if (bytes[i + 1] == 0xC2) return false;
    if (bytes[i + 1] == 0xC0) baseline = true;
  }
  return baseline;
}

ThumbnailOptions Options(int max_side, size_t byte_limit) {
  ThumbnailOptions options;
  options.max_side = max_side;
  options.byte_limit = byte_limit;
  return options;
}

TEST(PictureKindTest, ToldByContent) {
  // Near misses mark where each signature ends: two bytes are too few for a JPEG, seven of the
  // eight are too few for a PNG, and a GIF needs 7 or 9 as its fifth character.
  const struct {
    Bytes bytes;
    PictureKind kind;
  } cases[] = {
      {testing::FromHex("FF D8 FF E0 00 10"), PictureKind::kJpeg},
      {testing::FromHex("89 50 4E 47 0D 0A 1A 0A 00"), PictureKind::kPng},
      {testing::FromHex("47 49 46 38 37 61"), PictureKind::kGif},      // GIF87a
      {testing::FromHex("47 49 46 38 39 61"), PictureKind::kGif},      // GIF89a
      {testing::FromHex("47 49 46 38 38 61"), PictureKind::kUnknown},  // GIF88a
      {testing::FromHex("FF D8"), PictureKind::kUnknown},
      {testing::FromHex("89 50 4E 47 0D 0A 1A"), PictureKind::kUnknown},
      {testing::FromHex("42 4D 36 00"), PictureKind::kUnknown},  // a BMP
      {Bytes(), PictureKind::kUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectPicture(c.bytes.data(), c.bytes.size()), c.kind) << testing::ToHex(c.bytes);
  }
  EXPECT_EQ(DetectPicture(nullptr, 8), PictureKind::kUnknown);
}

TEST(ThumbnailLimitTest, WhatARecordOfTheRoomHolds) {
  // The values fit one rule: take 12 from the room, round down to a multiple of 4 and stop at
  // 65520. So 19 gives 7, then 4; 14719 gives 14707, then 14704; 15463 gives 15451, then 15448.
  EXPECT_EQ(kMaxThumbnailBytes, 15448u);  // 15463 bytes of a one-part track's header
  EXPECT_EQ(PictureBytesForRoom(16), 4u);
  EXPECT_EQ(PictureBytesForRoom(19), 4u);
  EXPECT_EQ(PictureBytesForRoom(12), 0u);
  EXPECT_EQ(PictureBytesForRoom(14719), 14704u);  // the playback list's region
  EXPECT_EQ(PictureBytesForRoom(1000000), 65520u);
}

struct EncodeCase {
  const char* name;
  PictureKind input;
  int width;
  int height;
  Pattern pattern;
  int max_side;
  PictureKind output;
  // The longer side becomes max_side and the other follows in proportion, fraction dropped: 4000 x
  // 3000 at 255 gives 3000 * 255 / 4000 = 191.25, so 191. A picture already inside the square
  // keeps its size.
  int out_width;
  int out_height;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in place of the
// struct's raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class ThumbnailTableTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(ThumbnailTableTest, FitsTheLimitAndReportsItsTrueSize) {
  const EncodeCase& c = GetParam();
  const Bytes picture = MakePicture(c.input, c.width, c.height, c.pattern);
  const ThumbnailResult result = EncodeThumbnail(picture, Options(c.max_side, kMaxThumbnailBytes));
  ASSERT_TRUE(result.ok()) << result.message;
  const Thumbnail& thumbnail = result.thumbnail;
  EXPECT_EQ(thumbnail.source_kind, c.input);
  EXPECT_EQ(thumbnail.source_width, c.width);
  EXPECT_EQ(thumbnail.source_height, c.height);
  EXPECT_EQ(thumbnail.kind, c.output);
  EXPECT_EQ(thumbnail.width, c.out_width);
  EXPECT_EQ(thumbnail.height, c.out_height);
  EXPECT_LE(thumbnail.bytes.size(), kMaxThumbnailBytes);
  EXPECT_EQ(DetectPicture(thumbnail.bytes.data(), thumbnail.bytes.size()), c.output);

  const Decoded decoded = Decode(thumbnail.bytes);
  EXPECT_EQ(decoded.loader, c.output == PictureKind::kGif ? "gifload_buffer" : "jpegload_buffer");
  EXPECT_EQ(decoded.width, thumbnail.width);
  EXPECT_EQ(decoded.height, thumbnail.height);
  if (c.output == PictureKind::kJpeg) {
    EXPECT_TRUE(IsBaselineJpeg(thumbnail.bytes));
    EXPECT_GE(thumbnail.quality, 10);
    EXPECT_LE(thumbnail.quality, 90);
  }
}

// Small pictures keep their size, larger ones shrink to fit the square keeping their shape;
// a GIF of flat colours stays a GIF, a photo in a GIF becomes a JPEG when the GIF is too big.
const EncodeCase kEncodeCases[] = {
    {"jpeg_16", PictureKind::kJpeg, 16, 16, Pattern::kPhoto, 160, PictureKind::kJpeg, 16, 16},
    {"jpeg_300", PictureKind::kJpeg, 300, 300, Pattern::kPhoto, 160, PictureKind::kJpeg, 160, 160},
    {"jpeg_4000", PictureKind::kJpeg, 4000, 3000, Pattern::kPhoto, 160, PictureKind::kJpeg, 160,
     120},
    {"png_16", PictureKind::kPng, 16, 16, Pattern::kPhoto, 160, PictureKind::kJpeg, 16, 16},
    {"png_300", PictureKind::kPng, 300, 300, Pattern::kPhoto, 160, PictureKind::kJpeg, 160, 160},
    {"png_4000", PictureKind::kPng, 4000, 3000, Pattern::kPhoto, 160, PictureKind::kJpeg, 160, 120},
    {"gif_16", PictureKind::kGif, 16, 16, Pattern::kFlat, 160, PictureKind::kGif, 16, 16},
    {"gif_300", PictureKind::kGif, 300, 300, Pattern::kFlat, 160, PictureKind::kGif, 160, 160},
    {"gif_4000", PictureKind::kGif, 4000, 3000, Pattern::kFlat, 160, PictureKind::kGif, 160, 120},
    {"gif_photo", PictureKind::kGif, 300, 300, Pattern::kNoise, 160, PictureKind::kJpeg, 160, 160},
    {"largest", PictureKind::kJpeg, 4000, 3000, Pattern::kPhoto, 255, PictureKind::kJpeg, 255, 191},
    {"portrait", PictureKind::kPng, 300, 4000, Pattern::kPhoto, 255, PictureKind::kJpeg, 19, 255},
    // Noise at full size: the most bytes a picture of the largest size can need.
    {"noise_255", PictureKind::kPng, 300, 300, Pattern::kNoise, 255, PictureKind::kJpeg, 255, 255},
};

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pictures, ThumbnailTableTest, ::testing::ValuesIn(kEncodeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ThumbnailEncoderTest, LowersQualityStepByStepUntilItFits) {
  const Bytes picture = MakePicture(PictureKind::kPng, 300, 300, Pattern::kNoise);
  ThumbnailOptions options = Options(255, kMaxAttributeValue);
  const ThumbnailResult roomy = EncodeThumbnail(picture, options);
  ASSERT_TRUE(roomy.ok()) << roomy.message;
  // One byte less than the first result took, so that quality no longer fits and the encoder has
  // to go lower.
  options.byte_limit = roomy.thumbnail.bytes.size() - 1;
  const ThumbnailResult tight = EncodeThumbnail(picture, options);
  ASSERT_TRUE(tight.ok()) << tight.message;
  EXPECT_LT(tight.thumbnail.quality, roomy.thumbnail.quality);
  EXPECT_LE(tight.thumbnail.bytes.size(), options.byte_limit);
}

TEST(ThumbnailEncoderTest, AMismatchedFileNameIsNoError) {
  testing::TempDir dir;
  const std::string path = dir.File("cover.gif");  // holds a PNG
  testing::WriteFileBytes(path, MakePicture(PictureKind::kPng, 300, 300, Pattern::kPhoto));
  const ThumbnailResult result = EncodeThumbnail(testing::ReadFileBytes(path));
  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(result.thumbnail.source_kind, PictureKind::kPng);
  EXPECT_EQ(result.thumbnail.kind, PictureKind::kJpeg);
}

TEST(ThumbnailEncoderTest, RefusesWhatItCannotMakeAThumbnailOf) {
  const Bytes jpeg = MakePicture(PictureKind::kJpeg, 300, 300, Pattern::kPhoto);
  // The signature survives the cut, so the picture is still told as a JPEG and fails later, in
  // decoding.
  Bytes cut_jpeg(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  Bytes bad_png = MakePicture(PictureKind::kPng, 64, 64, Pattern::kPhoto);
  // The first 40 bytes keep the 8-byte signature and the 25-byte IHDR chunk whole, and the last 20
  // keep the closing IEND chunk, so the damage lies in between. XOR with a nonzero value changes
  // each byte it touches.
  for (size_t i = 40; i < bad_png.size() - 20; ++i) bad_png[i] ^= 0x5A;  // damaged data
  const Bytes text = {'h', 'e', 'l', 'l', 'o', '\n'};
  const Bytes noise_header = testing::FromHex("FF D8 FF 00 11 22 33 44 55");

  const struct {
    const char* name;
    Bytes bytes;
    ThumbnailError error;
    const char* message_part;
  } cases[] = {
      {"text", text, ThumbnailError::kNotAPicture, "JPEG, PNG or GIF"},
      {"empty", Bytes(), ThumbnailError::kNotAPicture, "JPEG, PNG or GIF"},
      {"cut JPEG", cut_jpeg, ThumbnailError::kUndecodable, "the JPEG picture cannot be read"},
      {"damaged PNG", bad_png, ThumbnailError::kUndecodable, "the PNG picture cannot be read"},
      {"JPEG signature only", noise_header, ThumbnailError::kUndecodable, "JPEG"},
  };
  for (const auto& c : cases) {
    const ThumbnailResult result = EncodeThumbnail(c.bytes);
    EXPECT_EQ(result.error, c.error) << c.name;
    EXPECT_NE(result.message.find(c.message_part), std::string::npos)
        << c.name << ": " << result.message;
    EXPECT_TRUE(result.thumbnail.bytes.empty()) << c.name;
  }
}

TEST(ThumbnailEncoderTest, ErrorsNameTheLimitsInBytesAndPixels) {
  const Bytes noise = MakePicture(PictureKind::kPng, 300, 300, Pattern::kNoise);
  // 600 bytes are too few for 255 x 255 noise even at the lowest quality, so the encoder runs out
  // of steps.
  const ThumbnailResult too_large = EncodeThumbnail(noise, Options(255, 600));
  EXPECT_EQ(too_large.error, ThumbnailError::kTooLarge);
  EXPECT_NE(too_large.message.find("255x255 pixels"), std::string::npos) << too_large.message;
  EXPECT_NE(too_large.message.find("limit is 600 bytes"), std::string::npos) << too_large.message;

  // Each row is one step outside a range and leaves the other option valid: 0 and 256 around 1 to
  // 255, 0 and 65521 around 1 to 65520.
  const struct {
    int max_side;
    size_t byte_limit;
    const char* message_part;
  } bad_options[] = {
      {0, kMaxThumbnailBytes, "thumbnail size 0 is out of range: 1 to 255 pixels a side"},
      {256, kMaxThumbnailBytes, "thumbnail size 256 is out of range: 1 to 255 pixels a side"},
      {160, 0, "thumbnail byte limit 0 is out of range: 1 to 65520 bytes"},
      {160, 65521, "thumbnail byte limit 65521 is out of range: 1 to 65520 bytes"},
  };
  for (const auto& c : bad_options) {
    const ThumbnailResult result = EncodeThumbnail(noise, Options(c.max_side, c.byte_limit));
    EXPECT_EQ(result.error, ThumbnailError::kBadOptions);
    EXPECT_EQ(result.message, c.message_part);
  }
}

}  // namespace
}  // namespace imaging
}  // namespace korvel
