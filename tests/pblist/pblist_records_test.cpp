// The playback list's record codecs on byte buffers, without files.
#include <gtest/gtest.h>

#include <cstring>

#include "common/memory.h"
#include "korvel/comptr.h"
#include "pblist/pblist_records.h"
#include "support/test_support.h"

namespace korvel {
namespace testing {
namespace {

using namespace pblist_layout;
using namespace pblist_records;

// Encodes a list header, a trailer, a stamp and a table entry into byte buffers and compares them
// with literal hex dumps. Multi-byte numbers are expected with the highest byte first. The header
// also goes back through DecodeHeader from the same image, so a field placed wrongly in either
// direction shows up.
TEST(PbListRecordsTest, HeaderEncodesEveryFieldAndDecodesBack) {
  uint8_t image[kHeaderSize] = {};
  const std::u16string name1 = U16("LIST");
  _KVA_PBLISTHEADER header{};
  header.m_MakerCode = 0x0003;
  header.m_Revision = 0x01020304;
  header.m_CharCode1 = 0x0001;
  header.m_InfSize = 0x0011;
  header.m_TrackCount = 2;
  header.m_Version = 0x0100;
  for (int i = 0; i < 8; ++i) {
    header.m_ContentsKey[i] = static_cast<BYTE>(0xC0 + i);
    header.m_MAC[i] = static_cast<BYTE>(0xD0 + i);
  }
  header.m_UpdateDate = 0xAABBCCDD;
  // The header borrows name1's buffer, so name1 has to outlive the EncodeHeader call.
  header.m_Name1 = const_cast<BSTR>(name1.c_str());
  EncodeHeader(header, kFileId, image);
  // The track count is the 00 02 at bytes 22 and 23; the name starts at byte 32, one byte per
  // character.
  EXPECT_EQ(ToHex(image, 36),
            "54 4C 2D 30 00 00 00 03 01 02 03 04 00 00 00 00 00 01 00 00 00 11 00 02 "
            "01 00 00 00 00 00 00 00 4C 49 53 54");
  EXPECT_EQ(ToHex(image + kContentsKeyOffset, 40),
            "C0 C1 C2 C3 C4 C5 C6 C7 00 00 00 00 00 00 00 00 D0 D1 D2 D3 D4 D5 D6 D7 "
            "00 00 00 00 00 00 00 00 00 00 00 00 AA BB CC DD");

  ScopedRecord<_KVA_PBLISTHEADER> back;
  ASSERT_EQ(NewRecord(&back), S_OK);
  ASSERT_EQ(DecodeHeader(image, back.get()), S_OK);
  EXPECT_EQ(back->m_Revision, 0x01020304u);
  EXPECT_EQ(back->m_TrackCount, 2);
  EXPECT_EQ(back->m_UpdateDate, 0xAABBCCDDu);
  EXPECT_EQ(std::memcmp(back->m_MAC, header.m_MAC, 8), 0);
  EXPECT_EQ(std::u16string(back->m_Name1), u"LIST");
  // m_Name2 was null when encoded but must come back as an empty string, since a u16string cannot
  // be built from null.
  EXPECT_EQ(std::u16string(back->m_Name2), u"");
}

TEST(PbListRecordsTest, TrailerStampAndEntries) {
  uint8_t trailer[kTrailerSize];
  EncodeTrailer(0x12345678, 0x0003, 0x00000009, trailer);
  EXPECT_EQ(ToHex(trailer, kTrailerSize), "12 34 56 78 00 00 00 03 00 00 00 09 00 00 00 00");
  uint8_t stamp[kStampSize];
  EncodeStamp(0xBEEF, 0x01020304, stamp);
  EXPECT_EQ(ToHex(stamp, kStampSize), "BE EF 01 02 03 04");
  uint8_t entries[3 * kEntrySize] = {};
  EncodeEntry(0x0102, entries, 1);
  // The index counts from 0: entry 1 fills bytes 2 and 3 and leaves its neighbours zero.
  EXPECT_EQ(ToHex(entries, sizeof entries), "00 00 01 02 00 00");
  EXPECT_EQ(DecodeEntry(entries, 1), 0x0102);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
