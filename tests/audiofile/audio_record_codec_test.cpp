// The audio file's record codecs on byte buffers, without files.
#include <gtest/gtest.h>

#include <cstring>

#include "audiofile/audio_records.h"
#include "common/memory.h"
#include "korvel/comptr.h"
#include "support/test_support.h"

namespace korvel {
namespace testing {
namespace {

using namespace audio_layout;
using namespace audio_records;

// Multi-byte values use a different value in each byte, so a swapped field or a wrong byte order
// shows in the encoded text. m_Codec stays 0 here.
_KVA_TRACKINF SampleTrackInf() {
  _KVA_TRACKINF info{};
  for (int i = 0; i < 8; ++i) {
    info.m_ContentsKey[i] = static_cast<BYTE>(0x10 + i);
    info.m_MAC[i] = static_cast<BYTE>(0x20 + i);
  }
  info.m_Joint = 1;
  info.m_Mode = 5;
  info.m_Skip = 1;
  info.m_PlayRestriction = 1;
  info.m_SecurityVersion = 0x2A;
  info.m_Sqn = 0x1234;
  for (int i = 0; i < 16; ++i) info.m_RVID[i] = static_cast<BYTE>(0xA0 + i);
  info.m_ConNum = 0x01020304;
  info.m_DateBegin = 0x05060708;
  info.m_DateEnd = 0x090A0B0C;
  info.m_MaxPlayCount = 9;
  info.m_PlayCount = 3;
  info.m_SCMS = 2;
  info.m_HCMS = 1;
  info.m_RVLevel = 3;
  info.m_CopyCount = 7;
  return info;
}

TEST(AudioRecordCodecTest, TrackInformationEncodesFieldByFieldAndDecodesBack) {
  uint8_t area[kTrackInfSize];
  EncodeTrackInf(SampleTrackInf(), area);
  // Three bytes are packed. D2 is joint 0x80, mode 5 << 4 and skip 0x02. AA is play restriction
  // 0x80 with security version 0x2A. 9C is SCMS 2 << 6, HCMS 1 << 4 and RVLevel 3 << 2.
  EXPECT_EQ(ToHex(area, kTrackInfSize),
            "00 00 00 00 00 00 00 00 10 11 12 13 14 15 16 17 00 00 00 00 00 00 00 00 "
            "20 21 22 23 24 25 26 27 00 00 00 00 00 00 00 00 00 00 00 00 D2 AA 12 34 "
            "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF 01 02 03 04 05 06 07 08 "
            "09 0A 0B 0C 09 03 9C 07");
  _KVA_TRACKINF back{};
  DecodeTrackInf(area, &back);
  _KVA_TRACKINF expected = SampleTrackInf();
  // The codec is not among the encoded fields; the decoder fills in 1, so this is the one field in
  // which the result differs from the sample.
  expected.m_Codec = 1;
  EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);
}

TEST(AudioRecordCodecTest, AModeAbove7StoresTheCodec3ByteAndTheCodecValueDecidesTheMode) {
  _KVA_TRACKINF info = SampleTrackInf();
  // Mode 8 does not fit the three mode bits. The byte 02 is also what codec 1 gives for mode 0
  // with skip, so it cannot settle the codec alone; SetCodec3Fields then replaces mode, joint,
  // skip and codec.
  info.m_Mode = 8;
  uint8_t area[kTrackInfSize];
  EncodeTrackInf(info, area);
  EXPECT_EQ(ToHex(area + kTiModeByte, 1), "02");
  _KVA_TRACKINF back{};
  DecodeTrackInf(area, &back);
  const uint8_t codec_value[] = {0x00, 0x00, 0x0C, 0x30};  // joint 3 in bits 2 and 3
  SetCodec3Fields(codec_value, &back);
  EXPECT_EQ(back.m_Mode, 8);
  EXPECT_EQ(back.m_Joint, 3);
  EXPECT_EQ(back.m_Skip, 0);
  EXPECT_EQ(back.m_Codec, 3);
}

TEST(AudioRecordCodecTest, PartUnitsUseTheOneByteFieldsOnlyWhenBothFit) {
  struct Row {
    int32_t start, end;
    bool extended;
    const char* bytes;  // offsets 2, 3 and 12 to 15
  };
  // 0xFF marks the one-byte fields as unused, so 254 is the largest value they hold. One bound
  // that is too large moves both: 255 and 10 become 00 FF and 00 0A. The flag forces the wide form
  // even for 0 and 254.
  const Row rows[] = {
      {0, 254, false, "00 FE 00 00 00 00"}, {3, 200, false, "03 C8 00 00 00 00"},
      {0, 255, false, "FF FF 00 00 00 FF"}, {255, 10, false, "FF FF 00 FF 00 0A"},
      {0, 254, true, "FF FF 00 00 00 FE"},  {0, 299, false, "FF FF 00 00 01 2B"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    _KVA_PARTINF part{};
    part.m_ClusterCount = 0x0102;
    part.m_ConNum0 = 0xCAFEF00D;
    SetPartUnits({row.start, row.end}, &part, row.extended);
    uint8_t record[kPartRecordSize];
    EncodePart(part, record);
    EXPECT_EQ(ToHex(record + kPrStartSu, 2) + " " + ToHex(record + kPrExtStartSu, 4), row.bytes);
    EXPECT_EQ(ToHex(record, 2), "01 02");
    EXPECT_EQ(ToHex(record + kPrConNum0, 4), "CA FE F0 0D");
    _KVA_PARTINF back{};
    DecodePart(record, &back);
    // PartUnitsOf hides which form was stored: either one gives back the same start and end.
    const PartUnits units = PartUnitsOf(back);
    EXPECT_EQ(units.start, row.start);
    EXPECT_EQ(units.end, row.end);
  }
}

TEST(AudioRecordCodecTest, BlockHeaderAndTrailerCarryTheSameFieldsRearranged) {
  const uint8_t seed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t init_vector[8] = {9, 10, 11, 12, 13, 14, 15, 16};
  for (int32_t codec : {1, 3}) {
    SCOPED_TRACE(codec);
    BlockFields fields;
    fields.codec = codec;
    fields.maker_code = 0x0003;
    fields.con_num0 = 0x11223344;
    fields.serial = 5;
    // BlockFields holds pointers, not copies, so both arrays must outlive the encode calls.
    fields.seed = seed;
    fields.init_vector = init_vector;
    uint8_t header[kBlockHeaderSize];
    uint8_t trailer[kBlockTrailerSize];
    EncodeBlockHeader(fields, header);
    EncodeBlockTrailer(fields, trailer);
    const std::string tag = codec == 3 ? "51 50 58 20" : "51 50 44 20";
    EXPECT_EQ(ToHex(header, kBlockHeaderSize),
              tag +
                  " 00 00 00 03 11 22 33 44 00 00 00 05 01 02 03 04 05 06 07 08 "
                  "09 0A 0B 0C 0D 0E 0F 10");
    // The trailer puts the seed first, then eight zero bytes, then tag, maker code, number and
    // serial. It carries no init vector, so that can be read back only from the header.
    EXPECT_EQ(ToHex(trailer, kBlockTrailerSize),
              "01 02 03 04 05 06 07 08 00 00 00 00 00 00 00 00 " + tag +
                  " 00 00 00 03 11 22 33 44 00 00 00 05");
    const BlockFields back = DecodeBlockHeader(header);
    EXPECT_EQ(back.codec, codec);
    EXPECT_EQ(back.maker_code, 3);
    EXPECT_EQ(back.con_num0, 0x11223344u);
    EXPECT_EQ(back.serial, 5u);
    EXPECT_EQ(std::memcmp(back.init_vector, init_vector, 8), 0);
  }
}

TEST(AudioRecordCodecTest, FileHeaderKeepsTheStoredNameTheRecordLeavesEmpty) {
  uint8_t image[kFileHeaderSize] = {};
  // The image already holds a char code and a name. m_Name1 is null in the record, so bytes 16 and
  // 17 and the text at 32 survive, although m_CharCode1 is 0.
  image[kCharCode1Offset + 1] = 0x01;
  std::memcpy(image + kName1Offset, "OLD", 3);
  const std::u16string name2 = U16("NEW");
  _KVA_FILEHEADER header{};
  header.m_MakerCode = 0x0003;
  header.m_BlockSerial = 0xFFFFFFFF;  // never written
  header.m_CharCode2 = 0x0001;
  header.m_InfSize = 0x0102;
  header.m_PartCount = 1;
  header.m_SUCount = 0x00010203;
  header.m_IndexPosition = 4;
  header.m_IndexDuration = 5;
  // BSTR is a non-const pointer, hence the cast. The text still belongs to name2, so this record
  // must not be freed like one that owns its names.
  header.m_Name2 = const_cast<BSTR>(name2.c_str());
  EncodeFileHeader(header, image);
  EXPECT_EQ(ToHex(image, 36),
            "48 44 2D 30 00 00 00 03 00 00 00 00 00 00 00 00 00 01 00 01 01 02 00 01 "
            "00 01 02 03 00 04 00 05 4F 4C 44 00");
  EXPECT_EQ(ToHex(image + kName2Offset, 4), "4E 45 57 00");

  ScopedRecord<_KVA_FILEHEADER> back;
  ASSERT_EQ(NewRecord(&back), S_OK);
  ASSERT_EQ(DecodeFileHeader(image, back.get()), S_OK);
  // The record's 0xFFFFFFFF was not encoded, so decoding finds the zero bytes the image began
  // with.
  EXPECT_EQ(back->m_BlockSerial, 0u);
  EXPECT_EQ(back->m_SUCount, 0x00010203u);
  EXPECT_EQ(std::u16string(back->m_Name1), u"OLD");
  EXPECT_EQ(std::u16string(back->m_Name2), u"NEW");
}

}  // namespace
}  // namespace testing
}  // namespace korvel
