// The rule of PutHeader for the two names, on a small header image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/header_names.h"
#include "korvel/comptr.h"
#include "support/test_support.h"

namespace korvel {
namespace testing {
namespace {

// A small layout: code 1 at 0, name 1 at 4 (8 bytes), code 2 at 2, name 2 at 12 (8 bytes).
constexpr HeaderNamesLayout kLayout{0, 4, 8, 2, 12, 8};
constexpr size_t kImageSize = 20;

Bytes StoredImage() {
  return FromHex("00 01 84 00 41 42 00 00 00 00 00 00 00 43 00 44 00 00 00 00");
}

TEST(HeaderNamesTest, AGivenNameReplacesAndAnEmptyOneKeepsTheStoredOne) {
  struct Row {
    const char* name1;
    const char* name2;
    const char* image;
  };
  const Row rows[] = {
      // Both given: both replaced, with the record's codes (7 and 8).
      {"XY", "Z", "00 07 00 08 58 59 00 00 00 00 00 00 5A 00 00 00 00 00 00 00"},
      // Only name 1: name 2 keeps its stored code and wide text.
      {"XY", "", "00 07 84 00 58 59 00 00 00 00 00 00 00 43 00 44 00 00 00 00"},
      // Only name 2: name 1 keeps its stored code and text.
      {"", "Z", "00 01 00 08 41 42 00 00 00 00 00 00 5A 00 00 00 00 00 00 00"},
      // Neither: both names and codes cleared.
      {"", "", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name1) + "/" + row.name2);
    Bytes image = StoredImage();
    const std::u16string name1 = U16(row.name1);
    const std::u16string name2 = U16(row.name2);
    EncodeHeaderNames(kLayout, {name1.c_str(), 7, name2.c_str(), 8}, image.data());
    EXPECT_EQ(ToHex(image), row.image);
  }
}

TEST(HeaderNamesTest, NamesAreCutSoThatATerminatorFollows) {
  Bytes image(kImageSize, 0);
  const std::u16string long1 = U16("ABCDEFGHIJ");
  const std::u16string long2 = U16("abcdefghij");
  EncodeHeaderNames(kLayout, {long1.c_str(), 1, long2.c_str(), 0x8400}, image.data());
  EXPECT_EQ(ToHex(image.data() + 4, 8), "41 42 43 44 45 46 47 00");   // 7 bytes and a zero
  EXPECT_EQ(ToHex(image.data() + 12, 8), "00 61 00 62 00 63 00 00");  // 3 units and a zero
}

TEST(HeaderNamesTest, StoredNamesAreReadOnlyWhereTheirCodeIsSet) {
  const Bytes file = FromHex("00 00 84 00 41 42 00 00 00 00 00 00 00 43 00 00 00 00 00 00");
  std::vector<std::pair<uint32_t, uint32_t>> reads;
  Bytes image(kImageSize, 0);
  const auto read = [&](uint32_t offset, void* data, uint32_t size) {
    reads.emplace_back(offset, size);
    std::memcpy(data, file.data() + offset, size);
    return S_OK;
  };
  ASSERT_EQ(ReadStoredNames(kLayout, read, image.data()), S_OK);
  // Code 1 is zero: its name is not read.
  EXPECT_EQ(reads, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {2, 2}, {12, 8}}));
  EXPECT_EQ(ToHex(image), "00 00 84 00 00 00 00 00 00 00 00 00 00 43 00 00 00 00 00 00");
}

TEST(HeaderNamesTest, AFailedReadCountsAsAFailedWrite) {
  struct Row {
    HRESULT read_answer;
    HRESULT expected;
  };
  const Row rows[] = {
      {KV_E_READ, KV_E_WRITE}, {KV_E_SEEK, KV_E_SEEK}, {KV_E_NO_FILE_OPEN, KV_E_NO_FILE_OPEN}};
  for (const Row& row : rows) {
    Bytes image(kImageSize, 0);
    int calls = 0;
    const auto read = [&](uint32_t, void*, uint32_t) {
      ++calls;
      return row.read_answer;
    };
    EXPECT_EQ(ReadStoredNames(kLayout, read, image.data()), row.expected);
    EXPECT_EQ(calls, 1);  // nothing more is read after a failure
  }
}

TEST(HeaderNamesTest, DecodingTakesTheSecondNamesCodeFromTheImage) {
  const Bytes image = StoredImage();
  ScopedBstr name1;
  ScopedBstr name2;
  ASSERT_EQ(DecodeHeaderNames(kLayout, image.data(), &name1, &name2), S_OK);
  EXPECT_EQ(std::u16string(name1.get()), u"AB");
  EXPECT_EQ(std::u16string(name2.get()), u"CD");  // code 0x8400: big-endian units
}

}  // namespace
}  // namespace testing
}  // namespace korvel
