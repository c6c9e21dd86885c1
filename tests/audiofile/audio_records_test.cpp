// Track information, part records and block headers.
#include <gtest/gtest.h>

#include "audio_fixture.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Op;

class AudioRecordsTest : public AudioFileTest {
 protected:
  void SetUp() override {
    AudioFileTest::SetUp();
    ASSERT_EQ(Create(), S_OK);
  }
  _KVA_TRACKINF Blank() {
    _KVA_TRACKINF info;
    // InitTrackInf needs no open file, which is why Blank can also be used after Close.
    file_->InitTrackInf(&info);
    return info;
  }
};

TEST_F(AudioRecordsTest, TheModeByteCarriesModeAndFlags) {
  struct Row {
    BYTE mode, joint, data_kind, skip, emphasis;
    const char* byte;
  };
  // Flags count as set when nonzero: in the third row joint 5 gives 0x80, mode 7 gives 0x70 and
  // the rest 0x04, 0x02 and 0x01, together F7. Mode 0 with skip alone has its own test, because
  // its 02 is also the codec 3 byte.
  const Row rows[] = {
      {3, 1, 0, 0, 0, "B0"}, {3, 0, 0, 1, 0, "32"}, {7, 5, 9, 1, 1, "F7"},
      {0, 0, 1, 0, 0, "04"}, {4, 0, 0, 0, 1, "41"}, {0, 0, 0, 0, 0, "00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.byte);
    _KVA_TRACKINF info = Blank();
    info.m_Mode = row.mode;
    info.m_Joint = row.joint;
    info.m_DataKind = row.data_kind;
    info.m_Skip = row.skip;
    info.m_Emphasis = row.emphasis;
    ASSERT_EQ(file_->PutTrackInf(&info), S_OK);
    EXPECT_EQ(HexAt(Path(), 844, 1), row.byte);
    ScopedTaskMem<_KVA_TRACKINF> back;
    ASSERT_EQ(file_->GetTrackInf(&back), S_OK);
    EXPECT_EQ(back->m_Mode, row.mode);
    EXPECT_EQ(back->m_Joint, row.joint != 0 ? 1 : 0);
    EXPECT_EQ(back->m_DataKind, row.data_kind != 0 ? 1 : 0);
    EXPECT_EQ(back->m_Skip, row.skip);
    EXPECT_EQ(back->m_Emphasis, row.emphasis);
    EXPECT_EQ(back->m_Codec, 1);
    LONG size = 0;
    file_->get_SoundUnitSize(&size);
    // PutTrackInf also changes the mode the object works with, so the unit size follows without
    // reopening the file.
    EXPECT_EQ(size, SoundUnitGeometry(1, row.mode).unit_size);
  }
}

TEST_F(AudioRecordsTest, EveryTrackFieldRoundTripsAtItsOffset) {
  _KVA_TRACKINF info = Blank();
  for (int i = 0; i < 8; ++i) {
    info.m_ContentsKey[i] = static_cast<BYTE>(0x10 + i);
    info.m_MAC[i] = static_cast<BYTE>(0x20 + i);
  }
  for (int i = 0; i < 16; ++i) info.m_RVID[i] = static_cast<BYTE>(0x30 + i);
  info.m_Mode = 4;
  info.m_PlayRestriction = 1;
  info.m_NotPlayable = 2;
  info.m_SecurityVersion = 0x45;  // only six bits are stored
  info.m_Sqn = 0x4142;
  info.m_ConNum = 0x50515253;
  info.m_DateBegin = 0x60616263;
  info.m_DateEnd = 0x70717273;
  info.m_MaxPlayCount = 0x81;
  info.m_PlayCount = 0x82;
  info.m_SCMS = 3;
  info.m_HCMS = 1;
  info.m_RVLevel = 2;
  info.m_CopyCount = 0x83;
  info.m_Codec = 3;  // not read
  ASSERT_EQ(file_->PutTrackInf(&info), S_OK);
  // C5 is play restriction 0x80, not-playable 0x40 and 0x45 & 0x3F, which is 5. D8 is SCMS 3 << 6,
  // HCMS 1 << 4 and RVLevel 2 << 2.
  EXPECT_EQ(HexAt(Path(), 800, 80),
            "00 00 00 00 00 00 00 00 10 11 12 13 14 15 16 17 "
            "00 00 00 00 00 00 00 00 20 21 22 23 24 25 26 27 "
            "00 00 00 00 00 00 00 00 00 00 00 00 40 C5 41 42 "
            "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F "
            "50 51 52 53 60 61 62 63 70 71 72 73 81 82 D8 83");

  ScopedTaskMem<_KVA_TRACKINF> back;
  ASSERT_EQ(file_->GetTrackInf(&back), S_OK);
  EXPECT_EQ(0, std::memcmp(back->m_ContentsKey, info.m_ContentsKey, 8));
  EXPECT_EQ(0, std::memcmp(back->m_MAC, info.m_MAC, 8));
  EXPECT_EQ(0, std::memcmp(back->m_RVID, info.m_RVID, 16));
  EXPECT_EQ(back->m_PlayRestriction, 1);
  EXPECT_EQ(back->m_NotPlayable, 1);
  EXPECT_EQ(back->m_SecurityVersion, 0x05);
  EXPECT_EQ(back->m_Sqn, 0x4142);
  EXPECT_EQ(back->m_ConNum, 0x50515253u);
  EXPECT_EQ(back->m_DateBegin, 0x60616263u);
  EXPECT_EQ(back->m_DateEnd, 0x70717273u);
  EXPECT_EQ(back->m_MaxPlayCount, 0x81);
  EXPECT_EQ(back->m_PlayCount, 0x82);
  EXPECT_EQ(back->m_SCMS, 3);
  EXPECT_EQ(back->m_HCMS, 1);
  EXPECT_EQ(back->m_RVLevel, 2);
  EXPECT_EQ(back->m_CopyCount, 0x83);
  EXPECT_EQ(back->m_Codec, 1);
}

TEST_F(AudioRecordsTest, TwoBitCopyFieldsNeverSpillIntoTheirNeighbours) {
  _KVA_TRACKINF info = Blank();
  // 5 & 3 is 1, stored as 0x10, and 7 & 3 is 3, stored as 0x0C; together 0x1C. Without the masks 5
  // << 4 would set bit 6, which belongs to SCMS, and 7 << 2 would set a bit of HCMS.
  info.m_HCMS = 5;     // wider than its two bits
  info.m_RVLevel = 7;  // likewise
  ASSERT_EQ(file_->PutTrackInf(&info), S_OK);
  EXPECT_EQ(HexAt(Path(), 878, 1), "1C");  // SCMS stays 0
}

TEST_F(AudioRecordsTest, ACodecThreeTrackWritesItsOwnModeByte) {
  _KVA_TRACKINF info = Blank();
  // A mode above 7 makes this a codec 3 track. Neither the mode nor joint is kept in the byte:
  // codec 1 packing would have set 0x80 for joint.
  info.m_Mode = 9;
  info.m_Joint = 1;
  info.m_Skip = 1;
  ASSERT_EQ(file_->PutTrackInf(&info), S_OK);
  EXPECT_EQ(HexAt(Path(), 844, 1), "02");
  LONG size = 0;
  file_->get_SoundUnitSize(&size);
  EXPECT_EQ(size, -1);  // codec 3 sizes come from the codec information component
  // Without the codec attribute the track cannot be described.
  ScopedRecord<_KVA_TRACKINF> back;
  EXPECT_EQ(file_->GetTrackInf(&back), KV_E_NOT_VALID_FILE);
  ASSERT_NE(back.get(), nullptr);
}

TEST_F(AudioRecordsTest, ModeZeroWithOnlySkipReadsAsCodecOneWhenItsBlocksSaySo) {
  _KVA_FILEHEADER header;
  file_->InitHeader(&header);
  header.m_PartCount = 1;
  ASSERT_EQ(file_->PutHeader(&header), S_OK);
  // Mode 0 with skip gives 02, the same byte a codec 3 track writes. The blocks, whose tag differs
  // by codec, have to settle which one it is.
  ASSERT_EQ(PutMode(file_.get(), 0, /*skip=*/1), S_OK);
  ASSERT_EQ(HexAt(Path(), 844, 1), "02");
  AddUnits(file_.get(), 0, 2, 96);
  // Reopening drops what the object knew from writing, so the codec has to be worked out from the
  // file itself.
  ASSERT_EQ(file_->Close(), S_OK);
  ASSERT_EQ(Open(), S_OK);
  ScopedTaskMem<_KVA_TRACKINF> back;
  ASSERT_EQ(file_->GetTrackInf(&back), S_OK);
  EXPECT_EQ(back->m_Codec, 1);
  EXPECT_EQ(back->m_Mode, 0);
  EXPECT_EQ(back->m_Skip, 1);
}

TEST_F(AudioRecordsTest, PartRecordsLieAtTheirIndex) {
  _KVA_PARTINF part;
  file_->InitPartInf(&part);
  part.m_ClusterCount = 0x0102;
  part.m_StartSU = 0x03;
  part.m_EndSU = 0x04;
  for (int i = 0; i < 8; ++i) part.m_PartKey[i] = static_cast<BYTE>(0xB0 + i);
  part.m_ExtStartSU = 0x0506;
  part.m_ExtEndSU = 0x0708;
  part.m_ConNum0 = 0x090A0B0C;
  // Part records are 24 bytes long and start at 880, so index 2 lies at 880 + 2 * 24 = 928.
  ASSERT_EQ(file_->PutPartInf(2, &part), S_OK);
  EXPECT_EQ(HexAt(Path(), 928, 24),
            "01 02 03 04 B0 B1 B2 B3 B4 B5 B6 B7 05 06 07 08 00 00 00 00 09 0A 0B 0C");
  ScopedTaskMem<_KVA_PARTINF> back;
  ASSERT_EQ(file_->GetPartInf(2, &back), S_OK);  // whatever the part count says
  EXPECT_EQ(0, std::memcmp(back.get(), &part, sizeof part));

  // The last record that fits before the header trailer, and the first that does not.
  EXPECT_EQ(file_->PutPartInf(644, &part), S_OK);
  EXPECT_EQ(HexAt(Path(), 16336, 2), "01 02");
  // 0x7FFFFFFF times 24 does not fit in 32 bits, so an index has to be refused before an offset is
  // worked out from it.
  for (LONG bad : {-1, 645, 0x7FFFFFFF}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(file_->PutPartInf(bad, &part), E_INVALIDARG);
    _KVA_PARTINF* none = nullptr;
    EXPECT_EQ(file_->GetPartInf(bad, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
  }
  EXPECT_EQ(HexAt(Path(), 16360, 8), "00 00 00 00 00 00 00 00");
}

TEST_F(AudioRecordsTest, SoundHeadersGoToBothEndsOfTheBlockWithTheirSerial) {
  _KVA_SOUNDHEADER header;
  file_->InitSoundHeader(&header);
  header.m_MakerCode = 0x0A0B;
  header.m_ConNum0 = 0x01020304;
  // The stored serial is the block index plus one, so block 0 gets 1 at both ends, 16384 and
  // 32736, and reading it back gives 1 as well.
  header.m_BlockSerial = 0x77777777;  // not used
  for (int i = 0; i < 8; ++i) {
    header.m_BlockSeed[i] = static_cast<BYTE>(0xC0 + i);
    header.m_InitVector[i] = static_cast<BYTE>(0xD0 + i);
  }
  ASSERT_EQ(file_->PutSoundHeader(0, &header), S_OK);
  EXPECT_EQ(HexAt(Path(), 16384, 32),
            "51 50 44 20 00 00 0A 0B 01 02 03 04 00 00 00 01 "
            "C0 C1 C2 C3 C4 C5 C6 C7 D0 D1 D2 D3 D4 D5 D6 D7");
  EXPECT_EQ(HexAt(Path(), 32736, 32),
            "C0 C1 C2 C3 C4 C5 C6 C7 00 00 00 00 00 00 00 00 "
            "51 50 44 20 00 00 0A 0B 01 02 03 04 00 00 00 01");
  ScopedTaskMem<_KVA_SOUNDHEADER> back;
  ASSERT_EQ(file_->GetSoundHeader(0, &back), S_OK);
  EXPECT_EQ(back->m_BlockSerial, 1u);
  EXPECT_EQ(back->m_MakerCode, 0x0A0B);
  EXPECT_EQ(back->m_ConNum0, 0x01020304u);
  EXPECT_EQ(0, std::memcmp(back->m_BlockSeed, header.m_BlockSeed, 8));
  EXPECT_EQ(0, std::memcmp(back->m_InitVector, header.m_InitVector, 8));

  EXPECT_EQ(file_->PutSoundHeader(-1, &header), E_INVALIDARG);
}

TEST_F(AudioRecordsTest, ASoundHeaderBeyondTheEndIsAReadErrorWithNoRecord) {
  _KVA_SOUNDHEADER* header = nullptr;
  // Block 5 lies past the end of the file. Unlike a failed GetTrackInf or GetPartInf read, this
  // one leaves the pointer null.
  EXPECT_EQ(file_->GetSoundHeader(5, &header), KV_E_READ);
  EXPECT_EQ(header, nullptr);
  EXPECT_EQ(file_->GetSoundHeader(-1, &header), E_INVALIDARG);
  EXPECT_EQ(file_->GetSoundHeader(0x7FFFFFFF, &header), E_INVALIDARG);
  EXPECT_EQ(header, nullptr);
}

TEST_F(AudioRecordsTest, FailedReadsHandOutZeroedRecords) {
  // Mode 5 is stored first, so the 0 read from the record below shows that it was cleared and not
  // partly filled.
  PutMode(file_.get(), 5);
  ScopedRecord<_KVA_TRACKINF> info;
  {
    ScopedFault armed(ShortenNth(Op::kRead, 1));
    EXPECT_EQ(file_->GetTrackInf(&info), KV_E_READ);
  }
  ASSERT_NE(info.get(), nullptr);
  EXPECT_EQ(info->m_Mode, 0);
  LONG size = 0;
  file_->get_SoundUnitSize(&size);
  EXPECT_EQ(size, 384);  // the object's mode did not change

  ScopedRecord<_KVA_PARTINF> part;
  {
    ScopedFault armed(FailNth(Op::kMove, 1));
    EXPECT_EQ(file_->GetPartInf(0, &part), KV_E_SEEK);
  }
  ASSERT_NE(part.get(), nullptr);
  // Frees the record left by the failed seek, so the null checked next is the result of the
  // following call.
  part.Reset();
  {
    // Without memory there is no record to hand out, so this failure leaves null where a failed
    // read or seek gives a zeroed record.
    ScopedFault armed(FailNth(Op::kAlloc, 1));
    EXPECT_EQ(file_->GetPartInf(0, &part), E_OUTOFMEMORY);
    EXPECT_EQ(part.get(), nullptr);
  }
  _KVA_TRACKINF blank = Blank();
  {
    ScopedFault armed(ShortenNth(Op::kWrite, 1));
    EXPECT_EQ(file_->PutTrackInf(&blank), KV_E_WRITE);
  }
  _KVA_SOUNDHEADER sound;
  file_->InitSoundHeader(&sound);
  {
    // PutSoundHeader writes twice, and the first write is not undone: after this failure the two
    // ends of the block can disagree.
    ScopedFault armed(FailNth(Op::kWrite, 2));
    EXPECT_EQ(file_->PutSoundHeader(0, &sound), KV_E_WRITE);  // header written, trailer not
  }
}

TEST_F(AudioRecordsTest, RecordOperationsCheckFileAndPointers) {
  EXPECT_EQ(file_->GetTrackInf(nullptr), E_POINTER);
  EXPECT_EQ(file_->PutTrackInf(nullptr), E_POINTER);
  EXPECT_EQ(file_->GetPartInf(0, nullptr), E_POINTER);
  EXPECT_EQ(file_->PutPartInf(0, nullptr), E_POINTER);
  EXPECT_EQ(file_->GetSoundHeader(0, nullptr), E_POINTER);
  EXPECT_EQ(file_->PutSoundHeader(0, nullptr), E_POINTER);
  EXPECT_EQ(file_->InitTrackInf(nullptr), E_POINTER);
  EXPECT_EQ(file_->InitPartInf(nullptr), E_POINTER);
  EXPECT_EQ(file_->InitSoundHeader(nullptr), E_POINTER);
  EXPECT_EQ(file_->InitHeader(nullptr), E_POINTER);
  // So far the file was open and null pointers were refused. From here on the pointers are valid
  // and the closed file is the cause of each error.
  ASSERT_EQ(file_->Close(), S_OK);

  _KVA_TRACKINF info = Blank();
  _KVA_PARTINF part = {};
  _KVA_SOUNDHEADER sound = {};
  // These start as null and must still be null at the end: without a file no record is allocated,
  // so the caller has nothing to free.
  _KVA_TRACKINF* info_out = nullptr;
  _KVA_PARTINF* part_out = nullptr;
  _KVA_SOUNDHEADER* sound_out = nullptr;
  EXPECT_EQ(file_->GetTrackInf(&info_out), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(file_->PutTrackInf(&info), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(file_->GetPartInf(0, &part_out), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(file_->PutPartInf(0, &part), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(file_->GetSoundHeader(0, &sound_out), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(file_->PutSoundHeader(0, &sound), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(info_out, nullptr);
  EXPECT_EQ(part_out, nullptr);
  EXPECT_EQ(sound_out, nullptr);
}

TEST_F(AudioRecordsTest, InitClearsWithoutFreeing) {
  ScopedBstr kept(u"kept");
  _KVA_FILEHEADER header;
  header.m_Name1 = kept.get();
  header.m_MakerCode = 7;
  EXPECT_EQ(file_->InitHeader(&header), S_OK);
  // The record began as uninitialised stack memory, so InitHeader cannot tell a real name from
  // garbage and only clears the pointer. A caller who owns names in a record has to free them
  // before this call.
  EXPECT_EQ(header.m_Name1, nullptr);
  EXPECT_EQ(header.m_MakerCode, 0);
  EXPECT_EQ(std::u16string(kept.get()), u"kept");  // still ours to free
}

}  // namespace
}  // namespace testing
}  // namespace korvel
