// The name file's record codec on its 816 bytes, without files.
#include <gtest/gtest.h>

#include <cmath>

#include "common/memory.h"
#include "korvel/comptr.h"
#include "namefile/name_file_records.h"
#include "support/test_support.h"

namespace korvel {
namespace testing {
namespace {

using namespace name_file;
using namespace name_file_records;

TEST(NameFileRecordsTest, HeaderEncodesAtItsOffsetsAndDecodesBack) {
  uint8_t image[kFileSize] = {};
  const std::u16string name1 = U16("CARD");
  const std::u16string name2 = u"\u00e9t\u00e9";
  _KVN_FILEHEADER header{};
  header.m_MakerCode = 0x0003;
  header.m_CharCode1 = 0x0001;
  header.m_CharCode2 = 0x8400;
  // These are plain strings, not BSTRs from SysAllocString. That works because header is a bare
  // record that frees nothing.
  header.m_Name1 = const_cast<BSTR>(name1.c_str());
  header.m_Name2 = const_cast<BSTR>(name2.c_str());
  // The day comes in as its own argument: m_UpdateDate stays 0 here, and the -2.0 read back below
  // stems from this -2.
  EncodeHeader(header, -2, image);
  EXPECT_EQ(ToHex(image, 36),
            "4E 4D 2D 30 00 00 00 03 FF FF FF FE 00 00 00 00 00 01 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 43 41 52 44");
  // Code 2 comes first and its text 16 bytes later, as big-endian UTF-16 because of code 0x8400:
  // U+00E9 becomes 00 E9.
  EXPECT_EQ(ToHex(image + kCharCode2Offset, 24),
            "84 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 E9 00 74 00 E9 00 00");

  ScopedRecord<_KVN_FILEHEADER> back;
  ASSERT_EQ(NewRecord(&back), S_OK);
  ASSERT_EQ(DecodeHeader(image, back.get()), S_OK);
  EXPECT_EQ(back->m_UpdateDate, -2.0);
  EXPECT_EQ(back->m_CharCode2, 0x8400);
  EXPECT_EQ(std::u16string(back->m_Name1), u"CARD");
  EXPECT_EQ(std::u16string(back->m_Name2), name2);
}

TEST(NameFileRecordsTest, DayNumbersAreWholeDaysThatFitTheField) {
  // The fraction is dropped toward zero before the range is judged, so 2147483647.9 still fits as
  // 2147483647. A date that does not fit, NaN included, returns false and leaves day at 0.
  struct Row {
    DATE date;
    bool fits;
    int32_t day;
  };
  const Row rows[] = {{45000.75, true, 45000},          {-1.5, true, -1},
                      {2147483647.9, true, 2147483647}, {2147483648.0, false, 0},
                      {-2147483649.0, false, 0},        {std::nan(""), false, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.date);
    int32_t day = 0;
    EXPECT_EQ(DayNumberOf(row.date, &day), row.fits);
    EXPECT_EQ(day, row.day);
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
