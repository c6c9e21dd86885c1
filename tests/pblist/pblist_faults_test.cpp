// Failure rows of the list through the platform's fault seam: each named failure with its code
// and what it leaves, then every platform call of each editing operation failed in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "pblist/pblist_fixture.h"
#include "support/fault_sweep.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Fault;
using platform::faults::Op;
using Entries = std::vector<uint16_t>;
// The tests arm a fault on the nth platform call of one kind, run a list operation, and then
// compare its result code, the table and the revision with what should be left. The call count
// starts when the fault is armed, so a list is prepared before the inner scope opens and inspected
// after it closes; otherwise the preparation or the inspection would meet the fault. The table
// tests pin single failures to exact codes, and the sweep at the end trades that precision for
// coverage by accepting any result that leaves a usable list.
class PbListFaultsTest : public PbListTest {
 protected:
  PbListFaultsTest() : PbListTest(Storage::kMemory) {}
};

// A shortened call transfers only part of the bytes asked for. The list has to treat that as a
// failed read or write, not as a success.
Fault Short(Op op, uint64_t nth) { return ShortenNth(op, nth); }

// One fault, the edit that meets it, and what must be left. The result code and the table are
// checked apart from each other, since an edit may report success without its stamp or report
// failure with part of its work done.
struct FaultRow {
  const char* what;
  Fault fault;
  std::function<HRESULT(IKorvelAudioPbList*)> edit;
  HRESULT hr;
  Entries after;  // from 3, 4, 5
  uint32_t stamps;
};

// The nth numbers follow the order in which an operation makes its calls. AddTrack writes the
// entry, then the count, then the stamp, and a failure at the count leaves the new entry
// uncounted, so the table still reads 3, 4, 5. Failures after the count are not reported, because
// the entry already belongs to the list. Adding, dropping or reordering a read, write, move or
// allocation in an operation shifts these numbers.
const FaultRow kRows[] = {
    {"AddTrack: the count cannot be read",
     FailNth(Op::kRead, 1),
     [](auto* l) { return l->AddTrack(6); },
     KV_E_READ,
     {3, 4, 5},
     0},
    {"AddTrack: the count's position cannot be set",
     FailNth(Op::kMove, 1),
     [](auto* l) { return l->AddTrack(6); },
     KV_E_SEEK,
     {3, 4, 5},
     0},
    {"AddTrack: the entry cannot be written",
     FailNth(Op::kWrite, 1),
     [](auto* l) { return l->AddTrack(6); },
     KV_E_WRITE,
     {3, 4, 5},
     0},
    {"AddTrack: the new count is written short",
     Short(Op::kWrite, 2),
     [](auto* l) { return l->AddTrack(6); },
     KV_E_WRITE,
     {3, 4, 5},
     0},
    {"AddTrack: the stamp fails, unreported",
     FailNth(Op::kWrite, 3),
     [](auto* l) { return l->AddTrack(6); },
     S_OK,
     {3, 4, 5, 6},
     0},
    {"AddTrack: the flush fails, unreported",
     FailNth(Op::kFlush, 1),
     [](auto* l) { return l->AddTrack(6); },
     S_OK,
     {3, 4, 5, 6},
     1},
    {"InsertTrack: no shift buffer",
     FailNth(Op::kAlloc, 1),
     [](auto* l) { return l->InsertTrack(1, 7); },
     E_OUTOFMEMORY,
     {3, 4, 5},
     0},
    {"InsertTrack: the entries are read short",
     Short(Op::kRead, 2),
     [](auto* l) { return l->InsertTrack(1, 7); },
     KV_E_READ,
     {3, 4, 5},
     0},
    {"RemoveTrack: the shifted entries cannot be written",
     FailNth(Op::kWrite, 1),
     [](auto* l) { return l->RemoveTrack(1); },
     KV_E_WRITE,
     {3, 4, 5},
     0},
    {"DeleteTrackList: the table cannot be read",
     FailNth(Op::kRead, 2),
     [](auto* l) {
       // The read that fails comes before any entry is removed, so the table and the revision both
       // stand.
       USHORT tracks[] = {1};
       return l->DeleteTrackList(1, tracks);
     },
     KV_E_READ,
     {3, 4, 5},
     0},
    {"MoveTracks: no array",
     FailNth(Op::kAlloc, 1),
     [](auto* l) {
       // The allocation comes before the first change to the file, so running out of memory here
       // costs nothing.
       USHORT src[] = {1};
       USHORT inserted = 0;
       return l->MoveTracks(1, src, 3, &inserted);
     },
     E_OUTOFMEMORY,
     {3, 4, 5},
     0},
    // The insertion and its stamp are done when a write of the removal fails: the entry is
    // named twice, never lost.
    {"Move: the removal cannot be written",
     FailNth(Op::kWrite, 5),
     [](auto* l) { return l->Move(1, 3); },
     KV_E_WRITE,
     {3, 4, 5, 3},
     1},
};

// The last row shows the order inside a move. Move(1, 3) on 3, 4, 5 first inserts the entry behind
// position 3, giving 3, 4, 5, 3, and only then removes position 1; the failure strikes between the
// two.
TEST_F(PbListFaultsTest, EachFailureAnswersItsCodeAndLeavesWhatWasWritten) {
  for (const FaultRow& row : kRows) {
    SCOPED_TRACE(row.what);
    MakeList({3, 4, 5});
    const uint32_t revision = Revision();
    {
      ScopedFault armed(row.fault);
      EXPECT_EQ(row.edit(list_.get()), row.hr);
      // Proves that the operation reached the call to be failed. The row with the failing flush
      // expects the same code, table and stamp as an undisturbed AddTrack, so without this check
      // it would pass even if no flush took place.
      EXPECT_GT(armed.fired(), 0u);
    }
    EXPECT_EQ(Table(), row.after);
    EXPECT_EQ(Revision() - revision, row.stamps);
    ASSERT_EQ(list_->Close(), S_OK);
  }
}

// Offset 848 is the first entry of the table, so a write that got through would change the 3
// checked at the end. The two directions answer a failed move differently: E_FAIL when writing,
// KV_E_SEEK when reading.
TEST_F(PbListFaultsTest, RawDataFailures) {
  MakeList({3});
  BYTE data[4] = {1, 2, 3, 4};
  LONG actual = 4;
  {
    // The first move only asks for the position; the second goes to the address.
    ScopedFault armed(FailNth(Op::kMove, 2));
    EXPECT_EQ(list_->PutRawData(848, 4, &actual, data), E_FAIL);
  }
  {
    ScopedFault armed(FailNth(Op::kMove, 2));
    EXPECT_EQ(list_->GetRawData(848, 4, &actual, data), KV_E_SEEK);
  }
  {
    ScopedFault armed(FailNth(Op::kRead, 1));
    // A value no transfer of four bytes could give, so that the zero afterwards is known to come
    // from the failed call.
    actual = 99;
    EXPECT_EQ(list_->GetRawData(848, 4, &actual, data), KV_E_READ);
    EXPECT_EQ(actual, 0);
  }
  {
    ScopedFault armed(FailNth(Op::kWrite, 1));
    actual = 4;
    EXPECT_EQ(list_->PutRawData(848, 4, &actual, data), KV_E_WRITE);
  }
  EXPECT_EQ(Table(), (Entries{3}));
  EXPECT_EQ(Revision(), 1u);
}

TEST_F(PbListFaultsTest, HeaderFailures) {
  ASSERT_EQ(CreateList(), S_OK);
  _KVA_PBLISTHEADER header;
  list_->InitHeader(&header);
  ScopedBstr name(u"NAME");
  header.m_CharCode1 = 1;
  header.m_Name1 = name.get();
  ASSERT_EQ(list_->PutHeader(&header), S_OK);
  const Bytes stored = ReadFileBytes(ListPath());

  // Points at a live record so that the null check shows GetHeader clearing the pointer when it
  // cannot allocate.
  _KVA_PBLISTHEADER* got = &header;
  {
    ScopedFault armed(FailNth(Op::kAlloc, 1));
    EXPECT_EQ(list_->GetHeader(&got), E_OUTOFMEMORY);
  }
  EXPECT_EQ(got, nullptr);
  ScopedRecord<_KVA_PBLISTHEADER> zeroed;
  {
    ScopedFault armed(Short(Op::kRead, 1));
    EXPECT_EQ(list_->GetHeader(&zeroed), KV_E_READ);
  }
  ASSERT_NE(zeroed.get(), nullptr);  // zeroed, and the caller's to free
  EXPECT_EQ(zeroed->m_Name1, nullptr);
  EXPECT_EQ(zeroed->m_Revision, 0u);

  // A stored name that cannot be read in full: nothing is written.
  header.m_Name1 = nullptr;
  {
    // Without a name in the record PutHeader reads the stored one, and that is the second read.
    // Its failure is reported as KV_E_WRITE although no write was tried.
    ScopedFault armed(Short(Op::kRead, 2));
    EXPECT_EQ(list_->PutHeader(&header), KV_E_WRITE);
  }
  {
    ScopedFault armed(FailNth(Op::kMove, 1));
    EXPECT_EQ(list_->PutHeader(&header), KV_E_SEEK);
  }
  // Both failures come before the first write, so the file must match byte for byte.
  EXPECT_EQ(ReadFileBytes(ListPath()), stored);
  {
    // The new header is written, the trailer is not.
    ScopedFault armed(FailNth(Op::kWrite, 2));
    EXPECT_EQ(list_->PutHeader(&header), KV_E_WRITE);
  }
  // The zeros at 16 and 8 belong to the new header, while the trailer still carries revision 1
  // from the first PutHeader. A failure between the two writes thus leaves header and trailer with
  // different revisions.
  EXPECT_EQ(HexAt(ListPath(), 16, 2), "00 00");
  EXPECT_EQ(HexAt(ListPath(), 8, 4), "00 00 00 00");
  EXPECT_EQ(HexAt(ListPath(), 16376, 4), "00 00 00 01");
}

TEST_F(PbListFaultsTest, CreateAndCloseFailures) {
  {
    ScopedFault armed(Short(Op::kWrite, 1));
    // A failed creation does not close the file it opened. The caller still has to call Close, as
    // the handle read below shows.
    EXPECT_EQ(CreateList(), KV_E_WRITE);
  }
  LONG handle = 0;
  list_->get_Handle(&handle);
  EXPECT_NE(handle, 0);  // the file stays open
  {
    ScopedFault armed(FailNth(Op::kClose, 1));
    // A failed Close keeps the handle, so the call can be repeated. The second try closes the
    // file, and a third finds nothing open and answers S_FALSE.
    EXPECT_EQ(list_->Close(), KV_E_CLOSE_FAILED);
  }
  LONG still = 0;
  list_->get_Handle(&still);
  EXPECT_EQ(still, handle);
  EXPECT_EQ(list_->Close(), S_OK);
  EXPECT_EQ(list_->Close(), S_FALSE);

  ASSERT_EQ(CreateList(), S_OK);
  void* attributes = &handle;
  {
    ScopedFault armed(FailNth(Op::kAlloc, 1));
    EXPECT_EQ(list_->GetAttributeList(&IID_IKorvelAttributeList, &attributes), E_OUTOFMEMORY);
  }
  EXPECT_EQ(attributes, nullptr);
}

// Every platform call of each operation failed in turn (once, from then on, or short): the
// operation answers, the object answers its next call, what the table holds is made of the
// entries that were there and the one added, and nothing leaks.
TEST_F(PbListFaultsTest, EveryPlatformCallOfEachOperationMayFail) {
  struct Scenario {
    const char* what;
    std::function<HRESULT(IKorvelAudioPbList3*)> action;
  };
  const Scenario scenarios[] = {
      {"AddTrack", [](auto* l) { return l->AddTrack(9); }},
      {"InsertTrack", [](auto* l) { return l->InsertTrack(2, 9); }},
      {"RemoveTrack", [](auto* l) { return l->RemoveTrack(2); }},
      {"DeleteTrack", [](auto* l) { return l->DeleteTrack(2); }},
      {"DeleteTrackList",
       [](auto* l) {
         // Positions 3 and 1 name the audio files 5 and 3, so the faults can also strike between
         // the steps for two different files.
         USHORT tracks[] = {3, 1};
         return l->DeleteTrackList(2, tracks);
       }},
      {"Move", [](auto* l) { return l->Move(1, 3); }},
      {"MoveTracks",
       [](auto* l) {
         USHORT src[] = {1, 2};
         USHORT inserted = 0;
         return l->MoveTracks(2, src, 4, &inserted);
       }},
      {"CreateAudioFile",
       [](auto* l) {
         // The audio file is released when the lambda returns, before the check closes and reopens
         // the list.
         ComPtr<IKorvelAudioFile> file;
         return l->CreateAudioFile(IidPtr(file), file.out());
       }},
      {"OpenAudioFile",
       [](auto* l) {
         ComPtr<IKorvelAudioFile> file;
         // Position 1 is number 3, the one file that the setup makes with MakeTrack; 4 and 5 are
         // merely placed.
         return l->OpenAudioFile(1, GENERIC_READ, 0, IidPtr(file), file.out());
       }},
      {"PutHeader",
       [](auto* l) {
         _KVA_PBLISTHEADER header;
         l->InitHeader(&header);
         ScopedBstr name(u"N");
         header.m_Name1 = name.get();
         return l->PutHeader(&header);
       }},
      {"GetHeader",
       [](auto* l) {
         // GetHeader may hand out a record even when it fails, so the owner has to free it on both
         // paths.
         ScopedRecord<_KVA_PBLISTHEADER> header;
         return l->GetHeader(&header);
       }},
      {"Close with attributes",
       [](auto* l) {
         ComPtr<IKorvelAttributeList> list;
         HRESULT hr = l->GetAttributeList(IidPtr(list), list.out());
         if (FAILED(hr)) return hr;
         ComPtr<IKorvelAttribute> item;
         hr = CoCreateInstance(CLSID_KorvelAttribute, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IKorvelAttribute, item.out());
         if (SUCCEEDED(hr)) hr = list->AddItem(item.get());
         // Gives up the test's own reference to the attribute list before the list file is closed.
         // Close is called even if making or adding the item failed, and the earlier failure is
         // the one returned.
         list.Reset();
         const HRESULT closed = l->Close();
         return FAILED(hr) ? hr : closed;
       }},
  };
  // 0: a removal whose new count could not be written leaves its vacated last entry counted.
  const std::set<uint16_t> known = {0, 3, 4, 5, 6, 9};
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    SweepScenario sweep;
    sweep.setup = [&] {
      // The teardown releases the object, so every setup starts with a new one and no state of a
      // failed run reaches the next.
      list_ = NewList();
      MakeList({3, 4, 5});
      MakeTrack(3, 2);
      PlaceAudioFile(4);
      PlaceAudioFile(5);
    };
    sweep.action = [&] { return s.action(list_.get()); };
    sweep.check = [&](HRESULT hr, bool fired, const Fault& fault) {
      // If the fault was not reached, the operation ran undisturbed and has to succeed.
      if (!fired) {
        EXPECT_EQ(hr, S_OK) << Describe(fault);
      }
      EXPECT_NE(hr, E_NOTIMPL);
      HRESULT closed = list_->Close();
      // The fault may hit this Close as well. The file is then still open, and one more call has
      // to close it. S_FALSE also passes, which the scenario that closes the list itself needs.
      if (closed == KV_E_CLOSE_FAILED) closed = list_->Close();
      ASSERT_TRUE(SUCCEEDED(closed)) << Describe(fault);
      // Opening the list again makes the checks below read what reached the file, not what the
      // object remembers.
      ASSERT_EQ(OpenList(), S_OK);
      USHORT count = 0;
      ASSERT_EQ(list_->GetTrackCount(&count), S_OK);
      // Three entries and at most one more. For MoveTracks with two positions this also means that
      // the second entry is not inserted before the first one's old place is removed.
      EXPECT_LE(count, 4);
      for (uint16_t n : Table()) {
        // 9 is the number the scenarios add or insert, and 6 is the one CreateAudioFile takes.
        // Anything else would be a torn or misplaced entry.
        EXPECT_EQ(known.count(n), 1u) << n << " after " << Describe(fault);
      }
    };
    sweep.teardown = [&] {
      list_->Close();
      list_.Reset();
      // Number 6 is included because CreateAudioFile may have left it, and the next run must find
      // the same files as this one did. The results are ignored, since several of these files may
      // already be gone.
      for (uint32_t n = 3; n <= 6; ++n) platform::DeleteFile(AudioPath(n).c_str());
    };
    const SweepStats stats = SweepFaults(sweep, AllFaultKinds(), 200);
    // A scenario in which no fault struck would have tested nothing.
    EXPECT_GT(stats.faults_fired, 0u);
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
