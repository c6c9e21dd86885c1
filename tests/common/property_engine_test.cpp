/*
 * Exercises the engine that reads and writes typed fields of an open file through a table of rows
 * giving each property's id, type and place. Every fixture test starts from the same 24 bytes,
 * goes through Read and Write on one open handle, and then compares the file's bytes by path.
 * Numbers are big-endian in the file and in host order in the caller's buffer. The later tests
 * cover refused ids, rows and pointers, then injected platform failures, which give an error, and
 * short transfers, which do not.
 */
#include "common/property_engine.h"

#include <gtest/gtest.h>

#include <cstring>

#include "korvel/result_codes.h"
#include "support/test_support.h"

namespace korvel {
namespace {

using platform::faults::Op;
using testing::FailNth;
using testing::FromHex;
using testing::ScopedFault;
using testing::ShortenNth;
using testing::ToHex;

// A 24-byte file with one field of each type.
//   0 byte | 2..3 word | 4..7 dword | 8..15 text | 16 packed byte | 20..23 raw
const char kFixture[] = "7A 00 12 34 89 AB CD EF 41 42 43 44 45 46 00 00 8F 00 00 00 01 02 03 04";

// Ids 5 and 6 share byte 16, with bit 0 the lowest: 0x8F holds 0 in bits 4 to 6 and 1 in bit 7. Id
// 10 covers bytes 22 to 25 of a file that ends at 23.
constexpr PropertyRow kTestTable[] = {
    ByteProperty(1, 0),        WordProperty(2, 2),        DwordProperty(3, 4),
    TextProperty(4, 8, 8),     BitsProperty(5, 16, 4, 6), BitsProperty(6, 16, 7, 7),
    RawProperty(7, 20, 4),     {8, 9, 0, 0, 1, 0},  // a type the engine does not know
    BitsProperty(9, 16, 5, 3),                      // bits in the wrong order
    DwordProperty(10, 22),                          // reaches beyond the end of the file
    kPropertyTableEnd,
};

class PropertyEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("fields.bin");
    testing::WriteFileBytes(path_, FromHex(kFixture));
    file_ = platform::OpenFile(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               platform::Disposition::kOpenExisting);
    ASSERT_NE(file_, platform::kNoFile);
  }
  void TearDown() override { platform::CloseFile(file_); }

  std::string Bytes(size_t offset, size_t size) { return testing::HexAt(path_, offset, size); }
  std::string All() { return ToHex(testing::ReadFileBytes(path_)); }

  // Passes the fixture's `type_` and `length_` as outputs, so a test can see after the call
  // whether they were set.
  HRESULT Read(USHORT id, BYTE* data) {
    return ReadProperty(file_, kTestTable, id, &type_, data, &length_);
  }
  HRESULT Write(USHORT id, const void* data, USHORT length) {
    return WriteProperty(file_, kTestTable, id, static_cast<const BYTE*>(data), length);
  }

  testing::TempDir dir_;
  std::string path_;
  platform::FileHandle file_ = platform::kNoFile;
  // 0xEEEE is neither a type nor a length of the table's rows, so finding it after a call shows
  // that the engine did not store anything there.
  USHORT type_ = 0xEEEE;
  USHORT length_ = 0xEEEE;
};

TEST_F(PropertyEngineTest, ReadsEveryTypeWithItsLength) {
  BYTE data[16] = {};
  ASSERT_EQ(Read(1, data), S_OK);
  EXPECT_EQ(data[0], 0x7A);
  EXPECT_EQ(type_, 1);
  EXPECT_EQ(length_, 1);

  USHORT word = 0;
  ASSERT_EQ(Read(2, data), S_OK);
  std::memcpy(&word, data, 2);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(type_, 2);
  EXPECT_EQ(length_, 2);

  ULONG dword = 0;
  ASSERT_EQ(Read(3, data), S_OK);
  std::memcpy(&dword, data, 4);
  EXPECT_EQ(dword, 0x89ABCDEFu);
  EXPECT_EQ(type_, 3);
  EXPECT_EQ(length_, 4);

  // Each stored byte becomes one 16-bit unit, so the 8-byte field needs room for 8 units, or 16
  // bytes. The length reported below is still the field's 8, not the 6 characters before the
  // terminator.
  char16_t text[8];
  ASSERT_EQ(Read(4, reinterpret_cast<BYTE*>(text)), S_OK);
  EXPECT_EQ(std::u16string(text), u"ABCDEF");
  EXPECT_EQ(type_, 4);
  EXPECT_EQ(length_, 8);

  ASSERT_EQ(Read(7, data), S_OK);
  EXPECT_EQ(ToHex(data, 4), "01 02 03 04");
  EXPECT_EQ(type_, 6);
  EXPECT_EQ(length_, 4);
}

TEST_F(PropertyEngineTest, IdZeroAndUnknownIdsAreUnknownProperties) {
  BYTE data[4] = {};
  for (USHORT id : {USHORT{0}, USHORT{11}, USHORT{0xFFFF}}) {
    EXPECT_EQ(Read(id, data), static_cast<HRESULT>(0x8004100F)) << id;
    EXPECT_EQ(Write(id, data, 1), static_cast<HRESULT>(0x8004100F)) << id;
  }
  // The refused reads left the outputs alone, and the refused writes changed no byte of the file.
  EXPECT_EQ(type_, 0xEEEE);
  EXPECT_EQ(All(), ToHex(FromHex(kFixture)));
}

TEST_F(PropertyEngineTest, PackedFieldKeepsTheOtherBits) {
  const BYTE five = 5;
  ASSERT_EQ(Write(5, &five, 1), S_OK);
  // 5 shifted to bit 4 is 0x50, and with the old 0x8F that makes 0xDF. The bytes on both sides are
  // compared too, as the write must touch byte 16 alone.
  EXPECT_EQ(Bytes(15, 3), "00 DF 00");

  BYTE value = 0;
  ASSERT_EQ(Read(6, &value), S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(type_, 5);
  EXPECT_EQ(length_, 1);
  ASSERT_EQ(Read(5, &value), S_OK);
  EXPECT_EQ(value, 5);

  // Bits beyond the field's width are dropped, not spilled into bit 7.
  const BYTE too_wide = 0x0F;
  // The field is three bits wide, so 0x0F is cut to 7; that gives 0x70, and with the kept 0x8F the
  // byte is 0xFF.
  ASSERT_EQ(Write(5, &too_wide, 1), S_OK);
  EXPECT_EQ(Bytes(16, 1), "FF");
  const BYTE zero = 0;
  ASSERT_EQ(Write(5, &zero, 1), S_OK);
  EXPECT_EQ(Bytes(16, 1), "8F");
}

TEST_F(PropertyEngineTest, WritesNumbersBigEndian) {
  const USHORT word = 0x0102;
  ASSERT_EQ(Write(2, &word, 6), S_OK);  // the length does not change how a word is written
  const ULONG dword = 0xA1B2C3D4;
  ASSERT_EQ(Write(3, &dword, 4), S_OK);
  const BYTE byte = 0x11;
  ASSERT_EQ(Write(1, &byte, 1), S_OK);
  EXPECT_EQ(Bytes(0, 8), "11 00 01 02 A1 B2 C3 D4");
}

// The count written is the smallest of the given length, the converted text with its terminator,
// and the field's 8 bytes. For XY and 200 that is 3, so the terminator goes in and the old tail
// from 44 on stays. Ten digits and 200 give 8, which fills the field and leaves no terminator.
// Empty text and 200 give 1, a single zero.
TEST_F(PropertyEngineTest, TextWriteCountsAndClamps) {
  struct Case {
    const char16_t* text;
    USHORT length;
    const char* field;  // bytes 8..16 afterwards (16 is the next field)
  };
  const Case cases[] = {
      {u"XY", 2, "58 59 43 44 45 46 00 00 8F"},    // short: the old tail stays
      {u"XY", 3, "58 59 00 44 45 46 00 00 8F"},    // terminator only when the length covers it
      {u"XY", 200, "58 59 00 44 45 46 00 00 8F"},  // never beyond the converted text
      {u"0123456789", 200, "30 31 32 33 34 35 36 37 8F"},  // never beyond the field
      {u"", 200, "00 42 43 44 45 46 00 00 8F"},
  };
  for (const Case& c : cases) {
    // Restores the bytes by path while `file_` stays open, so each case starts from the fixture
    // and not from the previous write.
    testing::WriteFileBytes(path_, FromHex(kFixture));
    ASSERT_EQ(Write(4, c.text, c.length), S_OK) << c.length;
    EXPECT_EQ(Bytes(8, 9), c.field) << c.length;
  }
}

TEST_F(PropertyEngineTest, TextReadEndsWithinTheField) {
  // All 8 bytes of the field are used and none is zero, so the terminator has to take the place of
  // the last character, 48. The '#' in the ninth unit shows that the read stores nothing past the
  // eighth.
  testing::WriteFileBytes(path_, FromHex("00 00 00 00 00 00 00 00 41 42 43 44 45 46 47 48 8F"));
  char16_t text[9];
  std::fill(std::begin(text), std::end(text), u'#');
  ASSERT_EQ(Read(4, reinterpret_cast<BYTE*>(text)), S_OK);
  EXPECT_EQ(std::u16string(text), u"ABCDEFG");  // 8 units at most, the last one zero
  EXPECT_EQ(text[8], u'#');
}

TEST_F(PropertyEngineTest, RawWriteClampsToTheField) {
  const BYTE data[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  ASSERT_EQ(Write(7, data, 8), S_OK);
  EXPECT_EQ(Bytes(16, 8), "8F 00 00 00 09 08 07 06");
  // A shorter write replaces just the leading bytes: 05 04 go in and 07 06 remain from the write
  // before.
  ASSERT_EQ(Write(7, data + 4, 2), S_OK);
  EXPECT_EQ(Bytes(20, 4), "05 04 07 06");
  // The field is the last in the file, so an unclamped write of 8 bytes would have made the file
  // longer.
  EXPECT_EQ(testing::ReadFileBytes(path_).size(), 24u);
}

// The id is found here but its row cannot be used, which has a code of its own, apart from that of
// an unknown id. Neither the caller's buffer nor the file changes.
TEST_F(PropertyEngineTest, BadRowsAreBadPropertyTypes) {
  BYTE data[4] = {1, 2, 3, 4};
  for (USHORT id : {USHORT{8}, USHORT{9}}) {
    EXPECT_EQ(Read(id, data), static_cast<HRESULT>(0x80041010)) << id;
    EXPECT_EQ(Write(id, data, 1), static_cast<HRESULT>(0x80041010)) << id;
  }
  EXPECT_EQ(type_, 0xEEEE);
  EXPECT_EQ(ToHex(data, 4), "01 02 03 04");
  EXPECT_EQ(All(), ToHex(FromHex(kFixture)));
}

TEST_F(PropertyEngineTest, NullArgumentsArePointerErrors) {
  BYTE data[4] = {};
  EXPECT_EQ(ReadProperty(file_, nullptr, 1, &type_, data, &length_), E_POINTER);
  EXPECT_EQ(ReadProperty(file_, kTestTable, 1, &type_, nullptr, &length_), E_POINTER);
  EXPECT_EQ(ReadProperty(file_, kTestTable, 1, nullptr, data, &length_), E_POINTER);
  EXPECT_EQ(ReadProperty(file_, kTestTable, 1, &type_, data, nullptr), E_POINTER);
  EXPECT_EQ(WriteProperty(file_, nullptr, 1, data, 1), E_POINTER);
  EXPECT_EQ(WriteProperty(file_, kTestTable, 1, nullptr, 1), E_POINTER);
  EXPECT_EQ(All(), ToHex(FromHex(kFixture)));
}

// The same missing file gives different codes by direction: one for a failed read, another for a
// failed write.
TEST_F(PropertyEngineTest, NoFileFailsTheTransfer) {
  BYTE data[4] = {};
  EXPECT_EQ(ReadProperty(platform::kNoFile, kTestTable, 1, &type_, data, &length_),
            static_cast<HRESULT>(0x80041005));
  EXPECT_EQ(WriteProperty(platform::kNoFile, kTestTable, 1, data, 1),
            static_cast<HRESULT>(0x80041008));
  EXPECT_EQ(type_, 0xEEEE);
  EXPECT_EQ(length_, 0xEEEE);
}

TEST_F(PropertyEngineTest, PlatformFailuresLeaveTypeAndLengthUntouched) {
  struct Case {
    Op op;
    USHORT id;
  };
  for (const Case c : {Case{Op::kRead, 1}, Case{Op::kRead, 3}, Case{Op::kRead, 4},
                       Case{Op::kRead, 5}, Case{Op::kRead, 7}, Case{Op::kMove, 2}}) {
    BYTE data[16] = {0x55};
    ScopedFault fault(FailNth(c.op, 1));
    EXPECT_EQ(Read(c.id, data), static_cast<HRESULT>(0x80041005)) << c.id;
    // Shows that the injected fault was really met, so the error comes from it and not from some
    // other refusal.
    EXPECT_EQ(fault.fired(), 1u);
    EXPECT_EQ(type_, 0xEEEE);
    EXPECT_EQ(length_, 0xEEEE);
    EXPECT_EQ(data[0], 0x55);
  }
  // Id 4 takes these bytes as 16-bit text: two units, then zeros that end it.
  const BYTE data[8] = {1, 2, 3, 4, 0, 0, 0, 0};
  for (const Case c :
       {Case{Op::kWrite, 1}, Case{Op::kWrite, 3}, Case{Op::kWrite, 4}, Case{Op::kWrite, 5},
        Case{Op::kRead, 5}, Case{Op::kWrite, 7}, Case{Op::kMove, 2}}) {
    ScopedFault fault(FailNth(c.op, 1));
    EXPECT_EQ(Write(c.id, data, 4), static_cast<HRESULT>(0x80041008)) << c.id;
    EXPECT_EQ(fault.fired(), 1u);
  }
  EXPECT_EQ(All(), ToHex(FromHex(kFixture)));
}

// A transfer that moves fewer bytes than asked still returns S_OK, so the result code does not
// tell a caller that a field was cut short.
TEST_F(PropertyEngineTest, CountsAreNotJudged) {
  // A field reaching beyond the end of the file reads its missing bytes as zero.
  BYTE data[4];
  ASSERT_EQ(Read(10, data), S_OK);
  ULONG value = 0;
  std::memcpy(&value, data, 4);
  // Bytes 22 and 23 hold 03 04; the two past the end count as zero.
  EXPECT_EQ(value, 0x03040000u);
  {
    ScopedFault fault(ShortenNth(Op::kRead, 1));
    ASSERT_EQ(Read(3, data), S_OK);
    std::memcpy(&value, data, 4);
    // Two of the four bytes arrive, 89 AB, and the rest read as zero.
    EXPECT_EQ(value, 0x89AB0000u);
  }
  {
    const ULONG dword = 0x01020304;
    ScopedFault fault(ShortenNth(Op::kWrite, 1));
    ASSERT_EQ(Write(3, &dword, 4), S_OK);
  }
  // The shortened write stored 01 02, and the old CD EF stays behind them.
  EXPECT_EQ(Bytes(4, 4), "01 02 CD EF");
}

}  // namespace
}  // namespace korvel
