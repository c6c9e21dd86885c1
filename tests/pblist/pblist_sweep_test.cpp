// Every operation of the playback list run with each platform call and allocation failing in
// turn (once, from then on, and reads and writes coming back short): a failure is never
// reported as success, and the list still closes, opens and counts its tracks afterwards.
#include <functional>
#include <string>
#include <vector>

#include "pblist/pblist_image_fixture.h"
#include "support/fault_sweep.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Fault;
using platform::faults::Op;
using Entries = std::vector<uint16_t>;

// Describes each list operation as a SweepRow and hands all rows to SweepRows together with one
// shared SweepTable. The table's setup writes stored file images back and opens the list, so a row
// begins with the entries 3, 4, 5; still_answers later closes and reopens that list to see whether
// it can still be used. A row's call turns a wrong answer given as success into E_UNEXPECTED, and
// its tolerated predicate names the faults that may still end in success. Many edits are built by
// Stamped, which ties that allowance to the change being visible in the file.
bool ClosedOnSecondTry(const Fault& fault) { return fault.op == Op::kClose && !fault.from_then_on; }
constexpr const char* kClosedOnSecondTry = "a close that fails once is tried again";

// Keeps byte images of a finished list and two track files. SetUp makes them once with real
// objects, and Restore copies them back before a run, so damage done by one fault does not carry
// over into the next.
class PbListSweepTest : public PbListImageTest {
 protected:
  PbListSweepTest() : PbListImageTest(Storage::kMemory) {}
  // The list is closed before its bytes are read, so stored_list_ is what a completed Close leaves
  // behind. Tracks 3 and 4 get ten units each because Divide and Combine work on their contents;
  // Restore places the file for number 5. The BSTR arguments are allocated here, outside the rows'
  // calls, so that a fault during a call falls on the operation and not on preparing its input.
  void SetUp() override {
    PbListImageTest::SetUp();
    MakeList({3, 4, 5});
    ASSERT_EQ(list_->Close(), S_OK);
    stored_list_ = ReadFileBytes(ListPath());
    MakeTrack(3, 10);
    MakeTrack(4, 10);
    stored_track3_ = ReadFileBytes(AudioPath(3));
    stored_track4_ = ReadFileBytes(AudioPath(4));
    list_name_.Reset(SysAllocString(U16(ListPath()).c_str()));
    other_name_.Reset(SysAllocString(U16(dir_.File("OTHER.DAT")).c_str()));
    track_name_.Reset(SysAllocString(U16(AudioPath(4)).c_str()));
    text_.Reset(SysAllocString(u"NAME"));
    list_.Reset();
  }

  // Releases the list before the base class tears down, so no list object is left holding on to
  // files that the base fixture cleans up.
  void TearDown() override {
    list_.Reset();
    PbListImageTest::TearDown();
  }

  // Empties the directory first, so that OTHER.DAT and any files created by the previous run are
  // gone and new numbers are chosen from the same starting point. The group files get 16 filler
  // bytes each, which gives the group rows a file for every entry from 3 to 5.
  void Restore() {
    dir_.Empty();
    WriteFileBytes(ListPath(), stored_list_);
    WriteFileBytes(AudioPath(3), stored_track3_);
    WriteFileBytes(AudioPath(4), stored_track4_);
    PlaceAudioFile(5);
    for (uint32_t n = 3; n <= 5; ++n) WriteFileBytes(GroupPath(n), Bytes(16, 0x47));
  }

  // Starts from -1, so a get_Handle that stores nothing is not mistaken for the 0 that the Close
  // row checks against.
  LONG Handle() {
    LONG handle = -1;
    EXPECT_EQ(list_->get_Handle(&handle), S_OK);
    return handle;
  }

  SweepTable ListTable() {
    SweepTable table;
    table.title = "playback list";
    table.setup = [this] {
      Restore();
      list_ = NewList();
      ASSERT_EQ(list_->Open(list_name_.get(), kReadWrite, 0), S_OK);
    };
    table.still_answers = [this](HRESULT, bool, const Fault& fault) {
      // One close and up to three more tries: a failed Close has to leave the list in a state
      // where Close can be called again.
      HRESULT closed = list_->Close();
      for (int tries = 0; FAILED(closed) && tries < 3; ++tries) closed = list_->Close();
      ASSERT_TRUE(SUCCEEDED(closed)) << Describe(fault);
      list_ = NewList();  // out of memory mode, if the row entered it
      // Opens the original path even after rows that switched to OTHER.DAT, so it is the first
      // list's file that has to have survived.
      ASSERT_EQ(list_->Open(list_name_.get(), kReadWrite, 0), S_OK) << Describe(fault);
      USHORT count = 0;
      ASSERT_EQ(list_->GetTrackCount(&count), S_OK) << Describe(fault);
      // Only an upper bound, because the row may or may not have made its change. The largest
      // table a row leaves has the three stored entries plus two added ones, 5 in all.
      EXPECT_LE(count, 6) << Describe(fault);
    };
    table.teardown = [this] {
      if (list_) list_->Close();
      list_.Reset();
      // Checked after the list has been closed and released, because its shared memory image must
      // not outlive it.
      ASSERT_FALSE(platform::SharedMemory::Exists(ImageNameOf(ListPath())));
    };
    // Flush answers S_OK whatever the platform says, and Close and the edits flush the same way.
    TolerateFlushes(&table);
    return table;
  }

  // An edit followed by the revision stamp, whose own failures are not reported (a caller
  // told of a failure would repeat a change that was made): a write or move fault may leave
  // success only when the change itself is in the file, as `done` checks.
  // `also` names further tolerated faults of the row, `also_why` their reason.
  SweepRow Stamped(const std::string& name, std::function<HRESULT()> call,
                   std::function<bool()> done, std::function<bool(const Fault&)> also = nullptr,
                   const std::string& also_why = "") {
    SweepRow row = Row(name, std::move(call));
    // `also` is asked first and skips the file check. For Divide, a shortened read is accepted
    // whatever the table holds, while a failed write is accepted only if `done` confirms the
    // table.
    row.tolerated = [done, also](const Fault& fault) {
      if (also && also(fault)) return true;
      return (fault.op == Op::kWrite || fault.op == Op::kMove) && done();
    };
    row.tolerated_why =
        "the revision stamp's failures are not reported; the change is made" + also_why;
    return row;
  }
  // The rows are built before any of them runs, so the lambda keeps its own copy of the expected
  // numbers and reads the table only when it is called.
  std::function<bool()> TableIs(std::vector<uint16_t> expected) {
    return [this, expected] { return Table() == expected; };
  }
  // The table after a new entry was appended, whatever number it got.
  std::function<bool()> OneAppended() {
    return [this] {
      // The size is tested before the first three entries are copied, so a shorter table is not
      // read past its end.
      const Entries table = Table();
      return table.size() == 4 && Entries(table.begin(), table.begin() + 3) == Entries{3, 4, 5};
    };
  }
  std::function<bool()> BytesAre(size_t offset, const std::string& hex) {
    // The byte count follows from the text: "54 4C 2D 30" has 11 characters, and 11 / 3 + 1 gives
    // 4 bytes.
    return [this, offset, hex] { return HexAt(ListPath(), offset, hex.size() / 3 + 1) == hex; };
  }

  // Sets only the name and the call; a row that needs a prepare step, a check or tolerated faults
  // assigns them afterwards.
  static SweepRow Row(const std::string& name, std::function<HRESULT()> call) {
    SweepRow row;
    row.name = name;
    row.call = std::move(call);
    return row;
  }

  Bytes stored_list_;
  Bytes stored_track3_;
  Bytes stored_track4_;
  ScopedBstr list_name_;
  ScopedBstr other_name_;
  ScopedBstr track_name_;
  ScopedBstr text_;
  // A member that outlives the call, so the raw data rows set it again at the start of every call.
  LONG raw_count_ = 0;
};

// A BSTR handed out.
HRESULT HandedOut(HRESULT hr, const ScopedBstr& text) {
  // Success with a null string becomes E_UNEXPECTED; a failure passes through unchanged.
  return SUCCEEDED(hr) && text.get() == nullptr ? E_UNEXPECTED : hr;
}

TEST_F(PbListSweepTest, EveryOperationReportsEveryFault) {
  std::vector<SweepRow> rows;
  // Setup puts a new object into list_, so the rows hold the address of list_ and look up the
  // current object when they are called.
  auto* l = &list_;
  {
    SweepRow row = Row("Open (another list, closing the open one)",
                       [this] { return list_->Open(other_name_.get(), kReadWrite, 0); });
    // Restore has emptied the directory, so the second list must be written again here; it gets
    // the same bytes as the first.
    row.prepare = [this] { WriteFileBytes(dir_.File("OTHER.DAT"), stored_list_); };
    row.tolerated = ClosedOnSecondTry;
    row.tolerated_why = kClosedOnSecondTry;
    rows.push_back(row);
  }
  {
    SweepRow row =
        Row("Create", [this] { return list_->Create(other_name_.get(), kReadWrite, 0); });
    // Create also has to close the list that setup opened, so the retried close applies here as it
    // does to Open.
    row.tolerated = ClosedOnSecondTry;
    row.tolerated_why = kClosedOnSecondTry;
    rows.push_back(row);
  }
  {
    SweepRow row = Row("Close", [l] { return (*l)->Close(); });
    // A Close that reports KV_E_CLOSE_FAILED must keep its handle, otherwise the repeated Close in
    // still_answers would have nothing left to close.
    row.check = [this](HRESULT hr, bool, const Fault& fault) {
      if (hr == KV_E_CLOSE_FAILED) {
        EXPECT_NE(Handle(), 0) << Describe(fault);
      }
    };
    rows.push_back(row);
  }
  {
    SweepRow row = Row("Close saving the attribute list", [l] { return (*l)->Close(); });
    // Adds an item before the call so that Close has an attribute list to save and the faults
    // reach that work too.
    row.prepare = [this] {
      ComPtr<IKorvelAttributeList> attributes;
      ASSERT_EQ(list_->GetAttributeList(IidPtr(attributes), attributes.out()), S_OK);
      ComPtr<IKorvelAttribute> item;
      ASSERT_EQ(CoCreateInstance(CLSID_KorvelAttribute, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IKorvelAttribute, item.out()),
                S_OK);
      BYTE value[4] = {1, 2, 3, 4};
      item->put_id(0x53);
      item->PutValue(value, 4);
      ASSERT_EQ(attributes->AddItem(item.get()), S_OK);
    };
    rows.push_back(row);
  }
  rows.push_back(Row("Flush", [l] { return (*l)->Flush(); }));
  rows.push_back(Stamped(
      "CreateAudioFile",
      [l] {
        ComPtr<IKorvelAudioFile> file;
        HRESULT hr = (*l)->CreateAudioFile(IidPtr(file), file.out());
        if (SUCCEEDED(hr) && !file) hr = E_UNEXPECTED;
        if (file) {
          // The file is closed even when the call failed but handed one out. The close result
          // counts only if the call succeeded, so the first error is the one returned.
          const HRESULT closed = file->Close();
          if (SUCCEEDED(hr)) hr = closed;
        }
        return hr;
      },
      OneAppended(),
      // The new file's object lists the directory for its own numbering; a listing that fails
      // counts as one with no track files there (as the audio file's SetDirectory documents).
      [](const Fault& fault) { return fault.op == Op::kFind; },
      "; a failed directory listing counts as no files"));
  {
    SweepRow row = Row("GetProperty (name 1)", [l] {
      // Marker values: a failing GetProperty must leave both outputs untouched, so any other value
      // after a failure is reported as E_UNEXPECTED.
      USHORT type = 0xEEEE;
      USHORT length = 0xEEEE;
      OLECHAR text[512];
      const HRESULT hr = (*l)->GetProperty(0x32, 0, &type, reinterpret_cast<BYTE*>(text), &length);
      if (FAILED(hr) && (type != 0xEEEE || length != 0xEEEE)) return E_UNEXPECTED;
      return hr;
    });
    TolerateShortTransfers(&row);
    rows.push_back(row);
  }
  {
    SweepRow row = Row("PutProperty (maker code)", [l] {
      USHORT maker = 0x0102;
      return (*l)->PutProperty(0x2B, 0, 2, reinterpret_cast<BYTE*>(&maker), 2);
    });
    // The stamp comes first and its failures are not reported; the field is written after it.
    auto written = BytesAre(6, "01 02");
    // A shortened transfer passes without a look at the file. A failed write or move passes only
    // if bytes 6 and 7 hold 01 02, which is 0x0102 with the high byte first.
    row.tolerated = [written](const Fault& fault) {
      return fault.shorten || ((fault.op == Op::kWrite || fault.op == Op::kMove) && written());
    };
    row.tolerated_why =
        "the engine checks the platform's answer, not the count; the revision stamp's failures";
    rows.push_back(row);
  }
  rows.push_back(Row("GetHeader", [l] {
    ScopedRecord<_KVA_PBLISTHEADER> header;
    HRESULT hr = (*l)->GetHeader(&header);
    if (SUCCEEDED(hr) && (!header || header->m_TrackCount != 3)) hr = E_UNEXPECTED;
    return hr;
  }));
  rows.push_back(Stamped(
      "PutHeader",
      [this] {
        _KVA_PBLISTHEADER header;
        list_->InitHeader(&header);
        // Kept at 3 so that the new header still agrees with the three entries in the table.
        header.m_TrackCount = 3;
        header.m_Name1 = text_.get();
        return list_->PutHeader(&header);
      },
      BytesAre(22, "00 03")));
  rows.push_back(Stamped(
      "PutHeaderEx",
      [this] {
        _KVA_PBLISTHEADER header;
        list_->InitHeader(&header);
        header.m_TrackCount = 3;
        header.m_Name1 = text_.get();
        // The second argument ends up as the file's first four bytes, high byte first, which is
        // what the BytesAre check looks for.
        return list_->PutHeaderEx(&header, 0x544C2D30);
      },
      BytesAre(0, "54 4C 2D 30")));
  rows.push_back(Row("GetTrackCount", [l] {
    USHORT count = 0;
    const HRESULT hr = (*l)->GetTrackCount(&count);
    return SUCCEEDED(hr) && count != 3 ? E_UNEXPECTED : hr;
  }));
  rows.push_back(Row("GetTrackFileName", [l] {
    ScopedBstr name;
    const HRESULT hr = (*l)->GetTrackFileName(2, &name);
    return HandedOut(hr, name);
  }));
  rows.push_back(Row("GetTrackFileNumber", [l] {
    USHORT number = 0;
    const HRESULT hr = (*l)->GetTrackFileNumber(2, &number);
    // Positions count from 1, so position 2 of 3, 4, 5 is number 4.
    return SUCCEEDED(hr) && number != 4 ? E_UNEXPECTED : hr;
  }));
  rows.push_back(Row("GetGroupFileName", [l] {
    ScopedBstr name;
    const HRESULT hr = (*l)->GetGroupFileName(2, &name);
    return HandedOut(hr, name);
  }));
  rows.push_back(Row("FindTrack", [this] {
    USHORT track = 0;
    const HRESULT hr = list_->FindTrack(track_name_.get(), &track);
    // S_FALSE is a success code and would otherwise pass, although track 4 is in the list at
    // position 2.
    return hr == S_OK && track != 2 ? E_UNEXPECTED : hr == S_FALSE ? E_UNEXPECTED : hr;
  }));
  rows.push_back(Row("GetAttributeList", [l] {
    ComPtr<IKorvelAttributeList> attributes;
    HRESULT hr = (*l)->GetAttributeList(IidPtr(attributes), attributes.out());
    if (SUCCEEDED(hr) && !attributes) hr = E_UNEXPECTED;
    return hr;
  }));
  rows.push_back(Stamped(
      "Divide", [l] { return (*l)->Divide(1, 5); }, TableIs({3, 4, 5}),
      // As the audio file's own Divide: the block copy reads to the end of the file.
      [](const Fault& fault) { return fault.shorten && fault.op == Op::kRead; },
      "; a short read past the needed blocks ends the copy"));
  {
    SweepRow row = Row("Combine", [l] { return (*l)->Combine(1, 2); });
    // As the audio file's own Combine: the block copy reads to the end of the other file, and
    // the direct handle that only read that file is not checked when it closes.
    row.tolerated = [this](const Fault& fault) {
      // Combining positions 1 and 2 takes number 4 out of the table, so 3, 4, 5 becomes 3, 5.
      // Write and move faults need that result; close faults and short reads are accepted without
      // it.
      return (fault.shorten && fault.op == Op::kRead) || fault.op == Op::kClose ||
             ((fault.op == Op::kWrite || fault.op == Op::kMove) && Table() == Entries{3, 5});
    };
    row.tolerated_why =
        "a short read past the needed blocks ends the copy; the read-only copy handle's close; "
        "the revision stamp's failures";
    rows.push_back(row);
  }
  // The entry at position 1 ends up at position 3, and the two after it move forward: 3, 4, 5
  // becomes 4, 5, 3.
  rows.push_back(Stamped(
      "Move", [l] { return (*l)->Move(1, 3); }, TableIs({4, 5, 3})));
  rows.push_back(Stamped(
      "MoveTracks",
      [l] {
        // The target position 4 is one past the last entry, so numbers 3 and 4 go behind 5 in
        // their given order: 5, 3, 4.
        USHORT tracks[] = {1, 2};
        USHORT inserted = 0;
        return (*l)->MoveTracks(2, tracks, 4, &inserted);
      },
      TableIs({5, 3, 4})));
  rows.push_back(Stamped(
      "DeleteTrack", [l] { return (*l)->DeleteTrack(3); }, TableIs({3, 4})));
  rows.push_back(Stamped(
      "DeleteTrackList",
      [l] {
        // These are positions, not file numbers: removing positions 3 and 1 from 3, 4, 5 leaves
        // only number 4.
        USHORT tracks[] = {3, 1};
        return (*l)->DeleteTrackList(2, tracks);
      },
      TableIs({4})));
  rows.push_back(Row("OpenAudioFile", [l] {
    ComPtr<IKorvelAudioFile> file;
    HRESULT hr = (*l)->OpenAudioFile(1, GENERIC_READ, 0, IidPtr(file), file.out());
    if (SUCCEEDED(hr) && !file) hr = E_UNEXPECTED;
    if (file) {
      const HRESULT closed = file->Close();
      if (SUCCEEDED(hr)) hr = closed;
    }
    return hr;
  }));
  {
    SweepRow row = Row("GetRawData", [this] {
      BYTE bytes[16];
      raw_count_ = 0;
      return list_->GetRawData(846, 16, &raw_count_, bytes);
    });
    row.tolerated = [](const Fault& fault) { return fault.shorten || fault.op == Op::kMove; };
    row.tolerated_why =
        "a short raw transfer is reported through the count; restoring the position is not "
        "checked";
    rows.push_back(row);
  }
  {
    SweepRow row = Row("PutRawData", [this] {
      // Bytes 848 and 849 are the first table entry, high byte first, so 00 09 turns 3, 4, 5 into
      // 9, 4, 5.
      BYTE bytes[2] = {0, 9};
      raw_count_ = 2;
      return list_->PutRawData(848, 2, &raw_count_, bytes);
    });
    // Short transfers and failed moves are accepted as they are, but a failed write only if the
    // new entry is in the table.
    row.tolerated = [this](const Fault& fault) {
      return fault.shorten || fault.op == Op::kMove ||
             (fault.op == Op::kWrite && Table() == Entries{9, 4, 5});
    };
    row.tolerated_why =
        "a short raw transfer is reported through the count; restoring the position is not "
        "checked";
    rows.push_back(row);
  }
  rows.push_back(Stamped(
      "AddTrack", [l] { return (*l)->AddTrack(9); }, TableIs({3, 4, 5, 9})));
  // The new number takes position 2 and pushes the old entries back: 3, 9, 4, 5.
  rows.push_back(Stamped(
      "InsertTrack", [l] { return (*l)->InsertTrack(2, 9); }, TableIs({3, 9, 4, 5})));
  rows.push_back(Stamped(
      "RemoveTrack", [l] { return (*l)->RemoveTrack(2); }, TableIs({3, 5})));
  rows.push_back(Stamped(
      "AddTrackList",
      [l] {
        // Given in descending order on purpose of the check: 9 must come before 6, since the table
        // keeps the caller's order and is not sorted.
        USHORT numbers[] = {9, 6};
        return (*l)->AddTrackList(2, numbers);
      },
      TableIs({3, 4, 5, 9, 6})));
  rows.push_back(Stamped(
      "InsertTrackList",
      [l] {
        // The first 2 is the position and the second the count; the numbers go in as a block and
        // keep their order.
        USHORT numbers[] = {9, 6};
        return (*l)->InsertTrackList(2, 2, numbers);
      },
      TableIs({3, 9, 6, 4, 5})));
  rows.push_back(Stamped(
      "RemoveTrackList",
      [l] {
        USHORT tracks[] = {3, 1};
        return (*l)->RemoveTrackList(2, tracks);
      },
      TableIs({4})));
  rows.push_back(Row("GetName1", [l] {
    ScopedBstr name;
    const HRESULT hr = (*l)->GetName1(&name);
    return HandedOut(hr, name);
  }));
  rows.push_back(Row("GetName2", [l] {
    ScopedBstr name;
    const HRESULT hr = (*l)->GetName2(&name);
    return HandedOut(hr, name);
  }));
  rows.push_back(Stamped(
      "PutName1",
      [this] {
        BSTR name = text_.get();
        return list_->PutName1(&name);
      },
      BytesAre(32, "4E 41 4D 45")));
  // Unlike PutName1, this row makes no allowance of its own for a failed write or move.
  rows.push_back(Row("PutName2", [this] {
    BSTR name = text_.get();
    return list_->PutName2(&name);
  }));
  rows.push_back(Row("GetEndFileNumber", [l] {
    USHORT number = 0;
    const HRESULT hr = (*l)->GetEndFileNumber(0x114, &number);
    // 0x114 selects the last entry, which is number 5 here.
    return SUCCEEDED(hr) && number != 5 ? E_UNEXPECTED : hr;
  }));
  rows.push_back(Stamped(
      "PutEndFileNumber",
      [l] {
        // 0x113 selects the first entry, so 3, 4, 5 becomes 7, 4, 5.
        USHORT number = 7;
        return (*l)->PutEndFileNumber(0x113, &number);
      },
      TableIs({7, 4, 5})));
  rows.push_back(Stamped(
      "CreateGroupFile",
      [l] {
        ComPtr<IKorvelAudioPbList3> group;
        HRESULT hr = (*l)->CreateGroupFile(IidPtr(group), group.out());
        if (SUCCEEDED(hr) && !group) hr = E_UNEXPECTED;
        if (group) {
          // As in CreateAudioFile, the group is closed whenever there is one, and its close result
          // is used only if creating it succeeded.
          const HRESULT closed = group->Close();
          if (SUCCEEDED(hr)) hr = closed;
        }
        return hr;
      },
      OneAppended(),
      // The new file's object lists the directory for its own numbering; a listing that fails
      // counts as one with no track files there (as the audio file's SetDirectory documents).
      [](const Fault& fault) { return fault.op == Op::kFind; },
      "; a failed directory listing counts as no files"));
  rows.push_back(Stamped(
      "DeleteGroup", [l] { return (*l)->DeleteGroup(2); }, TableIs({3, 5})));
  rows.push_back(Stamped(
      "DeleteGroupList",
      [l] {
        USHORT tracks[] = {3, 1};
        return (*l)->DeleteGroupList(2, tracks);
      },
      TableIs({4})));
  rows.push_back(Row("LoadToMemory", [this] { return list_->LoadToMemory(list_name_.get(), 0); }));
  {
    SweepRow row = Row("CreateInMemory and SaveToFile", [this] {
      // Each step runs only if the one before it succeeded, so the row returns the first failure.
      HRESULT hr = list_->CreateInMemory(other_name_.get(), kPageReadWrite);
      if (SUCCEEDED(hr)) hr = list_->AddTrack(9);
      if (SUCCEEDED(hr)) hr = list_->SaveToFile();
      return hr;
    });
    row.tolerated = ClosedOnSecondTry;
    row.tolerated_why = kClosedOnSecondTry;
    rows.push_back(row);
  }
  rows.push_back(Stamped(
      "CreateGroupInMemory",
      [l] {
        ComPtr<IKorvelAudioPbList3> group;
        HRESULT hr = (*l)->CreateGroupInMemory(IidPtr(group), group.out());
        if (SUCCEEDED(hr) && !group) hr = E_UNEXPECTED;
        // The 7 goes into the group's own table; the outer list gains just the one entry that
        // OneAppended expects.
        if (SUCCEEDED(hr)) hr = group->AddTrack(7);
        return hr;
      },
      OneAppended(),
      // The new file's object lists the directory for its own numbering; a listing that fails
      // counts as one with no track files there (as the audio file's SetDirectory documents).
      [](const Fault& fault) { return fault.op == Op::kFind; },
      "; a failed directory listing counts as no files"));
  rows.push_back(Row("GetGroupNumber and PutGroupNumber", [l] {
    USHORT number = 0;
    HRESULT hr = (*l)->GetGroupNumber(&number);
    if (SUCCEEDED(hr)) hr = (*l)->PutGroupNumber(6);
    return hr;
  }));
  SweepRows(ListTable(), rows);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
