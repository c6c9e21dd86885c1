// The album directory's record codecs on byte buffers, without files.
#include <gtest/gtest.h>

#include <cstring>

#include "album/album_records.h"
#include "support/test_support.h"

namespace korvel {
namespace testing {
namespace {

using namespace album_layout;

TEST(AlbumRecordsTest, HeaderEncodesTheMagicAndSixFieldsAndDecodesBack) {
  // 1664 is 0x680. The test gives each field its own byte pattern, so the dump pins down order and
  // big-endian form.
  _KVAL_FILEHEADER header{};
  header.m_TrackCount = 2;
  header.m_MakerCode = 3;
  header.m_UpdateDate = 0x01020304;
  header.m_Offset = 1664;
  for (int i = 0; i < 16; ++i) header.m_RVID[i] = static_cast<BYTE>(i);
  header.m_AlbumNum = 0xA1B2C3D4;
  // The encoded header is 36 bytes long and ends with m_AlbumNum.
  uint8_t bytes[kHeaderSize];
  album_records::EncodeHeader(header, bytes);
  EXPECT_EQ(ToHex(bytes, kHeaderSize),
            "41 4C 2D 30 00 02 00 03 01 02 03 04 00 00 06 80 00 01 02 03 04 05 06 07 "
            "08 09 0A 0B 0C 0D 0E 0F A1 B2 C3 D4");
  _KVAL_FILEHEADER back{};
  album_records::DecodeHeader(bytes, &back);
  EXPECT_EQ(std::memcmp(&back, &header, sizeof back), 0);
}

TEST(AlbumRecordsTest, EntriesKeepTheReleasedFlagInTheLengthWord) {
  // The top bit of the second word marks the region as released and the lower 15 bits hold its
  // length: 0x8005 is a released region of 5 units. Encoding keeps both, and length() masks the
  // flag out.
  const DirectoryEntry entry{0x0010, 0x8005};
  uint8_t bytes[kEntrySize];
  album_records::EncodeEntry(entry, bytes);
  EXPECT_EQ(ToHex(bytes, kEntrySize), "00 10 80 05");
  const DirectoryEntry back = album_records::DecodeEntry(bytes);
  EXPECT_EQ(back, entry);
  EXPECT_TRUE(back.released());
  EXPECT_EQ(back.length(), 5);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
