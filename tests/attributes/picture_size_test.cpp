// The platform layer's picture size reader: JPEG frame headers, GIF screens and images, and
// files that are no readable picture.
#include <gtest/gtest.h>

#include <string>

#include "attributes/kva_thumbnail.h"
#include "attributes/picture_fixtures.h"
#include "korvel/platform.h"

namespace korvel {
namespace testing {
namespace {

// Hands byte arrays to the platform's size parser and checks either the size it reports or the
// error it leaves behind. SizeOf passes a whole array with its length, and the two case tables
// share it: one expects pixel sizes, the other expects false with kErrorBadFormat in GetLastError.
// A further test turns the himetric width back into pixels. The last one goes through a file on
// disk, where a missing file and a failed read have error codes of their own.
bool SizeOf(const Bytes& bytes, platform::PictureSize* size) {
  return platform::ParsePictureSize(bytes.data(), bytes.size(), size);
}

TEST(PictureSizeTest, ReadsThePixelSizeOfJpegAndGifPictures) {
  const Bytes jpeg_33_44 = TinyJpeg(33, 44);
  // Offset 3 of the copied JPEG is the E0 of its first segment, so the joined bytes start FF D8 FF
  // FF FF E0, with two surplus FF bytes.
  Bytes with_fill = FromHex("FF D8 FF FF FF");  // fill bytes before a marker
  Append(&with_fill, Bytes(jpeg_33_44.begin() + 3, jpeg_33_44.end()));
  const Bytes jpeg_5_6 = TinyJpeg(5, 6);
  // C4 lies within the C0 to CF range of frame markers but starts a Huffman table. Its length of 4
  // includes the two length bytes, so two bytes remain to skip.
  Bytes huffman_first = FromHex("FF D8 FF C4 00 04 00 00");  // a table is no frame header
  Append(&huffman_first, Bytes(jpeg_5_6.begin() + 2, jpeg_5_6.end()));
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t width;
    uint32_t height;
  } const cases[] = {
      {"baseline JPEG", TinyJpeg(640, 480), 640, 480},
      {"progressive JPEG", TinyJpeg(1, 65535, 0xC2), 1, 65535},
      {"JPEG with fill bytes", with_fill, 33, 44},
      {"JPEG with a table first", huffman_first, 5, 6},
      {"GIF logical screen", TinyGif(300, 20), 300, 20},
      {"GIF of a 0 x 0 screen takes its first image", TinyGif(0, 0, 7, 9), 7, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::PictureSize size{};
    ASSERT_TRUE(SizeOf(c.bytes, &size));
    EXPECT_EQ(size.width_pixels, c.width);
    EXPECT_EQ(size.height_pixels, c.height);
  }
}

TEST(PictureSizeTest, RefusesWhatIsNoReadablePicture) {
  // Length 5 covers itself, the precision byte and the height; the segment ends before the width.
  Bytes short_frame = FromHex("FF D8 FF C0 00 05 08 00 10");
  Bytes gif_table_past_end = TinyGif(3, 3);
  // Byte 10 is the screen's packed field. 0x87 announces 256 * 3 = 768 table bytes after the
  // 13-byte header, but 7 are left. The 3 x 3 screen alone must not be enough for success.
  gif_table_past_end.resize(20);
  gif_table_past_end[10] = 0x87;  // a 256-colour table that is not there
  // Byte 5 is the low length byte: 0x00FF counted from offset 4 ends at 259, in a file of 117
  // bytes.
  Bytes long_segment = TinyJpeg(8, 8);
  long_segment[5] = 0xFF;  // the JFIF segment's length now runs past the end
  struct Case {
    const char* name;
    Bytes bytes;
  } const cases[] = {
      {"nothing", {}},
      {"start of image only", FromHex("FF D8")},
      {"scan before any frame", FromHex("FF D8 FF DA 00 08 01 01 00 00 3F 00 FF D9")},
      {"end of image before any frame", FromHex("FF D8 FF D9")},
      {"segment past the end", long_segment},
      {"frame header cut short", short_frame},
      {"not a marker", FromHex("FF D8 12 34")},
      {"zero width", TinyJpeg(0, 10)},
      {"GIF without an image", FromHex("47 49 46 38 37 61 01 00 01 00 00 00 00 3B")},
      {"GIF header cut short", FromHex("47 49 46 38 39 61 01 00")},
      {"GIF colour table past the end", gif_table_past_end},
      {"GIF extension without its end", FromHex("47 49 46 38 39 61 01 00 01 00 00 00 00 21 F9 04")},
      {"PNG", FromHex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52")},
      {"text", FromHex("68 65 6C 6C 6F")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::PictureSize size{};
    EXPECT_FALSE(SizeOf(c.bytes, &size));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorBadFormat);
  }
}

TEST(PictureSizeTest, HimetricConvertsBackToTheSamePixelsAt96Dpi) {
  // 16934 hundredths of a millimetre is 640 pixels, 16933 only 639 (truncated).
  EXPECT_EQ(PixelsFromHimetric(16934, 96), 640);
  EXPECT_EQ(PixelsFromHimetric(16933, 96), 639);
  EXPECT_EQ(PixelsFromHimetric(2540, 120), 120);
  for (uint16_t pixels = 1; pixels <= 2000; ++pixels) {
    platform::PictureSize size{};
    // Rounding up adds less than one himetric unit, far below a pixel at 96 dpi, so truncating on
    // the way back still yields the starting number.
    ASSERT_TRUE(SizeOf(TinyJpeg(pixels, pixels), &size));
    ASSERT_EQ(PixelsFromHimetric(size.width_himetric, platform::kScreenPixelsPerInch), pixels);
  }
  platform::PictureSize size{};
  ASSERT_TRUE(SizeOf(TinyJpeg(640, 1), &size));
  // 640 * 2540 / 96 is 16933.33. It has to be rounded up, since 16933 would come back as 639.
  EXPECT_EQ(size.width_himetric, 16934);
}

TEST(PictureSizeTest, ReadsFilesThroughThePlatform) {
  TempDir dir;
  const std::string path = dir.File("p.gif");
  WriteFileBytes(path, TinyGif(12, 34));
  platform::PictureSize size{};
  ASSERT_TRUE(platform::GetPictureSize(path.c_str(), &size));
  EXPECT_EQ(size.width_pixels, 12u);
  EXPECT_EQ(size.height_pixels, 34u);
  EXPECT_FALSE(platform::GetPictureSize(dir.File("missing.gif").c_str(), &size));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
  {
    // The same path was read successfully above, so this failure comes from the shortened read. It
    // must surface as a read fault, not as a bad picture.
    ScopedFault fault(ShortenNth(platform::faults::Op::kRead, 1));
    EXPECT_FALSE(platform::GetPictureSize(path.c_str(), &size));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorReadFault);
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
