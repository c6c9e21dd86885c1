// Every operation of the audio file run with each platform call and allocation failing in turn
// (once, from then on, and reads and writes coming back short): a failure is never reported as
// success, and the track still closes, opens and reads its header afterwards.
#include <functional>
#include <string>
#include <vector>

#include "audiofile/audio_fixture.h"
#include "support/fault_sweep.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Fault;
using platform::faults::Op;

// With 304-byte units a 16384-byte block holds at most 53 (53 * 304 = 16112), so 60 units fill
// block 0 and leave 7 in block 1.
constexpr uint32_t kUnits = 60;  // mode 4: blocks 0 and 1
constexpr uint32_t kUnitSize = 304;

// Only the single failure is excused. When close keeps failing from then on, a second try fails
// too and the operation has to report it.
bool ClosedOnSecondTry(const Fault& fault) { return fault.op == Op::kClose && !fault.from_then_on; }
constexpr const char* kClosedOnSecondTry = "a close that fails once is tried again";

// The block copy of Divide and Combine reads until the end of the file; a short read of a
// block the part table needs fails the operation, and one past them ends the copy.
bool ReadPastTheBlocks(const Fault& fault) { return fault.shorten && fault.op == Op::kRead; }
constexpr const char* kReadPastTheBlocks =
    "the block copy reads to the end of the file; a short read past the needed blocks ends it";

// SetUp builds the file once and keeps its bytes in stored_. The table's setup writes them back
// before a run, so a fault that damages the file in one run cannot change the next. The rows call
// file_ directly and return its HRESULT, with no assertion on it, because a failure is an expected
// answer here.
class AudioFileSweepTest : public AudioFileTest {
 protected:
  AudioFileSweepTest() : AudioFileTest(Storage::kMemory) {}
  void SetUp() override {
    AudioFileTest::SetUp();
    WriteMode4File(kUnits);
    // One attribute in the region, for the list and the region data. Its kind is the one a
    // codec 3 track keeps its codec parameters in: a failed read of the block tag must not make
    // this codec 1 track pass for a codec 3 one.
    auto file = NewAudioFile();
    ASSERT_EQ(Open(file.get()), S_OK);
    auto list = ListOf(file.get());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->AddItem(NewAttribute(0x52, {1, 2, 3, 4}).get()), S_OK);
    list.Reset();
    // Close writes the changed list back to the file, so the bytes are read only after it.
    ASSERT_EQ(file->Close(), S_OK);
    stored_ = ReadFileBytes(Path());
    other_stored_ = stored_;
    attribute_ = NewAttribute(0x53, {9, 9});
    unit_ = UnitBytes(1, kUnitSize);
  }

  // A name of its own for each run: a file whose close was failed stays open in the platform.
  std::string RunLeaf(char tag) const {
    // Run 1 with tag 'o' gives QPDo0001.KVA. The mask keeps the number at four hex digits, so the
    // name is 12 characters plus the terminator and fits; names repeat only after 65536 runs.
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "QPD%c%04X.KVA", tag, run_ & 0xFFFF);
    return leaf;
  }
  // Returns a pointer into run_names_, valid until the next setup clears the list. It has no BSTR
  // length prefix, so it must not be freed or measured as one.
  BSTR RunName(char tag) {
    run_names_.push_back(U16(Path(RunLeaf(tag))));
    return const_cast<BSTR>(run_names_.back().c_str());
  }

  LONG Handle() {
    LONG handle = -1;
    EXPECT_EQ(file_->get_Handle(&handle), S_OK);
    return handle;
  }

  SweepTable Table() {
    SweepTable table;
    table.title = "audio file";
    table.setup = [this] {
      // Raised before any name is built, so RunLeaf and RunName agree on one name within a run and
      // use a new one in the next.
      ++run_;
      run_names_.clear();
      // Room for eight names keeps the strings from moving when another is added, which could
      // leave an earlier RunName pointer dangling.
      run_names_.reserve(8);
      WriteFileBytes(Path(), stored_);
      file_ = NewAudioFile();
      ASSERT_EQ(Open(), S_OK);
    };
    table.still_answers = [this](HRESULT, bool, const Fault& fault) {
      // Close answers S_FALSE when the operation already left the file closed, which is why
      // SUCCEEDED is tested below and not S_OK. The loop allows four tries in all.
      HRESULT closed = file_->Close();
      for (int tries = 0; FAILED(closed) && tries < 3; ++tries) closed = file_->Close();
      ASSERT_TRUE(SUCCEEDED(closed)) << Describe(fault);
      // Open goes back to the default path, even after a row that switched file_ to another file.
      ASSERT_EQ(Open(), S_OK) << Describe(fault);
      ScopedRecord<_KVA_FILEHEADER> header;
      EXPECT_EQ(file_->GetHeader(&header), S_OK) << Describe(fault);
    };
    table.teardown = [this] {
      if (file_) file_->Close();
      file_.Reset();
    };
    // Flush answers S_OK whatever the platform says, and Close flushes the same way.
    TolerateFlushes(&table);
    return table;
  }

  SweepRow Row(const std::string& name, std::function<HRESULT()> call) {
    SweepRow row;
    row.name = name;
    row.call = std::move(call);
    return row;
  }

  // Adds `count` units; the first failure ends the loop.
  HRESULT AddUnits(uint32_t count) {
    // This hides the fixture's AddUnits, which asserts that each unit succeeds. Here the failure
    // goes back to the row, whose caller has to see it.
    for (uint32_t i = 0; i < count; ++i) {
      BlockKeys keys(i);
      ULONG result = 0;
      const HRESULT hr = file_->AddSoundUnit(unit_.data(), static_cast<LONG>(kUnitSize), keys.seed,
                                             keys.init_vector, &result);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  uint32_t run_ = 0;
  std::vector<std::u16string> run_names_;
  Bytes stored_;
  Bytes other_stored_;
  ComPtr<IKorvelAttribute> attribute_;
  std::vector<uint8_t> unit_;
  LONG raw_count_ = 0;
};

// Several rows compare the result they get with what SetUp stored and turn a success with a wrong
// or absent value into E_UNEXPECTED. A row without a tolerated rule must report each fault, apart
// from flushes, which the table excuses.
TEST_F(AudioFileSweepTest, EveryOperationReportsEveryFault) {
  std::vector<SweepRow> rows;
  {
    SweepRow row = Row("Open (another file, closing the open one)",
                       [this] { return file_->Open(RunName('o'), kReadWrite, 0); });
    row.prepare = [this] { WriteFileBytes(Path(RunLeaf('o')), other_stored_); };
    row.tolerated = ClosedOnSecondTry;
    row.tolerated_why = kClosedOnSecondTry;
    rows.push_back(row);
  }
  {
    SweepRow row = Row("Create, 60 units, Close", [this] {
      HRESULT hr = file_->Create(RunName('c'), kReadWrite, 0);
      _KVA_FILEHEADER header;
      file_->InitHeader(&header);
      header.m_PartCount = 1;
      if (SUCCEEDED(hr)) hr = file_->PutHeader(&header);
      if (SUCCEEDED(hr)) hr = PutMode(file_.get(), 4);
      if (SUCCEEDED(hr)) hr = AddUnits(kUnits);
      // Close runs even after a failed step, and the earlier failure wins: a failed AddUnits
      // followed by a Close that succeeds still answers the AddUnits error. The steps above run
      // only while hr is a success.
      const HRESULT closed = file_->Close();
      return FAILED(hr) ? hr : closed;
    });
    row.tolerated = ClosedOnSecondTry;
    row.tolerated_why = kClosedOnSecondTry;
    row.check = [this](HRESULT hr, bool, const Fault& fault) {
      if (SUCCEEDED(hr)) {
        auto back = NewAudioFile();
        ASSERT_EQ(Open(back.get(), RunLeaf('c')), S_OK) << Describe(fault);
        // Header region plus two blocks, 3 * 16384 = 49152 bytes. A success with a shorter file
        // would mean a lost block.
        EXPECT_EQ(ReadFileBytes(Path(RunLeaf('c'))).size(), 3u * kUnit) << Describe(fault);
        back->Close();
      }
    };
    rows.push_back(row);
  }
  {
    SweepRow row = Row("SetDirectory and CreateNew", [this] {
      const std::u16string directory = U16(dir_.path());
      ScopedBstr name;
      HRESULT hr = file_->SetDirectory(const_cast<BSTR>(directory.c_str()), 0);
      if (SUCCEEDED(hr)) hr = file_->CreateNew(&name, kReadWrite, 0);
      if (SUCCEEDED(hr) && name.get() == nullptr) hr = E_UNEXPECTED;
      return hr;
    });
    // A directory that cannot be listed counts as one with no track files: numbering starts
    // at 1, and CreateNew still steps over every number whose file exists.
    row.tolerated = [](const Fault& fault) {
      return fault.op == Op::kFind || ClosedOnSecondTry(fault);
    };
    row.tolerated_why =
        "a failed listing counts as no files; CreateNew never reuses an existing name";
    rows.push_back(row);
  }
  {
    // No tolerated rule: unlike Open and Create, Close itself does not try again, so even one
    // failed close must be answered.
    SweepRow row = Row("Close", [this] { return file_->Close(); });
    row.check = [this](HRESULT hr, bool, const Fault& fault) {
      if (hr == KV_E_CLOSE_FAILED) {
        // The handle has to survive, since still_answers closes again through it.
        EXPECT_NE(Handle(), 0) << Describe(fault);
      }
    };
    rows.push_back(row);
  }
  {
    SweepRow row =
        Row("Close writing a changed attribute list back", [this] { return file_->Close(); });
    row.prepare = [this] {
      auto list = ListOf(file_.get());
      ASSERT_TRUE(list);
      ASSERT_EQ(list->AddItem(attribute_.get()), S_OK);
    };
    rows.push_back(row);
  }
  rows.push_back(Row("Flush", [this] { return file_->Flush(); }));
  rows.push_back(Row("get_FileName", [this] {
    ScopedBstr name;
    HRESULT hr = file_->get_FileName(&name);
    if (SUCCEEDED(hr) && name.get() == nullptr) hr = E_UNEXPECTED;
    return hr;
  }));
  rows.push_back(Row("GetHeader", [this] {
    ScopedRecord<_KVA_FILEHEADER> header;
    HRESULT hr = file_->GetHeader(&header);
    if (SUCCEEDED(hr) && (!header || header->m_SUCount != kUnits)) hr = E_UNEXPECTED;
    return hr;
  }));
  rows.push_back(Row("PutHeader", [this] {
    _KVA_FILEHEADER header;
    file_->InitHeader(&header);
    header.m_MakerCode = 0x1234;
    header.m_PartCount = 1;
    header.m_SUCount = kUnits;
    return file_->PutHeader(&header);
  }));
  rows.push_back(Row("GetTrackInf", [this] {
    ScopedRecord<_KVA_TRACKINF> info;
    HRESULT hr = file_->GetTrackInf(&info);
    if (SUCCEEDED(hr) && (!info || info->m_Mode != 4)) hr = E_UNEXPECTED;
    return hr;
  }));
  rows.push_back(Row("PutTrackInf", [this] { return PutMode(file_.get(), 4); }));
  rows.push_back(Row("GetPartInf", [this] {
    ScopedRecord<_KVA_PARTINF> part;
    HRESULT hr = file_->GetPartInf(0, &part);
    if (SUCCEEDED(hr) && (!part || part->m_ClusterCount != 2)) hr = E_UNEXPECTED;
    return hr;
  }));
  rows.push_back(Row("PutPartInf", [this] {
    _KVA_PARTINF part;
    file_->InitPartInf(&part);
    part.m_ClusterCount = 2;
    // Index of the last unit in block 1: 60 - 53 = 7 units there, numbered 0 to 6.
    part.m_EndSU = 6;
    return file_->PutPartInf(0, &part);
  }));
  rows.push_back(Row("GetSoundHeader", [this] {
    ScopedRecord<_KVA_SOUNDHEADER> header;
    HRESULT hr = file_->GetSoundHeader(1, &header);
    if (SUCCEEDED(hr) && (!header || header->m_BlockSerial != 2)) hr = E_UNEXPECTED;
    // A failed GetSoundHeader must not hand out a record, unlike GetHeader, which does so after a
    // short read.
    if (FAILED(hr) && hr != E_UNEXPECTED && header) hr = E_UNEXPECTED;
    return hr;
  }));
  rows.push_back(Row("PutSoundHeader", [this] {
    _KVA_SOUNDHEADER header;
    file_->InitSoundHeader(&header);
    header.m_MakerCode = 0x1234;
    return file_->PutSoundHeader(1, &header);
  }));
  rows.push_back(Row("GetNextSoundUnit (every unit)", [this] {
    std::vector<BYTE> unit(kUnit);
    for (uint32_t i = 0; i < kUnits; ++i) {
      // The length goes in as the buffer's size and comes back as the unit's, so it is set again
      // for each unit; otherwise the second call would offer only 304 bytes.
      LONG length = static_cast<LONG>(unit.size());
      ULONG result = 0;
      const HRESULT hr = file_->GetNextSoundUnit(unit.data(), &length, &result);
      if (FAILED(hr)) return hr;
      if (hr != S_OK || length != static_cast<LONG>(kUnitSize)) return E_UNEXPECTED;
    }
    return S_OK;
  }));
  rows.push_back(Row("Seek and read", [this] {
    // Beyond the 53 units of block 0, so the read has to come from block 1.
    HRESULT hr = file_->Seek(55);
    std::vector<BYTE> unit(kUnit);
    LONG length = static_cast<LONG>(unit.size());
    ULONG result = 0;
    if (SUCCEEDED(hr)) hr = file_->GetNextSoundUnit(unit.data(), &length, &result);
    if (hr == S_OK && length != static_cast<LONG>(kUnitSize)) hr = E_UNEXPECTED;
    return hr;
  }));
  {
    SweepRow row = Row("GetProperty (text)", [this] {
      // Marker values: a failed call that has changed either output gives itself away below.
      USHORT type = 0xEEEE;
      USHORT length = 0xEEEE;
      OLECHAR text[256];
      const HRESULT hr = file_->GetProperty(0x0A, 0, &type, reinterpret_cast<BYTE*>(text), &length);
      if (FAILED(hr) && (type != 0xEEEE || length != 0xEEEE)) return E_UNEXPECTED;
      return hr;
    });
    TolerateShortTransfers(&row);
    rows.push_back(row);
  }
  {
    SweepRow row = Row("PutProperty (mode bits)", [this] {
      BYTE mode = 4;
      return file_->PutProperty(0x0F, 0, 5, &mode, 1);
    });
    TolerateShortTransfers(&row);
    rows.push_back(row);
  }
  {
    SweepRow row = Row("GetRawData", [this] {
      BYTE bytes[8];
      raw_count_ = 0;
      return file_->GetRawData(16384, 8, &raw_count_, bytes);
    });
    row.tolerated = [](const Fault& fault) { return fault.shorten || fault.op == Op::kMove; };
    row.tolerated_why =
        "a short raw transfer is reported through the count; restoring the position is not "
        "checked";
    rows.push_back(row);
  }
  {
    SweepRow row = Row("PutRawData", [this] {
      // still_answers opens the file next, and Open refuses one without a tag in the first data
      // block, so the bytes written there have to leave it acceptable.
      BYTE bytes[4] = {'Q', 'P', 'D', ' '};
      raw_count_ = 4;
      return file_->PutRawData(16384, 4, &raw_count_, bytes);
    });
    row.tolerated = [](const Fault& fault) { return fault.shorten || fault.op == Op::kMove; };
    row.tolerated_why =
        "a short raw transfer is reported through the count; restoring the position is not "
        "checked";
    rows.push_back(row);
  }
  rows.push_back(Row("GetAttributeList", [this] {
    ComPtr<IKorvelAttributeList> list;
    HRESULT hr = file_->GetAttributeList(IidPtr(list), list.out());
    LONG count = 0;
    if (SUCCEEDED(hr) && (!list || FAILED(list->GetCount(&count)) || count != 1)) {
      hr = E_UNEXPECTED;
    }
    return hr;
  }));
  rows.push_back(Row("GetAttributeListData", [this] {
    ScopedTaskMem<BYTE> data;
    LONG length = 0;
    HRESULT hr = file_->GetAttributeListData(&data, &length);
    if (SUCCEEDED(hr) && (data.get() == nullptr || length < 16)) hr = E_UNEXPECTED;
    return hr;
  }));
  rows.push_back(Row("PutAttributeListData", [this] {
    BYTE record[16] = {0x69, 0x00, 0x52, 0x00, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 5, 6, 7, 8};
    return file_->PutAttributeListData(record, sizeof record);
  }));
  {
    SweepRow row = Row("GetTrackInfMacTargetData", [this] {
      BYTE bytes[36];
      raw_count_ = 0;
      return file_->GetTrackInfMacTargetData(36, &raw_count_, bytes);
    });
    // The target's read result is not passed on: the operation answers 0 whatever it read.
    row.tolerated = [](const Fault& fault) {
      return fault.op == Op::kRead || fault.op == Op::kMove;
    };
    row.tolerated_why = "documented: the read's result is not passed on";
    rows.push_back(row);
  }
  {
    SweepRow row = Row("Divide", [this] { return file_->Divide(20, RunName('d')); });
    row.tolerated = ReadPastTheBlocks;
    row.tolerated_why = kReadPastTheBlocks;
    rows.push_back(row);
  }
  {
    SweepRow row = Row("Combine", [this] { return file_->Combine(RunName('m')); });
    // Combine deletes this file, so it is written again for each run.
    row.prepare = [this] { WriteFileBytes(Path(RunLeaf('m')), other_stored_); };
    // The direct handle on the other file only read it, and the file is deleted next.
    row.tolerated = [](const Fault& fault) {
      return ReadPastTheBlocks(fault) || fault.op == Op::kClose;
    };
    row.tolerated_why = std::string(kReadPastTheBlocks) +
                        "; the close of the other file's read-only copy handle loses nothing";
    rows.push_back(row);
  }
  // No row has run before this line. The lambdas read run_ and file_ when they are called, so each
  // run works with the name and the object of its own setup.
  SweepRows(Table(), rows);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
