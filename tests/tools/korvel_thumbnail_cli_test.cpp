// Thumbnails through the tool: any JPEG, PNG or GIF, told by its content, stored within the
// room of the track's attribute region with its true size, and given back decodable.
#include <vips/vips.h>

#include "tools/tool_test_fixture.h"

namespace korvel {
namespace testing {
namespace {

// The most picture bytes beside a title "T": the region's 15463 bytes less its 16-byte record,
// less the thumbnail record's 12-byte head.
constexpr size_t kLimitBesideTitle = 15432;

enum class Kind { kJpeg, kPng, kGif };

// A picture of `width` x `height` with detail in it (a JPEG of it does not shrink to nothing).
Bytes MakePicture(Kind kind, int width, int height) {
  VipsImage* noise = nullptr;
  VipsImage* image = nullptr;
  Bytes bytes;
  if (vips_gaussnoise(&noise, width, height, "mean", 128.0, "sigma", 40.0, "seed", 1, nullptr) !=
          0 ||
      vips_cast_uchar(noise, &image, nullptr) != 0) {
    if (noise != nullptr) g_object_unref(noise);
    return bytes;
  }
  void* data = nullptr;
  size_t size = 0;
  const int rc = kind == Kind::kJpeg  ? vips_jpegsave_buffer(image, &data, &size, nullptr)
                 : kind == Kind::kPng ? vips_pngsave_buffer(image, &data, &size, nullptr)
                                      : vips_gifsave_buffer(image, &data, &size, nullptr);
  if (rc == 0) bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  g_free(data);
  g_object_unref(image);
  g_object_unref(noise);
  return bytes;
}

// The size a decoder finds in `picture`, or {0, 0}.
std::pair<int, int> DecodedSize(const Bytes& picture) {
  VipsImage* image = vips_image_new_from_buffer(picture.data(), picture.size(), "", nullptr);
  if (image == nullptr) return {0, 0};
  VipsImage* copy = vips_image_copy_memory(image);  // decodes every pixel
  const std::pair<int, int> size =
      copy != nullptr ? std::make_pair(vips_image_get_width(copy), vips_image_get_height(copy))
                      : std::make_pair(0, 0);
  if (copy != nullptr) g_object_unref(copy);
  g_object_unref(image);
  return size;
}

TEST_F(KorvelToolTest, ThumbnailsOfEveryKindAndSizeFitTheTrackAndDecode) {
  SKIP_WITHOUT_AUDIO_EXTRAS();
  ASSERT_EQ(vips_init("korvel-test"), 0);
  struct Case {
    const char* what;
    Kind kind;
    int width, height;
    const char* leaf;    // the file's name, whatever its content
    const char* form;    // the stored form
    int side_w, side_h;  // the stored size at the default of 160 pixels
  };
  const Case cases[] = {
      {"JPEG 16x16", Kind::kJpeg, 16, 16, "a.jpg", "JPEG", 16, 16},
      {"JPEG 300x300", Kind::kJpeg, 300, 300, "b.jpg", "JPEG", 160, 160},
      {"JPEG 4000x3000", Kind::kJpeg, 4000, 3000, "c.jpeg", "JPEG", 160, 120},
      {"PNG 16x16", Kind::kPng, 16, 16, "d.png", "JPEG", 16, 16},
      {"PNG 300x300", Kind::kPng, 300, 300, "e.png", "JPEG", 160, 160},
      {"PNG 4000x3000", Kind::kPng, 4000, 3000, "f.png", "JPEG", 160, 120},
      {"GIF 16x16", Kind::kGif, 16, 16, "g.gif", "GIF", 16, 16},
      {"GIF 300x300", Kind::kGif, 300, 300, "h.gif", "JPEG", 160, 160},
      {"GIF 4000x3000", Kind::kGif, 4000, 3000, "i.gif", "GIF", 160, 120},  // fits as a GIF
      {"a JPEG named .gif", Kind::kJpeg, 300, 200, "j.gif", "JPEG", 160, 107},
      {"a PNG named .jpg", Kind::kPng, 40, 30, "k.jpg", "JPEG", 40, 30},
  };
  Init();
  AddMode4(5, "T");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes picture = MakePicture(c.kind, c.width, c.height);
    ASSERT_FALSE(picture.empty());
    WriteFileBytes(dir_.File(c.leaf), picture);
    Expect(0, {"thumb", "set", card(), "1", dir_.File(c.leaf)});
    const json info = ExpectJson({"info", "--json", CardFile("QPD00001.KVA")});
    const json& attributes = info[0]["attributes"];
    ASSERT_EQ(attributes.size(), 2u);
    const json& thumbnail = attributes[1];
    EXPECT_EQ(thumbnail["kind"], 0x71);
    EXPECT_LE(thumbnail["size"].get<size_t>(), kLimitBesideTitle);
    EXPECT_EQ(thumbnail["thumbnail"]["form"], c.form);
    EXPECT_EQ(thumbnail["thumbnail"]["width"], c.side_w);
    EXPECT_EQ(thumbnail["thumbnail"]["height"], c.side_h);

    Expect(0, {"thumb", "get", "--force", card(), "1", dir_.File("back")});
    const Bytes back = ReadFileBytes(dir_.File("back"));
    EXPECT_LE(back.size(), kLimitBesideTitle);
    EXPECT_EQ(DecodedSize(back), std::make_pair(c.side_w, c.side_h));
    // The same picture on standard output.
    EXPECT_EQ(Run({"thumb", "get", card(), "1", "-"}).out, std::string(back.begin(), back.end()));
  }

  // The largest side the format keeps; past it, and a file that is no picture, are refused
  // with the limits named.
  WriteFileBytes(dir_.File("big.png"), MakePicture(Kind::kPng, 4000, 3000));
  Expect(0, {"thumb", "set", card(), "1", dir_.File("big.png"), "--thumb-size", "255"});
  const json info = ExpectJson({"info", "--json", CardFile("QPD00001.KVA")});
  EXPECT_EQ(info[0]["attributes"][1]["thumbnail"]["width"], 255);
  EXPECT_EQ(info[0]["attributes"][1]["thumbnail"]["height"], 191);
  EXPECT_LE(info[0]["attributes"][1]["size"].get<size_t>(), kLimitBesideTitle);
  Expect(2, {"thumb", "set", card(), "1", dir_.File("big.png"), "--thumb-size", "256"});
  WriteFileBytes(dir_.File("notes.jpg"), Bytes{'h', 'e', 'l', 'l', 'o'});
  const Outcome junk = Expect(1, {"thumb", "set", card(), "1", dir_.File("notes.jpg")});
  EXPECT_NE(junk.err.find("not a picture"), std::string::npos) << junk.err;
  EXPECT_NE(junk.err.find("at most 15432 bytes and 255x255 pixels"), std::string::npos) << junk.err;

  // add --thumbnail goes the same way.
  const std::string units = Units("u2", 5, kMode4Unit, 3);
  Expect(0, {"add", card(), "--units", units, "--mode", "4", "--thumbnail", dir_.File("j.gif"),
             "--thumb-size", "64"});
  const json second = ExpectJson({"info", "--json", CardFile("QPD00002.KVA")});
  EXPECT_EQ(second[0]["attributes"][0]["thumbnail"]["form"], "JPEG");
  EXPECT_EQ(second[0]["attributes"][0]["thumbnail"]["width"], 64);
  vips_shutdown();
}

}  // namespace
}  // namespace testing
}  // namespace korvel
