// The audio file's property table through the shared engine, raw access by address and the
// integrity-check target.
#include <cstring>
#include <initializer_list>

#include "audio_fixture.h"

namespace korvel {
namespace testing {
namespace {

class AudioPropertyTest : public AudioFileTest {
 protected:
  // A created file whose mode byte is 0xB0 (mode 3, joint) and whose name is "TRACK".
  void CreateWithModeByteB0() {
    ASSERT_EQ(Create(), S_OK);
    _KVA_TRACKINF info;
    file_->InitTrackInf(&info);
    // Mode sits in bits 4 to 6 and joint in bit 7 of the byte at 844: 3 << 4 is 0x30, and 0x80 on
    // top gives 0xB0.
    info.m_Mode = 3;
    info.m_Joint = 1;
    ASSERT_EQ(file_->PutTrackInf(&info), S_OK);
    _KVA_FILEHEADER header;
    file_->InitHeader(&header);
    ScopedBstr name(U16("TRACK").c_str());
    // The header only borrows this string, so the wrapper has to stay alive until PutHeader
    // returns.
    header.m_Name1 = name.get();
    header.m_CharCode1 = 0x0090;
    ASSERT_EQ(file_->PutHeader(&header), S_OK);
    ASSERT_EQ(HexAt(Path(), 844, 1), "B0");
  }
};

TEST_F(AudioPropertyTest, UnknownIdsAnswerUnknownPropertyAndTheIndexIsIgnored) {
  CreateWithModeByteB0();
  for (USHORT id : std::initializer_list<USHORT>{0x00, 0x2B, 0x36, 0x37, 0x3A, 0xFFFF}) {
    SCOPED_TRACE(id);
    // The 77s are markers: a refused id must leave the caller's type and length as they were.
    USHORT type = 77;
    USHORT length = 77;
    BYTE value[4] = {};
    EXPECT_EQ(file_->GetProperty(id, 0, &type, value, &length), KV_E_UNKNOWN_PROPERTY);
    EXPECT_EQ(type, 77);
    EXPECT_EQ(length, 77);
    EXPECT_EQ(file_->PutProperty(id, 0, 1, value, 1), KV_E_UNKNOWN_PROPERTY);
  }
  // Id 0 stays unknown and id 0x0F answers mode 3 at each of these indexes, so the index takes no
  // part in the lookup.
  for (USHORT index : std::initializer_list<USHORT>{0, 1, 9, 0xFFFF}) {
    SCOPED_TRACE(index);
    USHORT type = 0;
    USHORT length = 0;
    BYTE value = 0;
    EXPECT_EQ(file_->GetProperty(0, index, &type, &value, &length), KV_E_UNKNOWN_PROPERTY);
    EXPECT_EQ(file_->GetProperty(0x0F, index, &type, &value, &length), S_OK);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(length, 1);
  }
}

TEST_F(AudioPropertyTest, PackedModeFieldsReadAndWriteTheirOwnBits) {
  CreateWithModeByteB0();
  USHORT type = 0;
  USHORT length = 0;
  BYTE value = 0;
  ASSERT_EQ(file_->GetProperty(0x0E, 0, &type, &value, &length), S_OK);  // joint, bit 7
  EXPECT_EQ(value, 1);
  BYTE five = 5;
  // Only bits 4 to 6 change: 0xB0 keeps its 0x80 and gains 5 << 4, which makes 0xD0. Setting skip
  // further down adds 0x02 and gives 0xD2.
  ASSERT_EQ(file_->PutProperty(0x0F, 0, 6, &five, 1), S_OK);  // the row's type decides
  EXPECT_EQ(HexAt(Path(), 844, 1), "D0");
  ASSERT_EQ(file_->GetProperty(0x0F, 0, &type, &value, &length), S_OK);
  EXPECT_EQ(value, 5);
  BYTE one = 1;
  ASSERT_EQ(file_->PutProperty(0x11, 0, 5, &one, 1), S_OK);  // skip, bit 1
  EXPECT_EQ(HexAt(Path(), 844, 1), "D2");
}

// Each row reaches its own bytes, in its own width and byte order.
TEST_F(AudioPropertyTest, RowsReachTheirFieldsBigEndian) {
  CreateWithModeByteB0();
  struct Row {
    USHORT id;
    USHORT type;
    size_t offset;
    USHORT length;
  };
  // Types 1, 2 and 3 go with widths of 1, 2 and 4 bytes. Offsets from 16390 on lie in the first
  // block's header, which starts at 16384: 16384 + 6 is its maker code.
  const Row rows[] = {
      {0x01, 2, 6, 2},     {0x02, 3, 12, 4},    {0x07, 3, 24, 4},    {0x16, 2, 846, 2},
      {0x18, 3, 864, 4},   {0x1B, 1, 876, 1},   {0x20, 1, 879, 1},   {0x21, 2, 880, 2},
      {0x22, 1, 882, 1},   {0x38, 2, 892, 2},   {0x39, 2, 894, 2},   {0x25, 3, 900, 4},
      {0x26, 2, 16390, 2}, {0x27, 3, 16392, 4}, {0x28, 3, 16396, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const uint32_t written = 0x0A0B0C0D;
    BYTE in[4];
    if (row.length == 4) {
      // Values go in and come out in host order, while the file holds them big-endian: 0x0A0B0C0D
      // must appear there as 0A 0B 0C 0D whatever the host.
      std::memcpy(in, &written, 4);
    } else {
      const uint16_t half = 0x0A0B;
      std::memcpy(in, &half, 2);
      // On a little-endian host the copy above leaves 0x0B in the first byte, so a one-byte row
      // sets its value directly.
      if (row.length == 1) in[0] = 0x0A;
    }
    ASSERT_EQ(file_->PutProperty(row.id, 0, 0, in, row.length), S_OK);
    const char* expected = row.length == 4 ? "0A 0B 0C 0D" : row.length == 2 ? "0A 0B" : "0A";
    EXPECT_EQ(HexAt(Path(), row.offset, row.length), expected);
    USHORT type = 0;
    USHORT length = 0;
    BYTE out[4] = {};
    ASSERT_EQ(file_->GetProperty(row.id, 0, &type, out, &length), S_OK);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(length, row.length);
    EXPECT_EQ(std::memcmp(in, out, row.length), 0);
  }
}

TEST_F(AudioPropertyTest, TextAndRawRowsNeverReachBeyondTheirFields) {
  CreateWithModeByteB0();
  // The first name: type 4, length 256, converted up to its first zero byte.
  char16_t text[256];
  USHORT type = 0;
  USHORT length = 0;
  ASSERT_EQ(file_->GetProperty(0x0A, 0, &type, reinterpret_cast<BYTE*>(text), &length), S_OK);
  EXPECT_EQ(type, 4);
  EXPECT_EQ(length, 256);
  EXPECT_EQ(std::u16string(text), u"TRACK");

  // A write longer than the converted text stops after its terminator; the old tail stays.
  std::u16string ab = u"AB";
  // The 300 is only an upper limit. A, B and a zero replace T, R and A, so the C, K and zero
  // behind them are left over from TRACK.
  ASSERT_EQ(file_->PutProperty(0x0A, 0, 4, reinterpret_cast<BYTE*>(ab.data()), 300), S_OK);
  EXPECT_EQ(HexAt(Path(), 32, 6), "41 42 00 43 4B 00");
  // One shorter than the text leaves no terminator.
  std::u16string xy = u"XYZ";
  // The length 2 stops the copy after Y. The zero that follows is the terminator of AB from the
  // write before, not one written here.
  ASSERT_EQ(file_->PutProperty(0x0A, 0, 4, reinterpret_cast<BYTE*>(xy.data()), 2), S_OK);
  EXPECT_EQ(HexAt(Path(), 32, 4), "58 59 00 43");

  // A text that fills the field is cut at the field; the next field is untouched.
  std::u16string long_text(300, u'Q');
  ASSERT_EQ(file_->PutProperty(0x0A, 0, 4, reinterpret_cast<BYTE*>(long_text.data()), 0xFFFF),
            S_OK);
  EXPECT_EQ(HexAt(Path(), 32 + 255, 2), "51 00");  // byte 288 starts the second name

  // A raw row takes at most its size: the contents key is 8 bytes, then 8 reserved ones.
  BYTE key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<BYTE>(0xE0 + i);
  ASSERT_EQ(file_->PutProperty(0x0C, 0, 6, key, sizeof key), S_OK);
  EXPECT_EQ(HexAt(Path(), 808, 10), "E0 E1 E2 E3 E4 E5 E6 E7 00 00");
  // Zero filling makes the ninth byte a guard: it would change if the read ran past the 8-byte key
  // into the caller's buffer.
  BYTE out[32] = {};
  ASSERT_EQ(file_->GetProperty(0x0C, 0, &type, out, &length), S_OK);
  EXPECT_EQ(type, 6);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(ToHex(out, 9), "E0 E1 E2 E3 E4 E5 E6 E7 00");
}

TEST_F(AudioPropertyTest, WithoutAFileEveryAccessFails) {
  USHORT type = 0;
  USHORT length = 0;
  BYTE value[512] = {};
  for (USHORT id : std::initializer_list<USHORT>{0x01, 0x07, 0x0A, 0x0C, 0x0F, 0x1B, 0x2A}) {
    SCOPED_TRACE(id);
    // A missing file shows up here as a read or write error, not as the KV_E_NO_FILE_OPEN that
    // record methods such as GetTrackInf return.
    EXPECT_EQ(file_->GetProperty(id, 0, &type, value, &length), KV_E_READ);
    EXPECT_EQ(file_->PutProperty(id, 0, 0, value, 1), KV_E_WRITE);
  }
  // After Close as well.
  WriteMode4File(1);
  ASSERT_EQ(Open(), S_OK);
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(file_->GetProperty(0x07, 0, &type, value, &length), KV_E_READ);
  // The file is closed, yet the answer is E_POINTER: pointers are checked before file access is
  // tried.
  EXPECT_EQ(file_->GetProperty(0x07, 0, nullptr, value, &length), E_POINTER);
  EXPECT_EQ(file_->PutProperty(0x07, 0, 0, nullptr, 4), E_POINTER);
}

class AudioRawDataTest : public AudioFileTest {
 protected:
  void SetUp() override {
    // GoogleTest runs only the most derived SetUp, so the base version has to be called here, and
    // before file_ is used.
    AudioFileTest::SetUp();
    WriteMode4File(3);
    ASSERT_EQ(Open(), S_OK);
  }
  DWORD Position() {
    LONG handle = 0;
    file_->get_Handle(&handle);
    // A move by zero from the current position changes nothing and returns where the handle
    // stands.
    return platform::SetFilePointer(static_cast<platform::FileHandle>(handle), 0,
                                    platform::MoveMethod::kCurrent);
  }
};

TEST_F(AudioRawDataTest, ReadsAndWritesByAddressAndRestoresThePosition) {
  LONG handle = 0;
  file_->get_Handle(&handle);
  // Parks the object's own handle at an unrelated place, so that a raw access which does not move
  // back shows.
  ASSERT_NE(platform::SetFilePointer(static_cast<platform::FileHandle>(handle), 1234,
                                     platform::MoveMethod::kBegin),
            platform::kInvalidPosition);
  BYTE tag[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  LONG actual = -1;
  ASSERT_EQ(file_->GetRawData(16384, 4, &actual, tag), S_OK);
  EXPECT_EQ(actual, 4);
  EXPECT_EQ(ToHex(tag, 5), "51 50 44 20 EE");  // "QPD ", nothing beyond cMax
  EXPECT_EQ(Position(), 1234u);

  BYTE bytes[5] = {1, 2, 3, 4, 5};
  // For PutRawData the third argument is an input: it holds the byte count, and the second is the
  // limit. Here 3 of the 5 bytes are written, so byte 103 stays zero.
  actual = 3;
  ASSERT_EQ(file_->PutRawData(100, 5, &actual, bytes), S_OK);
  EXPECT_EQ(actual, 3);
  EXPECT_EQ(HexAt(Path(), 100, 4), "01 02 03 00");
  EXPECT_EQ(Position(), 1234u);
}

TEST_F(AudioRawDataTest, ACountAboveTheLimitWritesNothing) {
  // A count above the limit, or a negative one, is refused as a whole and not cut down to fit. The
  // comparison at the end covers the entire file.
  const Bytes before = ReadFileBytes(Path());
  BYTE bytes[5] = {1, 2, 3, 4, 5};
  LONG actual = 5;
  EXPECT_EQ(file_->PutRawData(100, 4, &actual, bytes), E_INVALIDARG);
  EXPECT_EQ(actual, 5);
  actual = -1;
  EXPECT_EQ(file_->PutRawData(100, 4, &actual, bytes), E_INVALIDARG);
  EXPECT_EQ(file_->PutRawData(100, 4, nullptr, bytes), E_POINTER);
  actual = 1;
  EXPECT_EQ(file_->PutRawData(100, 4, &actual, nullptr), E_POINTER);
  EXPECT_EQ(ReadFileBytes(Path()), before);
}

TEST_F(AudioRawDataTest, AddressesTheFileCannotServe) {
  const uint32_t size = 2 * kUnit;  // header region and one block
  BYTE data[16];
  std::memset(data, 0xEE, sizeof data);
  LONG actual = -1;
  // Across the end: the bytes that are there; beyond it: none; both succeed.
  ASSERT_EQ(file_->GetRawData(size - 2, 8, &actual, data), S_OK);
  EXPECT_EQ(actual, 2);
  EXPECT_EQ(ToHex(data, 3), "00 01 EE");  // the end of the block trailer: serial 1
  ASSERT_EQ(file_->GetRawData(size + 100, 8, &actual, data), S_OK);
  EXPECT_EQ(actual, 0);
  // Before the start: the platform refuses the move.
  EXPECT_EQ(file_->GetRawData(-1, 4, &actual, data), KV_E_SEEK);
  LONG count = 2;
  // An address before the start gives E_FAIL on writing but KV_E_SEEK on reading, so a caller
  // cannot test for one code in both directions.
  EXPECT_EQ(file_->PutRawData(-4, 4, &count, data), E_FAIL);
  EXPECT_EQ(file_->GetRawData(0, -1, &actual, data), E_INVALIDARG);
  EXPECT_EQ(file_->GetRawData(0, 4, &actual, nullptr), E_POINTER);
  EXPECT_EQ(ReadFileBytes(Path()).size(), size);
}

TEST_F(AudioRawDataTest, PlatformFailuresAnswerTheirCodes) {
  BYTE data[4];
  LONG actual = 0;
  {
    ScopedFault fault(FailNth(platform::faults::Op::kRead, 1));
    EXPECT_EQ(file_->GetRawData(0, 4, &actual, data), KV_E_READ);
  }
  {
    ScopedFault fault(FailNth(platform::faults::Op::kWrite, 1));
    actual = 4;
    EXPECT_EQ(file_->PutRawData(0, 4, &actual, data), KV_E_WRITE);
  }
  ASSERT_EQ(file_->Close(), S_OK);
  // On a closed file the move already fails, so the answer is the seek error, where GetProperty
  // gives KV_E_READ.
  EXPECT_EQ(file_->GetRawData(0, 4, &actual, data), KV_E_SEEK);
}

TEST_F(AudioRawDataTest, TheIntegrityCheckTargetIsTheThirtySixBytesFrom844) {
  LONG size = 0;
  ASSERT_EQ(file_->GetTrackInfMacTargetSize(&size), S_OK);
  EXPECT_EQ(size, 36);
  Bytes bytes = ReadFileBytes(Path());
  // Each byte gets the low byte of its own address, so a shifted read would show: 844 & 0xFF is
  // 0x4C. The range ends at 879, the last byte of the track information.
  for (size_t i = 844; i < 880; ++i) bytes[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(file_->Close(), S_OK);
  WriteFileBytes(Path(), bytes);
  ASSERT_EQ(Open(), S_OK);

  BYTE data[40];
  std::memset(data, 0xEE, sizeof data);
  LONG actual = -1;
  // A limit of 35 is below the 36 bytes needed and is refused before the count is touched; no
  // partial data is handed out.
  EXPECT_EQ(file_->GetTrackInfMacTargetData(35, &actual, data), E_INVALIDARG);
  EXPECT_EQ(actual, -1);
  ASSERT_EQ(file_->GetTrackInfMacTargetData(36, &actual, data), S_OK);
  EXPECT_EQ(actual, 36);
  EXPECT_EQ(ToHex(data, 37), HexAt(Path(), 844, 36) + " EE");
  EXPECT_EQ(data[0], 844 & 0xFF);
  // A failed read is not reported as success.
  ScopedFault fault(FailNth(platform::faults::Op::kRead, 1));
  // The limit of 40 exceeds the 36 needed, so it passes and the error can only come from the
  // failed read.
  EXPECT_EQ(file_->GetTrackInfMacTargetData(40, &actual, data), KV_E_READ);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
