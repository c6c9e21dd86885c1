// Codec 3 tracks: the codec attribute, the codec information component that gives their unit
// size, and a whole file written and read back.
#include "audio_fixture.h"
#include "codec_stand_in.h"

namespace korvel {
namespace testing {
namespace {

constexpr BYTE kCodecAttribute = 0x52;
constexpr ULONG kDescriptor256 = 0x1F;  // (0x1F AND 0x1FF) × 8 + 8 = 256 bytes, 63 per block

class AudioCodecTest : public AudioFileTest {
 protected:
  // A codec 1 file of three units whose list holds a codec attribute with `value`.
  void WriteFileWithCodecValue(const Bytes& value) {
    WriteMode4File(3);
    ASSERT_EQ(Open(), S_OK);
    ComPtr<IKorvelAttributeList2> list = ListOf(file_.get());
    ASSERT_EQ(list->AddItem(NewAttribute(kCodecAttribute, value).get()), S_OK);
    ASSERT_EQ(file_->Close(), S_OK);
    ASSERT_EQ(Open(), S_OK);
  }

  // A codec 3 track of `units` units of 256 bytes, written with the stand-in in place.
  void WriteCodec3File(uint32_t units) {
    auto file = NewAudioFile();
    ASSERT_EQ(Create(file.get()), S_OK);
    ASSERT_EQ(file->PutCodec(3), S_OK);
    ASSERT_EQ(file->PutMode(8), S_OK);
    _KVA_TRACKINF info;
    file->InitTrackInf(&info);
    info.m_Mode = 8;
    ASSERT_EQ(file->PutTrackInf(&info), S_OK);
    _KVA_FILEHEADER header;
    file->InitHeader(&header);
    header.m_MakerCode = 0x0042;
    header.m_PartCount = 1;
    ASSERT_EQ(file->PutHeader(&header), S_OK);
    ComPtr<IKorvelAttributeList2> list = ListOf(file.get());
    ASSERT_EQ(list->AddItem(NewAttribute(kCodecAttribute, {0x00, 0x00, 0x4C, 0x25}).get()), S_OK);
    LONG size = 0;
    ASSERT_EQ(file->get_SoundUnitSize(&size), S_OK);
    ASSERT_EQ(size, 256);
    AddUnits(file.get(), 0, units, 256);
    ASSERT_EQ(file->Close(), S_OK);
  }
};

TEST_F(AudioCodecTest, TheCodecAttributeGivesUnitSizeAndSamplingRate) {
  struct Case {
    uint8_t byte2, byte3;
    LONG unit_size, rate;
  };
  const Case cases[] = {
      {0x40, 0x25, 304, 48000}, {0x00, 0x25, 304, 32000},  {0x20, 0x25, 304, 44100},
      {0xE0, 0x25, 304, 44100}, {0x03, 0xFF, 8192, 32000}, {0x5C, 0x00, 8, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToHex({c.byte2, c.byte3}));
    WriteFileWithCodecValue({0x00, 0x00, c.byte2, c.byte3});
    LONG unit_size = 0;
    LONG rate = 0;
    ASSERT_EQ(file_->GetCodecInfo(&unit_size, &rate), S_OK);
    EXPECT_EQ(unit_size, c.unit_size);
    EXPECT_EQ(rate, c.rate);
    ASSERT_EQ(file_->Close(), S_OK);
  }
}

TEST_F(AudioCodecTest, NoUsableCodecAttributeIsReportedAsItIs) {
  WriteMode4File(3);
  ASSERT_EQ(Open(), S_OK);
  LONG unit_size = -5;
  LONG rate = -5;
  EXPECT_EQ(file_->GetCodecInfo(&unit_size, &rate), S_FALSE);
  EXPECT_EQ(unit_size, -5);
  EXPECT_EQ(file_->GetCodecInfo(nullptr, &rate), E_POINTER);
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(file_->GetCodecInfo(&unit_size, &rate), KV_E_NO_FILE_OPEN);
}

TEST_F(AudioCodecTest, TheComponentIsCreatedForEachQueryWithTheObjectsMode) {
  ASSERT_EQ(Create(), S_OK);
  ASSERT_EQ(file_->PutCodec(3), S_OK);
  ASSERT_EQ(file_->PutMode(11), S_OK);
  LONG size = 0;
  {
    ScopedCodecComponent component(0x25);
    ASSERT_EQ(file_->get_SoundUnitSize(&size), S_OK);
    EXPECT_EQ(size, 304);
    ASSERT_EQ(file_->get_SoundUnitSize(&size), S_OK);
    EXPECT_EQ(component.state.created, 2);
    EXPECT_EQ(component.state.live, 0);
    EXPECT_EQ(component.state.last_mode, 11);
    // Only the low nine bits count.
    component.state.descriptor = 0xFFFFFE00u | 0x1FF;
    ASSERT_EQ(file_->get_SoundUnitSize(&size), S_OK);
    EXPECT_EQ(size, 4096);
    // A component that fails gives no size.
    component.state.answer = E_FAIL;
    ASSERT_EQ(file_->get_SoundUnitSize(&size), S_OK);
    EXPECT_EQ(size, -1);
  }
  // Without the component: no size, and no unit can be added.
  ASSERT_EQ(file_->get_SoundUnitSize(&size), S_OK);
  EXPECT_EQ(size, -1);
  BYTE unit[304] = {};
  BlockKeys keys(0);
  ULONG result = 0;
  EXPECT_EQ(file_->AddSoundUnit(unit, 304, keys.seed, keys.init_vector, &result),
            KV_E_NOT_VALID_FILE);
  // Codec 1 never asks it.
  ScopedCodecComponent component(0x25);
  ASSERT_EQ(file_->PutCodec(1), S_OK);
  ASSERT_EQ(file_->PutMode(4), S_OK);
  ASSERT_EQ(file_->get_SoundUnitSize(&size), S_OK);
  EXPECT_EQ(size, 304);
  EXPECT_EQ(component.state.created, 0);
  ASSERT_EQ(file_->Close(), S_OK);
}

TEST_F(AudioCodecTest, ACodec3FileOpensAndReadsWithTheComponentsUnitSize) {
  ScopedCodecComponent component(kDescriptor256);
  WriteCodec3File(70);  // 63 units in block 0, 7 in block 1
  EXPECT_EQ(HexAt(Path(), 0, 4), "48 44 2D 30");
  EXPECT_EQ(HexAt(Path(), 16368, 8), "30 30 30 31 00 00 00 42");  // trailer tag "0001"
  EXPECT_EQ(HexAt(Path(), 844, 1), "02");
  EXPECT_EQ(HexAt(Path(), kUnit, 4), "51 50 58 20");      // "QPX "
  EXPECT_EQ(HexAt(Path(), 2 * kUnit, 4), "51 50 58 20");  // block 1
  EXPECT_EQ(HexAt(Path(), 880, 4), "00 02 00 06");
  EXPECT_EQ(HexAt(Path(), 904, 16), "69 00 52 00 00 10 00 00 00 00 00 00 00 00 4C 25");
  EXPECT_EQ(HexAt(Path(), 2 * kUnit + 32, 4), ToHex(UnitBytes(63, 4)));

  ASSERT_EQ(Open(), S_OK);
  LONG size = 0;
  ASSERT_EQ(file_->get_SoundUnitSize(&size), S_OK);
  EXPECT_EQ(size, 256);
  EXPECT_EQ(component.state.last_mode, 8);
  for (uint32_t i = 0; i < 70; ++i) {
    BYTE unit[256];
    LONG length = 0;
    ULONG result = 99;
    ASSERT_EQ(file_->GetNextSoundUnit(unit, &length, &result), S_OK) << i;
    ASSERT_EQ(length, 256);
    ASSERT_EQ(ToHex(unit, 256), ToHex(UnitBytes(i, 256))) << i;
    EXPECT_EQ(result, i == 0 ? 3u : i == 63 ? 1u : 0u) << i;
  }
  BYTE unit[256];
  LONG length = 0;
  ULONG result = 0;
  EXPECT_EQ(file_->GetNextSoundUnit(unit, &length, &result), S_FALSE);

  ScopedTaskMem<_KVA_TRACKINF> info;
  ASSERT_EQ(file_->GetTrackInf(&info), S_OK);
  EXPECT_EQ(info->m_Codec, 3);
  EXPECT_EQ(info->m_Mode, 8);
  EXPECT_EQ(info->m_Joint, 3);  // bits 10 and 11 of 0x4C25
  LONG rate = 0;
  ASSERT_EQ(file_->GetCodecInfo(&size, &rate), S_OK);
  EXPECT_EQ(size, 304);  // what the attribute says; the stream follows the component
  EXPECT_EQ(rate, 48000);
  ASSERT_EQ(file_->Close(), S_OK);
}

TEST_F(AudioCodecTest, ACodec3FileWithoutTheComponentOpensButHasNoUnitSize) {
  {
    ScopedCodecComponent component(kDescriptor256);
    WriteCodec3File(3);
  }
  ASSERT_EQ(Open(), S_OK);
  LONG size = 0;
  ASSERT_EQ(file_->get_SoundUnitSize(&size), S_OK);
  EXPECT_EQ(size, -1);
  BYTE unit[256];
  LONG length = 0;
  ULONG result = 0;
  EXPECT_EQ(file_->GetNextSoundUnit(unit, &length, &result), KV_E_NOT_VALID_FILE);
  ASSERT_EQ(file_->Close(), S_OK);

  // Without its codec attribute the file is not a valid track.
  Bytes bytes = ReadFileBytes(Path());
  bytes[904 + 2] = 0x53;
  WriteFileBytes(Path(), bytes);
  EXPECT_EQ(Open(), KV_E_NOT_VALID_FILE);
  EXPECT_EQ(file_->Close(), S_OK);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
