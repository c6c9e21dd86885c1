// The sound unit stream: writing units into blocks, the write buffer, reading and seeking.
#include <gtest/gtest.h>

#include "audio_fixture.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::CallCount;
using platform::faults::Op;
using platform::faults::ResetCounts;

class AudioStreamTest : public AudioFileTest {
 protected:
  // Reads until the stream ends; step results and units in order.
  void ReadAll(IKorvelAudioFile* file, std::vector<ULONG>* results,
               std::vector<std::vector<uint8_t>>* units) {
    for (int guard = 0; guard < 100000; ++guard) {
      std::vector<uint8_t> unit(2048);
      LONG length = 0;
      ULONG result = 99;
      const HRESULT hr = file->GetNextSoundUnit(unit.data(), &length, &result);
      if (hr == S_FALSE) {
        EXPECT_EQ(result, 3u);
        return;
      }
      ASSERT_EQ(hr, S_OK);
      results->push_back(result);
      unit.resize(static_cast<size_t>(length));
      units->push_back(unit);
    }
    FAIL() << "the stream did not end";
  }

  static std::vector<ULONG> Expected(
      size_t count, std::initializer_list<std::pair<size_t, ULONG>> marks) {  // unit numbers from 1
    std::vector<ULONG> out(count, 0);
    for (const auto& mark : marks) out[mark.first - 1] = mark.second;
    return out;
  }
};

TEST(SoundUnitGeometryTest, TablesKeepEveryBlockInsideItsSoundArea) {
  const int32_t sizes[] = {96, 136, 192, 272, 304, 384,  424,  512,
                           48, 72,  192, 280, 376, 1488, 2048, 0};
  const int32_t per_block[] = {169, 119, 84, 59, 53, 42, 38, 31, 340, 226, 85, 58, 43, 10, 7, 0};
  for (int32_t mode = 0; mode < 16; ++mode) {
    const UnitGeometry g = SoundUnitGeometry(1, mode);
    EXPECT_EQ(g.unit_size, sizes[mode]) << mode;
    EXPECT_EQ(g.units_per_block, per_block[mode]) << mode;
    EXPECT_LE(g.unit_size * g.units_per_block, 16320) << mode;
  }
  // Outside the tables, and any other codec, nothing is known.
  for (const auto& [codec, mode] : {std::pair{1, -1}, {1, 16}, {1, 1 << 30}, {3, 4}, {-1, 4}}) {
    EXPECT_FALSE(SoundUnitGeometry(codec, mode).known()) << codec << "/" << mode;
    EXPECT_EQ(SoundUnitGeometry(codec, mode).unit_size, -1);
  }
}

TEST_F(AudioStreamTest, SixtyUnitsInModeFourMakeTwoBlocksAndOnePart) {
  ASSERT_EQ(Create(), S_OK);
  _KVA_FILEHEADER header;
  file_->InitHeader(&header);
  header.m_MakerCode = 0x1234;
  ASSERT_EQ(file_->PutHeader(&header), S_OK);
  _KVA_PARTINF part;
  file_->InitPartInf(&part);
  part.m_ConNum0 = 0xCAFEF00D;
  for (int i = 0; i < 8; ++i) part.m_PartKey[i] = static_cast<BYTE>(0x50 + i);
  ASSERT_EQ(file_->PutPartInf(0, &part), S_OK);
  LONG size = 0;
  ASSERT_EQ(file_->get_SoundUnitSize(&size), S_OK);
  EXPECT_EQ(size, 304);  // a new file is mode 4

  std::vector<ULONG> results;
  AddUnits(file_.get(), 0, 60, 304, &results);
  EXPECT_EQ(results, Expected(60, {{1, 1}, {54, 1}}));
  LONG block = -1;
  file_->get_CurrentBlock(&block);
  EXPECT_EQ(block, 1);
  ASSERT_EQ(file_->Close(), S_OK);

  const Bytes bytes = ReadFileBytes(Path());
  ASSERT_EQ(bytes.size(), 3u * kUnit);
  // Part 0: two blocks, units 0 to 6 in the last one; key and number kept.
  EXPECT_EQ(HexAt(Path(), 880, 24),
            "00 02 00 06 50 51 52 53 54 55 56 57 00 00 00 00 00 00 00 00 CA FE F0 0D");
  EXPECT_EQ(HexAt(Path(), 24, 4), "00 00 00 3C");
  // Block 0: header and trailer with the header's maker code and the part's number.
  EXPECT_EQ(HexAt(Path(), kUnit, 32),
            "51 50 44 20 00 00 12 34 CA FE F0 0D 00 00 00 01 "
            "A0 A1 A2 A3 A4 A5 A6 A7 10 11 12 13 14 15 16 17");
  EXPECT_EQ(HexAt(Path(), kUnit + 16352, 32),
            "A0 A1 A2 A3 A4 A5 A6 A7 00 00 00 00 00 00 00 00 "
            "51 50 44 20 00 00 12 34 CA FE F0 0D 00 00 00 01");
  // Block 1 takes its values from block 0 and the seed given with unit 54.
  EXPECT_EQ(HexAt(Path(), 2 * kUnit, 32),
            "51 50 44 20 00 00 12 34 CA FE F0 0D 00 00 00 02 "
            "D5 D6 D7 D8 D9 DA DB DC 10 11 12 13 14 15 16 17");
  EXPECT_EQ(HexAt(Path(), 2 * kUnit + 16352, 32),
            "D5 D6 D7 D8 D9 DA DB DC 00 00 00 00 00 00 00 00 "
            "51 50 44 20 00 00 12 34 CA FE F0 0D 00 00 00 02");
  // Units back to back from offset 32; the rest of the sound area is zero.
  const std::vector<uint8_t> unit53 = UnitBytes(52, 304);
  EXPECT_TRUE(std::equal(unit53.begin(), unit53.end(), bytes.begin() + kUnit + 32 + 52 * 304));
  const std::vector<uint8_t> unit60 = UnitBytes(59, 304);
  EXPECT_TRUE(std::equal(unit60.begin(), unit60.end(), bytes.begin() + 2 * kUnit + 32 + 6 * 304));
  EXPECT_TRUE(std::all_of(bytes.begin() + 2 * kUnit + 32 + 7 * 304,
                          bytes.begin() + 2 * kUnit + 16352, [](uint8_t b) { return b == 0; }));
}

TEST_F(AudioStreamTest, ReadingBackGivesTheUnitsAndTheirStepResults) {
  WriteMode4File(60);
  ASSERT_EQ(Open(), S_OK);
  std::vector<ULONG> results;
  std::vector<std::vector<uint8_t>> units;
  ReadAll(file_.get(), &results, &units);
  EXPECT_EQ(results, Expected(60, {{1, 3}, {54, 1}}));
  ASSERT_EQ(units.size(), 60u);
  for (uint32_t i = 0; i < 60; ++i) EXPECT_EQ(units[i], UnitBytes(i, 304)) << "unit " << i + 1;
  // The end stays the end.
  BYTE unit[304];
  LONG length = 0;
  ULONG result = 0;
  EXPECT_EQ(file_->GetNextSoundUnit(unit, &length, &result), S_FALSE);
  EXPECT_EQ(result, 3u);
  LONG part = -1;
  file_->get_CurrentPart(&part);
  EXPECT_EQ(part, 1);
}

TEST_F(AudioStreamTest, TheFirstUnitOfTheFifthBlockWritesTheBufferOnce) {
  ASSERT_EQ(Create(), S_OK);
  ResetCounts();
  AddUnits(file_.get(), 0, 212, 304);
  EXPECT_EQ(CallCount(Op::kWrite), 0u);  // four blocks are only copied into memory
  EXPECT_EQ(ReadFileBytes(Path()).size(), kUnit);
  std::vector<ULONG> results;
  AddUnits(file_.get(), 212, 1, 304, &results);
  EXPECT_EQ(results, std::vector<ULONG>{1});
  EXPECT_EQ(CallCount(Op::kWrite), 1u);
  const Bytes bytes = ReadFileBytes(Path());
  ASSERT_EQ(bytes.size(), kUnit + 65536u);
  EXPECT_EQ(HexAt(Path(), kUnit + 12, 4), "00 00 00 01");
  EXPECT_EQ(HexAt(Path(), 4 * kUnit + 12, 4), "00 00 00 04");
  LONG block = 0;
  file_->get_CurrentBlock(&block);
  EXPECT_EQ(block, 4);

  // Closing writes the fifth block after the first buffer.
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(ReadFileBytes(Path()).size(), 6u * kUnit);
  EXPECT_EQ(HexAt(Path(), 5 * kUnit, 4), "51 50 44 20");
  EXPECT_EQ(HexAt(Path(), 5 * kUnit + 12, 4), "00 00 00 05");
  EXPECT_EQ(HexAt(Path(), 880, 4), "00 05 00 00");
  EXPECT_EQ(HexAt(Path(), 24, 4), "00 00 00 D5");
}

TEST_F(AudioStreamTest, ALastBlockOfThreeHundredUnitsUsesTheWideFields) {
  ASSERT_EQ(Create(), S_OK);
  ASSERT_EQ(file_->PutMode(8), S_OK);  // 340 units of 48 bytes
  LONG size = 0;
  file_->get_SoundUnitSize(&size);
  ASSERT_EQ(size, 48);
  AddUnits(file_.get(), 0, 300, 48);
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(HexAt(Path(), 880, 4), "00 01 FF FF");
  EXPECT_EQ(HexAt(Path(), 892, 4), "00 00 01 2B");
  EXPECT_EQ(HexAt(Path(), 24, 4), "00 00 01 2C");
}

TEST_F(AudioStreamTest, ALastBlockBelowTwoHundredFiftyFiveUnitsClearsTheWideFields) {
  ASSERT_EQ(Create(), S_OK);
  ASSERT_EQ(file_->PutMode(8), S_OK);
  _KVA_PARTINF part;
  file_->InitPartInf(&part);
  part.m_ExtStartSU = 0x1111;
  part.m_ExtEndSU = 0x2222;
  ASSERT_EQ(file_->PutPartInf(0, &part), S_OK);
  AddUnits(file_.get(), 0, 254, 48);
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(HexAt(Path(), 880, 4), "00 01 00 FD");
  EXPECT_EQ(HexAt(Path(), 892, 4), "00 00 00 00");
}

TEST_F(AudioStreamTest, SeekPositionsTheNextReadOnAnyUnit) {
  WriteMode4File(60);
  ASSERT_EQ(Open(), S_OK);
  std::vector<ULONG> results;
  std::vector<std::vector<uint8_t>> units;
  ReadAll(file_.get(), &results, &units);
  ASSERT_EQ(units.size(), 60u);

  for (LONG k : {0, 1, 2, 52, 53, 54, 59}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(file_->Seek(k), S_OK);
    BYTE unit[304];
    LONG length = 0;
    ULONG result = 0;
    ASSERT_EQ(file_->GetNextSoundUnit(unit, &length, &result), S_OK);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(length, 304);
    EXPECT_EQ(std::vector<uint8_t>(unit, unit + 304), units[static_cast<size_t>(k)]);
    // The stream goes on from there.
    ASSERT_EQ(file_->GetNextSoundUnit(unit, &length, &result), k == 59 ? S_FALSE : S_OK);
    if (k < 59) {
      EXPECT_EQ(std::vector<uint8_t>(unit, unit + 304), units[static_cast<size_t>(k) + 1]);
    }
  }
  // A negative offset takes no step.
  EXPECT_EQ(file_->Seek(-5), S_OK);
  BYTE unit[304];
  LONG length = 0;
  ULONG result = 0;
  ASSERT_EQ(file_->GetNextSoundUnit(unit, &length, &result), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(unit, unit + 304), units[0]);
}

// Seek rewinds from what it read before while no other writer can exist: the share mode
// keeps them out and this object has written nothing since. Either way the next Seek sees a
// part record changed by this object or, where the share mode lets one in, by another writer.
TEST_F(AudioStreamTest, SeekRereadsTheFileOnlyWhenAnotherWriterOrAWriteCouldHaveChangedIt) {
  const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
  struct Row {
    const char* name;
    DWORD share;
    bool another_writer;
    uint64_t reads_per_seek_and_unit;
  };
  const Row rows[] = {
      {"share none, this object writes", 0, false, 1},
      {"share read, this object writes", FILE_SHARE_READ, false, 1},
      {"share write, another object writes", kShareAll, true, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteMode4File(60);
    ScopedBstr name(U16(Path()).c_str());
    auto reader = NewAudioFile();
    ASSERT_EQ(reader->Open(name.get(), kReadWrite, row.share), S_OK);
    BYTE unit[304];
    LONG length = 0;
    ULONG result = 0;
    ASSERT_EQ(reader->Seek(0), S_OK);
    ResetCounts();
    ASSERT_EQ(reader->Seek(54), S_OK);
    ASSERT_EQ(reader->GetNextSoundUnit(unit, &length, &result), S_OK);
    EXPECT_EQ(CallCount(Op::kRead), row.reads_per_seek_and_unit);
    EXPECT_EQ(std::vector<uint8_t>(unit, unit + 304), UnitBytes(54, 304));

    // Part 0 cut to its first block of ten units: unit 20 is past the end.
    auto other = NewAudioFile();
    if (row.another_writer) {
      ASSERT_EQ(other->Open(name.get(), kReadWrite, kShareAll), S_OK);
    }
    IKorvelAudioFile* writer = row.another_writer ? other.get() : reader.get();
    _KVA_PARTINF part;
    writer->InitPartInf(&part);
    part.m_ClusterCount = 1;
    part.m_EndSU = 9;
    ASSERT_EQ(writer->PutPartInf(0, &part), S_OK);
    EXPECT_EQ(reader->Seek(20), S_FALSE);
    EXPECT_EQ(reader->Seek(9), S_OK);
    ASSERT_EQ(reader->GetNextSoundUnit(unit, &length, &result), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(unit, unit + 304), UnitBytes(9, 304));
    other->Close();
    ASSERT_EQ(reader->Close(), S_OK);
  }
}

// A new open of a changed file reads it afresh, whatever the last open kept.
TEST_F(AudioStreamTest, SeekAfterReopeningReadsTheFileAsItIsNow) {
  WriteMode4File(60);
  ASSERT_EQ(Open(), S_OK);
  ASSERT_EQ(file_->Seek(54), S_OK);
  ASSERT_EQ(file_->Close(), S_OK);
  WriteMode4File(10);
  ASSERT_EQ(Open(), S_OK);
  EXPECT_EQ(file_->Seek(54), S_FALSE);
  EXPECT_EQ(file_->Seek(9), S_OK);
}

TEST_F(AudioStreamTest, SeekAtOrPastTheEndReportsTheEndAndReadsNothing) {
  WriteMode4File(60);
  ASSERT_EQ(Open(), S_OK);
  for (LONG k : {60, 61, 1000, 0x7FFFFFFF}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(file_->Seek(k), S_FALSE);
    BYTE unit[304] = {0x77};
    LONG length = -9;
    ULONG result = 0;
    EXPECT_EQ(file_->GetNextSoundUnit(unit, &length, &result), S_FALSE);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(length, -9);
    EXPECT_EQ(unit[0], 0x77);
  }
  // Seeking back restarts the stream.
  EXPECT_EQ(file_->Seek(59), S_OK);
  BYTE unit[304];
  LONG length = 0;
  ULONG result = 0;
  ASSERT_EQ(file_->GetNextSoundUnit(unit, &length, &result), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(unit, unit + 304), UnitBytes(59, 304));
}

TEST_F(AudioStreamTest, ReadingCrossesIntoTheNextPart) {
  WriteMode4File(60);
  // Split the track's two blocks into two parts of one block each.
  auto writer = NewAudioFile();
  ASSERT_EQ(Open(writer.get()), S_OK);
  _KVA_PARTINF part;
  writer->InitPartInf(&part);
  part.m_ClusterCount = 1;
  part.m_EndSU = 52;
  ASSERT_EQ(writer->PutPartInf(0, &part), S_OK);
  part.m_EndSU = 6;
  ASSERT_EQ(writer->PutPartInf(1, &part), S_OK);
  ScopedRecord<_KVA_FILEHEADER> header;
  ASSERT_EQ(writer->GetHeader(&header), S_OK);
  header->m_PartCount = 2;
  ASSERT_EQ(writer->PutHeader(header.get()), S_OK);
  ASSERT_EQ(writer->Close(), S_OK);

  ASSERT_EQ(Open(), S_OK);
  std::vector<ULONG> results;
  std::vector<std::vector<uint8_t>> units;
  ReadAll(file_.get(), &results, &units);
  EXPECT_EQ(results, Expected(60, {{1, 3}, {54, 3}}));
  ASSERT_EQ(units.size(), 60u);
  EXPECT_EQ(units[53], UnitBytes(53, 304));
  LONG part_now = 0;
  file_->get_CurrentPart(&part_now);
  EXPECT_EQ(part_now, 2);
}

TEST_F(AudioStreamTest, AUnitThatDoesNotFitIsRefusedAndNothingChanges) {
  ASSERT_EQ(Create(), S_OK);
  std::vector<uint8_t> big(2048, 0xEE);
  BlockKeys keys(0);
  ULONG result = 99;
  EXPECT_EQ(file_->AddSoundUnit(big.data(), 305, keys.seed, keys.init_vector, &result),
            E_INVALIDARG);
  EXPECT_EQ(file_->AddSoundUnit(big.data(), -1, keys.seed, keys.init_vector, &result),
            E_INVALIDARG);
  EXPECT_EQ(file_->AddSoundUnit(nullptr, 304, keys.seed, keys.init_vector, &result), E_POINTER);
  EXPECT_EQ(file_->AddSoundUnit(big.data(), 304, keys.seed, keys.init_vector, nullptr), E_POINTER);
  EXPECT_EQ(file_->AddSoundUnit(big.data(), 304, nullptr, keys.init_vector, &result), E_POINTER);
  EXPECT_EQ(result, 99u);
  // The first accepted unit still starts block 0.
  AddUnits(file_.get(), 0, 1, 304, nullptr);
  std::vector<ULONG> results;
  AddUnits(file_.get(), 1, 1, 304, &results);
  EXPECT_EQ(results, std::vector<ULONG>{0});
  // Mid-block units need no seed.
  EXPECT_EQ(file_->AddSoundUnit(big.data(), 304, nullptr, nullptr, &result), S_OK);
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(HexAt(Path(), 24, 4), "00 00 00 03");
  EXPECT_EQ(HexAt(Path(), kUnit + 32 + 3 * 304, 4), "00 00 00 00");
}

TEST_F(AudioStreamTest, AModeOutsideTheTablesGivesNoUnitSizeAndNoUnits) {
  ASSERT_EQ(Create(), S_OK);
  for (int32_t mode : {-1, 16, 255}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(file_->PutMode(mode), S_OK);
    LONG size = 0;
    EXPECT_EQ(file_->get_SoundUnitSize(&size), S_OK);
    EXPECT_EQ(size, -1);
    BYTE unit[304] = {};
    BlockKeys keys(0);
    ULONG result = 0;
    EXPECT_EQ(file_->AddSoundUnit(unit, 1, keys.seed, keys.init_vector, &result),
              KV_E_NOT_VALID_FILE);
  }
  // Codec 3 sizes come from a component that is not there.
  ASSERT_EQ(file_->PutMode(4), S_OK);
  ASSERT_EQ(file_->PutCodec(3), S_OK);
  LONG size = 0;
  EXPECT_EQ(file_->get_SoundUnitSize(&size), S_OK);
  EXPECT_EQ(size, -1);
}

TEST_F(AudioStreamTest, UnitsAreNeverAddedToAnOpenedFile) {
  WriteMode4File(3);
  const Bytes before = ReadFileBytes(Path());
  ASSERT_EQ(Open(), S_OK);
  BYTE unit[304] = {};
  BlockKeys keys(0);
  ULONG result = 0;
  EXPECT_EQ(file_->AddSoundUnit(unit, 304, keys.seed, keys.init_vector, &result), E_UNEXPECTED);
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(ReadFileBytes(Path()), before);
}

TEST_F(AudioStreamTest, AFailedBufferWriteLeavesTheCountersAsTheyWere) {
  for (const auto& fault : {FailNth(Op::kWrite, 1), ShortenNth(Op::kWrite, 1)}) {
    auto file = NewAudioFile();
    ASSERT_EQ(Create(file.get()), S_OK);
    AddUnits(file.get(), 0, 212, 304);
    BlockKeys keys(212);
    std::vector<uint8_t> unit = UnitBytes(212, 304);
    ULONG result = 99;
    {
      ScopedFault armed(fault);
      EXPECT_EQ(file->AddSoundUnit(unit.data(), 304, keys.seed, keys.init_vector, &result),
                KV_E_WRITE);
    }
    EXPECT_EQ(result, 99u);
    LONG block = 0;
    file->get_CurrentBlock(&block);
    EXPECT_EQ(block, 3);
    // The same unit again goes where it belongs.
    std::vector<ULONG> results;
    AddUnits(file.get(), 212, 1, 304, &results);
    EXPECT_EQ(results, std::vector<ULONG>{1});
    ASSERT_EQ(file->Close(), S_OK);
    EXPECT_EQ(HexAt(Path(), 24, 4), "00 00 00 D5");
    EXPECT_EQ(HexAt(Path(), 880, 4), "00 05 00 00");
  }
  {
    auto file = NewAudioFile();
    ASSERT_EQ(Create(file.get()), S_OK);
    AddUnits(file.get(), 0, 212, 304);
    BlockKeys keys(212);
    std::vector<uint8_t> unit = UnitBytes(212, 304);
    ULONG result = 99;
    ScopedFault armed(FailNth(Op::kMove, 1));
    EXPECT_EQ(file->AddSoundUnit(unit.data(), 304, keys.seed, keys.init_vector, &result),
              KV_E_SEEK);
  }
}

// The write buffer holds four blocks; the fifth reuses the first one's memory, which still
// holds that block's units. Behind its last unit a block holds zeros all the same.
TEST_F(AudioStreamTest, ABlockInReusedBufferMemoryHoldsZerosBehindItsLastUnit) {
  ASSERT_EQ(Create(), S_OK);
  AddUnits(file_.get(), 0, 4 * 53, 304);
  AddUnits(file_.get(), 4 * 53, 3, 100);  // block 4: three short units
  ASSERT_EQ(file_->Close(), S_OK);
  const Bytes bytes = ReadFileBytes(Path());
  ASSERT_EQ(bytes.size(), 6u * kUnit);
  const size_t block4 = 5 * kUnit;
  for (uint32_t i = 0; i < 3; ++i) {
    const Bytes unit = UnitBytes(4 * 53 + i, 100);
    EXPECT_EQ(Bytes(bytes.begin() + block4 + 32 + 100 * i, bytes.begin() + block4 + 132 + 100 * i),
              unit);
  }
  const size_t slack_at = block4 + 32 + 300;
  EXPECT_EQ(Bytes(bytes.begin() + slack_at, bytes.begin() + block4 + 16352), Bytes(16352 - 332, 0));
  // A full block of mode 4 leaves 208 bytes of slack.
  const size_t block0_slack = kUnit + 32 + 53 * 304;
  EXPECT_EQ(Bytes(bytes.begin() + block0_slack, bytes.begin() + kUnit + 16352), Bytes(208, 0));
}

// An open that denies write sharing reads each block's units in one transfer and hands them out
// from memory; every answer (code, step result, length, bytes, also of a unit the file's end
// cuts) is the one an open that allows other writers gets reading unit by unit.
TEST_F(AudioStreamTest, ABlockReadAtOnceAnswersAsUnitByUnit) {
  struct Answer {
    HRESULT hr;
    ULONG result;
    LONG length;
    std::vector<uint8_t> bytes;
    bool operator==(const Answer& o) const {
      return hr == o.hr && result == o.result && length == o.length && bytes == o.bytes;
    }
  };
  const auto read_all = [this](DWORD share, std::vector<Answer>* answers, uint64_t* reads) {
    ScopedBstr name(U16(Path()).c_str());
    auto reader = NewAudioFile();
    ASSERT_EQ(reader->Open(name.get(), GENERIC_READ, share), S_OK);
    ResetCounts();
    for (int n = 0; n < 70; ++n) {
      Answer answer{E_UNEXPECTED, 99, -1, std::vector<uint8_t>(304, 0xEE)};
      answer.hr = reader->GetNextSoundUnit(answer.bytes.data(), &answer.length, &answer.result);
      answers->push_back(answer);
    }
    *reads = CallCount(Op::kRead);
  };
  struct Row {
    const char* name;
    size_t cut;  // the file's length, 0 for whole
    uint64_t block_reads;
  };
  // Block 0 holds units 1 to 54, block 1 units 55 to 60. Block 1's sound area starts at 2 * kUnit +
  // 32; unit 57 is its third.
  const Row rows[] = {
      {"whole file", 0, 2},
      // Units 55 and 56 from one read; 57 to 60 each fail on a read of their own.
      {"cut inside unit 57", 2 * kUnit + 32 + 2 * 304 + 100, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteMode4File(60);
    if (row.cut != 0) {
      Bytes bytes = ReadFileBytes(Path());
      bytes.resize(row.cut);
      WriteFileBytes(Path(), bytes);
    }
    std::vector<Answer> unit_by_unit, by_block;
    uint64_t unit_reads = 0, block_reads = 0;
    read_all(FILE_SHARE_READ | FILE_SHARE_WRITE, &unit_by_unit, &unit_reads);
    read_all(FILE_SHARE_READ, &by_block, &block_reads);
    ASSERT_EQ(by_block.size(), unit_by_unit.size());
    for (size_t n = 0; n < by_block.size(); ++n) EXPECT_TRUE(by_block[n] == unit_by_unit[n]) << n;
    EXPECT_EQ(unit_by_unit[0].hr, S_OK);
    EXPECT_EQ(unit_by_unit[0].bytes, UnitBytes(0, 304));
    EXPECT_EQ(unit_by_unit[59].hr, row.cut == 0 ? S_OK : KV_E_READ);
    EXPECT_EQ(unit_by_unit[60].hr, S_FALSE);
    EXPECT_EQ(unit_reads, 60u);
    EXPECT_EQ(block_reads, row.block_reads);
  }
}

TEST_F(AudioStreamTest, AUnitMissingFromTheFileIsAReadError) {
  WriteMode4File(60);
  Bytes bytes = ReadFileBytes(Path());
  bytes.resize(2 * kUnit);  // block 1 is gone
  WriteFileBytes(Path(), bytes);
  ASSERT_EQ(Open(), S_OK);
  ASSERT_EQ(file_->Seek(53), S_OK);
  BYTE unit[304];
  LONG length = 0;
  ULONG result = 0;
  EXPECT_EQ(file_->GetNextSoundUnit(unit, &length, &result), KV_E_READ);
}

TEST_F(AudioStreamTest, AnEndUnitBeyondTheBlockIsNotRead) {
  WriteMode4File(10);
  auto writer = NewAudioFile();
  ASSERT_EQ(Open(writer.get()), S_OK);
  _KVA_PARTINF part;
  writer->InitPartInf(&part);
  part.m_ClusterCount = 1;
  part.m_EndSU = 200;  // a block holds 53 units of this mode
  ASSERT_EQ(writer->PutPartInf(0, &part), S_OK);
  ASSERT_EQ(writer->Close(), S_OK);

  ASSERT_EQ(Open(), S_OK);
  EXPECT_EQ(file_->Seek(53), S_OK);
  BYTE unit[304];
  LONG length = 0;
  ULONG result = 0;
  EXPECT_EQ(file_->GetNextSoundUnit(unit, &length, &result), KV_E_NOT_VALID_FILE);
}

TEST_F(AudioStreamTest, StreamOperationsWithoutAFileOrPointers) {
  BYTE unit[304];
  LONG length = 0;
  ULONG result = 0;
  BlockKeys keys(0);
  EXPECT_EQ(file_->AddSoundUnit(unit, 304, keys.seed, keys.init_vector, &result),
            KV_E_NO_FILE_OPEN);
  EXPECT_EQ(file_->GetNextSoundUnit(unit, &length, &result), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(file_->Seek(0), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(file_->GetNextSoundUnit(nullptr, &length, &result), E_POINTER);
  EXPECT_EQ(file_->GetNextSoundUnit(unit, nullptr, &result), E_POINTER);
  EXPECT_EQ(file_->GetNextSoundUnit(unit, &length, nullptr), E_POINTER);
  EXPECT_EQ(file_->get_CurrentBlock(nullptr), E_POINTER);
  EXPECT_EQ(file_->get_CurrentPart(nullptr), E_POINTER);
  EXPECT_EQ(file_->get_SoundUnitSize(nullptr), E_POINTER);
  LONG value = 7;
  EXPECT_EQ(file_->get_CurrentBlock(&value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(file_->get_SoundUnitSize(&value), S_OK);
  EXPECT_EQ(value, -1);  // mode and codec unknown
}

}  // namespace
}  // namespace testing
}  // namespace korvel
