// Dividing a track at a sound unit and combining two tracks: the blocks each file keeps, the
// part records, the unit counts, the attribute region, and what failures leave behind.
#include "audio_fixture.h"
#include "platform/crash_recorder_env.h"
#include "support/fault_sweep.h"

namespace korvel {
namespace testing {
namespace {

constexpr char kFirst[] = "QPD00001.KVA";
constexpr char kSecond[] = "QPD00002.KVA";
constexpr char kTitleRecord[] = "69 00 01 00 00 10 00 00 00 00 00 00 41 42 00 00";

struct ReadBack {
  std::vector<uint32_t> units;  // the number each unit's bytes were made from
  std::vector<ULONG> results;
};

class AudioDivideTest : public AudioFileTest {
 protected:
  AudioDivideTest() : AudioFileTest(Storage::kMemory) {}
  // The 60-unit mode 4 track (blocks 0 and 1, end unit 6) with a title, opened for writing.
  void OpenSixtyUnitTrack() {
    WriteMode4File(60, kFirst);
    AddTitle(kFirst);
    ASSERT_EQ(Open(file_.get(), kFirst), S_OK);
  }
  void AddTitle(const std::string& leaf) {
    auto file = NewAudioFile();
    ASSERT_EQ(Open(file.get(), leaf), S_OK);
    ComPtr<IKorvelAttributeList2> list = ListOf(file.get());
    ASSERT_EQ(list->AddItem(NewAttribute(0x01, {'A', 'B'}).get()), S_OK);
    list.Reset();
    ASSERT_EQ(file->Close(), S_OK);
  }
  HRESULT Divide(LONG unit, const std::string& leaf = kSecond) {
    ScopedBstr name(U16(Path(leaf)).c_str());
    return file_->Divide(unit, name.get());
  }
  HRESULT Combine(const std::string& leaf = kSecond) {
    ScopedBstr name(U16(Path(leaf)).c_str());
    return file_->Combine(name.get());
  }
  // Every unit of a file, read with an object of its own; each unit is identified by the
  // number its bytes were made from (UnitBytes).
  ReadBack ReadUnits(const std::string& leaf) {
    ReadBack back;
    auto file = NewAudioFile();
    EXPECT_EQ(Open(file.get(), leaf, GENERIC_READ), S_OK);
    for (;;) {
      BYTE unit[304];
      LONG length = 0;
      ULONG result = 0;
      const HRESULT hr = file->GetNextSoundUnit(unit, &length, &result);
      if (hr != S_OK) {
        EXPECT_EQ(hr, S_FALSE);
        break;
      }
      uint32_t number = 0;
      while (number < 1000 && ToHex(UnitBytes(number, 304)) != ToHex(unit, 304)) ++number;
      back.units.push_back(number);
      back.results.push_back(result);
    }
    EXPECT_EQ(file->Close(), S_OK);
    return back;
  }
  static std::vector<uint32_t> Numbers(uint32_t first, uint32_t count) {
    std::vector<uint32_t> numbers;
    for (uint32_t i = first; i < first + count; ++i) numbers.push_back(i);
    return numbers;
  }
};

TEST_F(AudioDivideTest, TheThreeCutsOfTheSixtyUnitTrack) {
  struct Case {
    LONG unit;
    const char* name;
    size_t first_units;  // 16384-byte units of this file afterwards
    const char* first_part_count;
    const char* first_part;  // part 0: block count, start, end
    const char* first_su_count;
    const char* first_region_at_880;  // 32 bytes from 880: part records, then the region
    size_t second_units;
    const char* second_part;
    const char* second_su_count;
  };
  const std::string title = kTitleRecord;
  const Case cases[] = {
      {20, "inside block 0", 2, "00 01", "00 01 00 13", "00 00 00 14", nullptr, 3, "00 02 14 06",
       "00 00 00 28"},
      {53, "first unit of block 1", 2, "00 01", "00 01 00 34", "00 00 00 35", nullptr, 2,
       "00 01 00 06", "00 00 00 07"},
      {0, "first unit of the part", 1, "00 00", nullptr, "00 00 00 00", "title", 3, "00 02 00 06",
       "00 00 00 3C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSixtyUnitTrack();
    ASSERT_EQ(Divide(c.unit), S_OK);
    ASSERT_EQ(file_->Close(), S_OK);

    EXPECT_EQ(ReadFileBytes(Path(kFirst)).size(), c.first_units * kUnit);
    EXPECT_EQ(HexAt(Path(kFirst), 22, 2), c.first_part_count);
    EXPECT_EQ(HexAt(Path(kFirst), 24, 4), c.first_su_count);
    EXPECT_EQ(HexAt(Path(kFirst), 20, 2), "00 01");
    if (c.first_part != nullptr) {
      EXPECT_EQ(HexAt(Path(kFirst), 880, 4), c.first_part);
      EXPECT_EQ(HexAt(Path(kFirst), 900, 4), "CA FE F0 0D");
      EXPECT_EQ(HexAt(Path(kFirst), 904, 20), title + " 00 00 00 00");
      EXPECT_EQ(ReadUnits(kFirst).units, Numbers(0, static_cast<uint32_t>(c.unit)));
    } else {
      // No part left: the region moved to the start of the table, nothing of it behind.
      EXPECT_EQ(HexAt(Path(kFirst), 880, 40), title + " " + HexAt(Path(kFirst), 16000, 24));
      EXPECT_EQ(HexAt(Path(kFirst), 896, 24), HexAt(Path(kFirst), 16000, 24));  // zeros
    }

    EXPECT_EQ(ReadFileBytes(Path(kSecond)).size(), c.second_units * kUnit);
    EXPECT_EQ(HexAt(Path(kSecond), 22, 2), "00 01");
    EXPECT_EQ(HexAt(Path(kSecond), 24, 4), c.second_su_count);
    EXPECT_EQ(HexAt(Path(kSecond), 880, 4), c.second_part);
    EXPECT_EQ(HexAt(Path(kSecond), 900, 4), "CA FE F0 0D");
    EXPECT_EQ(HexAt(Path(kSecond), 904, 16), title);
    EXPECT_EQ(HexAt(Path(kSecond), 6, 2), "12 34");
    const ReadBack second = ReadUnits(kSecond);
    EXPECT_EQ(second.units, Numbers(static_cast<uint32_t>(c.unit), 60 - c.unit));
    ASSERT_FALSE(second.results.empty());
    EXPECT_EQ(second.results[0], 3u);
  }
}

TEST_F(AudioDivideTest, AUnitAtOrBeyondTheEndIsRefusedBeforeAnythingIsCreated) {
  OpenSixtyUnitTrack();
  const Bytes before = ReadFileBytes(Path(kFirst));
  for (LONG unit : {60, 61, 100000, -1}) {
    SCOPED_TRACE(unit);
    EXPECT_EQ(Divide(unit), E_INVALIDARG);
    EXPECT_FALSE(platform::FileExists(Path(kSecond).c_str()));
  }
  EXPECT_EQ(file_->Divide(10, nullptr), E_INVALIDARG);
  EXPECT_EQ(file_->Combine(nullptr), E_INVALIDARG);
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(ReadFileBytes(Path(kFirst)), before);
  EXPECT_EQ(Divide(10), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(Combine(), KV_E_NO_FILE_OPEN);
  // A track still being written has no stream to cut.
  ASSERT_EQ(Create(file_.get(), "QPD00003.KVA"), S_OK);
  EXPECT_EQ(Divide(0), E_UNEXPECTED);
  EXPECT_EQ(Combine(kFirst), E_UNEXPECTED);
  ASSERT_EQ(file_->Close(), S_OK);
}

TEST_F(AudioDivideTest, CombineAppendsTheOtherTrackAndDeletesItsFile) {
  OpenSixtyUnitTrack();
  ASSERT_EQ(file_->Close(), S_OK);
  WriteMode4File(60, kSecond, 60);
  const std::string other_part = HexAt(Path(kSecond), 880, 24);
  const std::string other_blocks = HexAt(Path(kSecond), kUnit, 2 * kUnit);
  ASSERT_EQ(Open(file_.get(), kFirst), S_OK);
  ASSERT_EQ(Combine(), S_OK);
  EXPECT_FALSE(platform::FileExists(Path(kSecond).c_str()));
  ASSERT_EQ(file_->Close(), S_OK);

  EXPECT_EQ(ReadFileBytes(Path(kFirst)).size(), 5u * kUnit);
  EXPECT_EQ(HexAt(Path(kFirst), 3 * kUnit, 2 * kUnit), other_blocks);
  EXPECT_EQ(HexAt(Path(kFirst), 22, 2), "00 02");
  EXPECT_EQ(HexAt(Path(kFirst), 24, 4), "00 00 00 78");
  EXPECT_EQ(HexAt(Path(kFirst), 904, 24), other_part);
  EXPECT_EQ(HexAt(Path(kFirst), 928, 20), std::string(kTitleRecord) + " 00 00 00 00");
  const ReadBack back = ReadUnits(kFirst);
  EXPECT_EQ(back.units, Numbers(0, 120));
  ASSERT_EQ(back.results.size(), 120u);
  for (size_t i = 0; i < 120; ++i) {
    const ULONG expected = (i == 0 || i == 60) ? 3u : (i == 53 || i == 113) ? 1u : 0u;
    EXPECT_EQ(back.results[i], expected) << "unit " << i + 1;
  }
}

TEST_F(AudioDivideTest, DividingACombinedTrackCutsTheRightPart) {
  OpenSixtyUnitTrack();
  ASSERT_EQ(file_->Close(), S_OK);
  WriteMode4File(60, kSecond, 60);
  ASSERT_EQ(Open(file_.get(), kFirst), S_OK);
  ASSERT_EQ(Combine(), S_OK);
  // Inside part 1: this file keeps part 0 and the start of part 1.
  ASSERT_EQ(Divide(90, "QPD00003.KVA"), S_OK);
  EXPECT_EQ(HexAt(Path(kFirst), 22, 6), "00 02 00 00 00 5A");
  EXPECT_EQ(HexAt(Path(kFirst), 904, 4), "00 01 00 1D");  // block 0 of part 1, units 0 to 29
  EXPECT_EQ(HexAt(Path("QPD00003.KVA"), 880, 4), "00 02 1E 06");
  // At the first unit of part 1: it moves whole and the region follows part 0.
  ASSERT_EQ(Divide(60, "QPD00004.KVA"), S_OK);
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(HexAt(Path(kFirst), 22, 6), "00 01 00 00 00 3C");
  EXPECT_EQ(HexAt(Path(kFirst), 904, 20), std::string(kTitleRecord) + " 00 00 00 00");
  EXPECT_EQ(ReadFileBytes(Path(kFirst)).size(), 3u * kUnit);
  EXPECT_EQ(ReadUnits(kFirst).units, Numbers(0, 60));
  EXPECT_EQ(ReadUnits("QPD00004.KVA").units, Numbers(60, 30));
  EXPECT_EQ(ReadUnits("QPD00003.KVA").units, Numbers(90, 30));
}

TEST_F(AudioDivideTest, TracksOfDifferentModesAreNotCombined) {
  WriteMode4File(60, kFirst);
  WriteMode4File(60, kSecond, 60);
  Bytes other = ReadFileBytes(Path(kSecond));
  other[844] = 0x50;  // mode 5
  WriteFileBytes(Path(kSecond), other);
  const Bytes first = ReadFileBytes(Path(kFirst));
  ASSERT_EQ(Open(file_.get(), kFirst), S_OK);
  EXPECT_EQ(Combine(), KV_E_TRACKS_DO_NOT_MATCH);
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(ReadFileBytes(Path(kFirst)), first);
  EXPECT_EQ(ReadFileBytes(Path(kSecond)), other);
  // A missing other file: its object's open failure.
  ASSERT_EQ(Open(file_.get(), kFirst), S_OK);
  EXPECT_EQ(Combine("QPD00009.KVA"), KV_E_OPEN_FAILED);
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(ReadFileBytes(Path(kFirst)), first);
}

TEST_F(AudioDivideTest, AFailedWriteAfterTheCopyLeavesThisTrackAsItWas) {
  OpenSixtyUnitTrack();
  const Bytes before = ReadFileBytes(Path(kFirst));
  {
    // Writes 1 to 3 copy the header region and blocks 0 and 1; the 4th is the new file's
    // first part record.
    ScopedFault fault(FailNth(platform::faults::Op::kWrite, 4));
    EXPECT_EQ(Divide(20), KV_E_WRITE);
    EXPECT_EQ(fault.fired(), 1u);
  }
  EXPECT_EQ(ReadFileBytes(Path(kFirst)), before);
  EXPECT_FALSE(platform::FileExists(Path(kSecond).c_str()));  // the incomplete copy is removed
  // The object goes on: the same division now succeeds.
  ASSERT_EQ(Divide(20), S_OK);
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(ReadUnits(kSecond).units, Numbers(20, 40));
}

TEST_F(AudioDivideTest, AFailedWriteAfterTheAppendLeavesTheBlocksWithoutRecords) {
  OpenSixtyUnitTrack();
  ASSERT_EQ(file_->Close(), S_OK);
  WriteMode4File(60, kSecond, 60);
  const Bytes first = ReadFileBytes(Path(kFirst));
  const Bytes second = ReadFileBytes(Path(kSecond));
  ASSERT_EQ(Open(file_.get(), kFirst), S_OK);
  {
    // Writes 1 and 2 append the two blocks; the 3rd moves the attribute region.
    ScopedFault fault(FailNth(platform::faults::Op::kWrite, 3));
    EXPECT_EQ(Combine(), KV_E_WRITE);
  }
  ASSERT_EQ(file_->Close(), S_OK);
  const Bytes after = ReadFileBytes(Path(kFirst));
  ASSERT_EQ(after.size(), 5u * kUnit);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), after.begin()));  // records untouched
  EXPECT_EQ(ReadFileBytes(Path(kSecond)), second);
  EXPECT_EQ(ReadUnits(kFirst).units, Numbers(0, 60));

  // A platform that refuses the deletion: combined, but the other file stays.
  WriteFileBytes(Path(kFirst), first);
  ASSERT_EQ(Open(file_.get(), kFirst), S_OK);
  {
    ScopedFault fault(FailNth(platform::faults::Op::kDelete, 1));
    EXPECT_EQ(Combine(), KV_E_DELETE_FAILED);
  }
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_TRUE(platform::FileExists(Path(kSecond).c_str()));
  EXPECT_EQ(ReadUnits(kFirst).units, Numbers(0, 120));
}

// Every run of a sweep works on files of its own: a run whose platform refused to close a
// handle leaves that file held.
std::string RunLeaf(int run, char which) { return "run" + std::to_string(run) + which + ".KVA"; }

// Whatever call fails, a success comes only with the right files, and this track is changed
// only once the new file is complete.
TEST_F(AudioDivideTest, DivideUnderEveryFault) {
  OpenSixtyUnitTrack();
  const Bytes original = ReadFileBytes(Path(kFirst));
  ASSERT_EQ(Divide(20), S_OK);
  ASSERT_EQ(file_->Close(), S_OK);
  const Bytes expected_first = ReadFileBytes(Path(kFirst));
  const Bytes expected_second = ReadFileBytes(Path(kSecond));

  int run = 0;
  SweepScenario scenario;
  scenario.setup = [&] {
    ++run;
    WriteFileBytes(Path(RunLeaf(run, 'a')), original);
    file_ = NewAudioFile();
    ASSERT_EQ(Open(file_.get(), RunLeaf(run, 'a')), S_OK);
  };
  scenario.action = [&] { return Divide(20, RunLeaf(run, 'b')); };
  scenario.check = [&](HRESULT hr, bool fired, const platform::faults::Fault& fault) {
    if (!fired) {
      EXPECT_EQ(hr, S_OK);
    }
    file_->Close();
    file_.Reset();
    const Bytes first = ReadFileBytes(Path(RunLeaf(run, 'a')));
    const Bytes second = ReadFileBytes(Path(RunLeaf(run, 'b')));
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(first, expected_first) << Describe(fault);
      EXPECT_EQ(second, expected_second) << Describe(fault);
    } else if (first != original) {
      EXPECT_EQ(second, expected_second) << Describe(fault);
    }
  };
  const SweepStats stats = SweepFaults(scenario);
  EXPECT_GT(stats.faults_fired, 0u);
}

// Whatever call fails, a success comes only with the right file, and the other file is
// deleted only once this track holds both.
// An append cut short (a kill, a full disk) leaves whole blocks behind the part table's last
// block. Combining again puts the other track behind the described blocks, cutting the strays,
// so that no unit is read twice and none is lost.
TEST_F(AudioDivideTest, ACombineAfterAnInterruptedOneLosesNoUnit) {
  WriteMode4File(60, kFirst);
  WriteMode4File(60, kSecond, 100);
  {
    // The first attempt dies after the second of the other track's two blocks: only block 0
    // was appended.
    Bytes first = ReadFileBytes(Path(kFirst));
    const Bytes second = ReadFileBytes(Path(kSecond));
    first.insert(first.end(), second.begin() + kUnit, second.begin() + 2 * kUnit);
    WriteFileBytes(Path(kFirst), first);
  }
  ASSERT_EQ(Open(file_.get(), kFirst), S_OK);
  ASSERT_EQ(Combine(), S_OK);
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(ReadFileBytes(Path(kFirst)).size(), 5u * kUnit);
  EXPECT_EQ(ReadUnits(kFirst).units, [] {
    std::vector<uint32_t> all = Numbers(0, 60);
    for (uint32_t n = 100; n < 160; ++n) all.push_back(n);
    return all;
  }());
  EXPECT_FALSE(platform::FileExists(Path(kSecond).c_str()));
}

// This file holds both tracks on the medium before the other file goes: the flush of this
// file comes after its last write and before the delete.
TEST_F(AudioDivideTest, CombineFlushesThisFileBeforeItDeletesTheOther) {
  WriteMode4File(60, kFirst);
  WriteMode4File(60, kSecond, 100);
  // Never destroyed: the files it opens may reach it after the test.
  static auto* recorder = new platform::CrashRecorderEnv(&platform::CurrentEnv());
  recorder->Clear();
  {
    platform::ScopedEnv scoped(recorder);
    ASSERT_EQ(Open(file_.get(), kFirst), S_OK);
    ASSERT_EQ(Combine(), S_OK);
    ASSERT_EQ(file_->Close(), S_OK);
  }
  using Change = platform::CrashRecorderEnv::Change;
  const std::vector<Change> changes = recorder->changes();
  // Up to the delete: this file's last write, and whether a flush of it followed.
  bool flushed = false;
  bool deleted = false;
  for (const Change& change : changes) {
    if (change.kind == Change::kDelete && change.path == Path(kSecond)) {
      deleted = true;
      break;
    }
    if (change.path != Path(kFirst)) continue;
    if (change.kind == Change::kWrite) flushed = false;
    if (change.kind == Change::kFlush) flushed = true;
  }
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(flushed);
}

TEST_F(AudioDivideTest, CombineUnderEveryFault) {
  OpenSixtyUnitTrack();
  ASSERT_EQ(file_->Close(), S_OK);
  const Bytes original_first = ReadFileBytes(Path(kFirst));
  WriteMode4File(60, kSecond, 60);
  const Bytes original_second = ReadFileBytes(Path(kSecond));
  ASSERT_EQ(Open(file_.get(), kFirst), S_OK);
  ASSERT_EQ(Combine(), S_OK);
  ASSERT_EQ(file_->Close(), S_OK);
  const Bytes expected = ReadFileBytes(Path(kFirst));

  int run = 0;
  SweepScenario scenario;
  scenario.setup = [&] {
    ++run;
    WriteFileBytes(Path(RunLeaf(run, 'a')), original_first);
    WriteFileBytes(Path(RunLeaf(run, 'b')), original_second);
    file_ = NewAudioFile();
    ASSERT_EQ(Open(file_.get(), RunLeaf(run, 'a')), S_OK);
  };
  scenario.action = [&] { return Combine(RunLeaf(run, 'b')); };
  scenario.check = [&](HRESULT hr, bool fired, const platform::faults::Fault& fault) {
    if (!fired) {
      EXPECT_EQ(hr, S_OK);
    }
    file_->Close();
    file_.Reset();
    const std::string other = Path(RunLeaf(run, 'b'));
    if (SUCCEEDED(hr)) {
      EXPECT_FALSE(platform::FileExists(other.c_str())) << Describe(fault);
    }
    if (!platform::FileExists(other.c_str())) {
      EXPECT_EQ(ReadFileBytes(Path(RunLeaf(run, 'a'))), expected) << Describe(fault);
    } else {
      EXPECT_EQ(ReadFileBytes(other), original_second) << Describe(fault);
    }
  };
  const SweepStats stats = SweepFaults(scenario);
  EXPECT_GT(stats.faults_fired, 0u);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
