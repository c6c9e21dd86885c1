// Editing the track table: every operation on small lists, with the table, the audio files
// and the revision growth it leaves; positions outside the table; raw access.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "pblist/pblist_fixture.h"

namespace korvel {
namespace testing {
namespace {

using Entries = std::vector<uint16_t>;
class PbListEditingTest : public PbListTest {
 protected:
  PbListEditingTest() : PbListTest(Storage::kMemory) {}
};

// One row of the edit table. The list and its audio files are set up from `before`, `edit` runs
// once, and the other fields state what must be left.
struct EditCase {
  const char* what;
  Entries before;
  std::function<HRESULT(IKorvelAudioPbList*)> edit;
  HRESULT hr;
  Entries after;
  uint32_t stamps;          // revision growth
  std::set<uint32_t> gone;  // audio files of `before` that the edit deletes
};

// Global because an edit returns nothing but its HRESULT.
USHORT g_inserted = 0;  // *pTrackInserted of the last MoveTracks case

HRESULT MoveTracksOf(IKorvelAudioPbList* list, std::vector<USHORT> src, USHORT dest) {
  // 0xEEEE is no position in the table, so an output that was not written cannot pass for an
  // earlier call's result.
  g_inserted = 0xEEEE;
  return list->MoveTracks(static_cast<LONG>(src.size()), src.data(), dest, &g_inserted);
}

HRESULT DeleteTracksOf(IKorvelAudioPbList* list, std::vector<USHORT> tracks) {
  return list->DeleteTrackList(static_cast<LONG>(tracks.size()), tracks.data());
}

// Positions count from 1. The stamps follow a pattern: one for adding, inserting or removing an
// entry, two for DeleteTrack, one for a whole DeleteTrackList, three for a Move that moves
// something. MoveTracks takes two for each moved entry and one more, so two entries give 5 and
// none gives 1. A refused edit leaves no stamp.
const EditCase kEditCases[] = {
    {"AddTrack appends", {3, 4}, [](auto* l) { return l->AddTrack(5); }, S_OK, {3, 4, 5}, 1, {}},
    {"InsertTrack first",
     {3, 4},
     [](auto* l) { return l->InsertTrack(1, 7); },
     S_OK,
     {7, 3, 4},
     1,
     {}},
    {"InsertTrack behind the last",
     {3, 4},
     [](auto* l) { return l->InsertTrack(3, 7); },
     S_OK,
     {3, 4, 7},
     1,
     {}},
    {"InsertTrack into an empty list",
     {},
     [](auto* l) { return l->InsertTrack(1, 7); },
     S_OK,
     {7},
     1,
     {}},
    {"InsertTrack at 0",
     {3, 4},
     [](auto* l) { return l->InsertTrack(0, 7); },
     E_INVALIDARG,
     {3, 4},
     0,
     {}},
    {"InsertTrack beyond count + 1",
     {3, 4},
     [](auto* l) { return l->InsertTrack(4, 7); },
     E_INVALIDARG,
     {3, 4},
     0,
     {}},
    {"RemoveTrack in the middle",
     {3, 4, 5},
     [](auto* l) { return l->RemoveTrack(2); },
     S_OK,
     {3, 5},
     1,
     {}},
    {"RemoveTrack beyond the count",
     {3, 4, 5},
     [](auto* l) { return l->RemoveTrack(4); },
     E_INVALIDARG,
     {3, 4, 5},
     0,
     {}},
    {"RemoveTrack at 0",
     {3, 4, 5},
     [](auto* l) { return l->RemoveTrack(0); },
     E_INVALIDARG,
     {3, 4, 5},
     0,
     {}},
    {"RemoveTrack of an empty list",
     {},
     [](auto* l) { return l->RemoveTrack(1); },
     E_INVALIDARG,
     {},
     0,
     {}},
    {"DeleteTrack", {3, 4, 5}, [](auto* l) { return l->DeleteTrack(2); }, S_OK, {3, 5}, 2, {4}},
    {"DeleteTrack at 0",
     {3, 4, 5},
     [](auto* l) { return l->DeleteTrack(0); },
     E_INVALIDARG,
     {3, 4, 5},
     0,
     {}},
    {"DeleteTrack beyond the count",
     {3, 4, 5},
     [](auto* l) { return l->DeleteTrack(4); },
     E_INVALIDARG,
     {3, 4, 5},
     0,
     {}},
    {"DeleteTrackList 1 and 3",
     {3, 4, 5},
     [](auto* l) {
       // Both positions refer to the table before the call: removing entry 1 does not shift what 3
       // means, so files 3 and 5 go.
       return DeleteTracksOf(l, {1, 3});
     },
     S_OK,
     {4},
     1,
     {3, 5}},
    {"DeleteTrackList in any order, repeated",
     {3, 4, 5},
     [](auto* l) {
       // Position 3 is named twice but counts once; entry 4 stays and there is still one stamp.
       return DeleteTracksOf(l, {3, 1, 3});
     },
     S_OK,
     {4},
     1,
     {3, 5}},
    {"DeleteTrackList of nothing recounts",
     {3, 4, 5},
     [](auto* l) { return l->DeleteTrackList(0, nullptr); },
     S_OK,
     {3, 4, 5},
     1,
     {}},
    {"DeleteTrackList at 0",
     {3, 4, 5},
     [](auto* l) {
       // The valid position comes first, yet its file survives: the positions are checked before
       // anything is deleted.
       return DeleteTracksOf(l, {1, 0});
     },
     E_INVALIDARG,
     {3, 4, 5},
     0,
     {}},
    {"DeleteTrackList beyond the count",
     {3, 4, 5},
     [](auto* l) {
       return DeleteTracksOf(l, {1, 4});
     },
     E_INVALIDARG,
     {3, 4, 5},
     0,
     {}},
    {"DeleteTrackList beyond the table",
     {3, 4, 5},
     [](auto* l) { return DeleteTracksOf(l, {401}); },
     E_INVALIDARG,
     {3, 4, 5},
     0,
     {}},
    {"Move first to third",
     {3, 4, 5},
     [](auto* l) { return l->Move(1, 3); },
     S_OK,
     {4, 5, 3},
     3,
     {}},
    {"Move third to first",
     {3, 4, 5},
     [](auto* l) { return l->Move(3, 1); },
     S_OK,
     {5, 3, 4},
     3,
     {}},
    {"Move first behind the last",
     {3, 4, 5},
     [](auto* l) { return l->Move(1, 4); },
     S_OK,
     {4, 5, 3},
     3,
     {}},
    {"Move in an empty list", {}, [](auto* l) { return l->Move(1, 2); }, S_OK, {}, 0, {}},
    {"Move from beyond the count",
     {3, 4, 5},
     [](auto* l) { return l->Move(4, 1); },
     E_INVALIDARG,
     {3, 4, 5},
     0,
     {}},
    {"Move to beyond count + 1",
     {3, 4, 5},
     [](auto* l) { return l->Move(1, 5); },
     E_INVALIDARG,
     {3, 4, 5},
     0,
     {}},
    {"Move to 0", {3, 4, 5}, [](auto* l) { return l->Move(2, 0); }, E_INVALIDARG, {3, 4, 5}, 0, {}},
    {"MoveTracks 1, 2 to the end",
     {3, 4, 5, 6},
     [](auto* l) {
       // Position 5 is count + 1, the place behind the last entry. Moved entries keep their order.
       return MoveTracksOf(l, {1, 2}, 5);
     },
     S_OK,
     {5, 6, 3, 4},
     5,
     {}},
    {"MoveTracks 4 to the front",
     {3, 4, 5, 6},
     [](auto* l) { return MoveTracksOf(l, {4}, 1); },
     S_OK,
     {6, 3, 4, 5},
     3,
     {}},
    {"MoveTracks of nothing",
     {3, 4},
     [](auto* l) { return MoveTracksOf(l, {}, 2); },
     S_OK,
     {3, 4},
     1,
     {}},
    {"MoveTracks unsorted",
     {3, 4, 5, 6},
     [](auto* l) {
       // MoveTracks wants rising positions, unlike DeleteTrackList, which takes them in any order.
       return MoveTracksOf(l, {2, 1}, 4);
     },
     E_INVALIDARG,
     {3, 4, 5, 6},
     0,
     {}},
    {"MoveTracks repeated",
     {3, 4, 5, 6},
     [](auto* l) {
       return MoveTracksOf(l, {2, 2}, 4);
     },
     E_INVALIDARG,
     {3, 4, 5, 6},
     0,
     {}},
    {"MoveTracks from beyond the count",
     {3, 4},
     [](auto* l) {
       // Position 1 is good and 3 is beyond the count of 2; the call is refused as a whole, with
       // no entry moved.
       return MoveTracksOf(l, {1, 3}, 1);
     },
     E_INVALIDARG,
     {3, 4},
     0,
     {}},
    {"MoveTracks to beyond count + 1",
     {3, 4},
     [](auto* l) { return MoveTracksOf(l, {1}, 4); },
     E_INVALIDARG,
     {3, 4},
     0,
     {}},
    {"MoveTracks of a negative count",
     {3, 4},
     [](auto* l) {
       // Called directly because MoveTracksOf takes its count from a vector and cannot pass a
       // negative one. Both pointers are good, so the count alone causes the refusal.
       USHORT src = 1;
       USHORT inserted = 0;
       return l->MoveTracks(-1, &src, 1, &inserted);
     },
     E_OUTOFMEMORY,
     {3, 4},
     0,
     {}},
    {"Combine a track with itself",
     {3, 4},
     [](auto* l) { return l->Combine(1, 1); },
     E_INVALIDARG,
     {3, 4},
     0,
     {}},
    {"Combine beyond the count",
     {3, 4},
     [](auto* l) { return l->Combine(1, 3); },
     E_INVALIDARG,
     {3, 4},
     0,
     {}},
    {"Divide beyond the count",
     {3, 4},
     [](auto* l) { return l->Divide(3, 10); },
     E_INVALIDARG,
     {3, 4},
     0,
     {}},
};

// The cases share one list path and one set of audio file names, so each one must clean up before
// the next begins.
TEST_F(PbListEditingTest, EveryEditLeavesItsTableFilesAndStamps) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.what);
    MakeList(c.before);
    for (uint16_t n : c.before) PlaceAudioFile(n);
    // Taken after the setup, because building the list stamps it too; the difference below is the
    // edit's own growth.
    const uint32_t revision = Revision();
    EXPECT_EQ(c.edit(list_.get()), c.hr);
    EXPECT_EQ(Table(), c.after);
    EXPECT_EQ(Revision() - revision, c.stamps);
    // Entries above the count are zero.
    const Bytes bytes = ReadFileBytes(ListPath());
    // Entry n lies at 846 + 2n, which puts entry 1 at 848 and entry 400 at 1646. A removal that
    // left the old last entry behind the count would show here.
    for (size_t n = c.after.size() + 1; n <= 400; ++n) {
      ASSERT_EQ(Be16At(bytes, 846 + 2 * n), 0u) << "entry " << n;
    }
    for (uint16_t n : c.before) EXPECT_EQ(AudioFileExists(n), c.gone.count(n) == 0) << n;
    ASSERT_EQ(list_->Close(), S_OK);
    // Removes the files the edit left, so that none is taken for a file of a later case. The
    // result is ignored, since some are already gone.
    for (uint16_t n : c.before) platform::DeleteFile(AudioPath(n).c_str());
  }
}

// The reported position is the destination less the number of moved entries that stood before it.
TEST_F(PbListEditingTest, MoveTracksReportsWhereTheFirstMovedEntryLands) {
  MakeList({3, 4, 5, 6});
  // Both sources stand before 5, so the first one lands at 5 - 2 = 3.
  ASSERT_EQ(MoveTracksOf(list_.get(), {1, 2}, 5), S_OK);
  EXPECT_EQ(g_inserted, 3);
  ASSERT_EQ(MoveTracksOf(list_.get(), {4}, 1), S_OK);  // 5, 6, 3, 4 → 4, 5, 6, 3
  EXPECT_EQ(g_inserted, 1);
  EXPECT_EQ(Table(), (std::vector<uint16_t>{4, 5, 6, 3}));
  // Only position 1 stands before the destination 3, which gives 3 - 1 = 2. Taking out 4 and 6
  // leaves 5, 3, and the pair goes in between.
  ASSERT_EQ(MoveTracksOf(list_.get(), {1, 3}, 3), S_OK);  // 4 and 6 in front of 6's old place
  EXPECT_EQ(g_inserted, 2);
  EXPECT_EQ(Table(), (std::vector<uint16_t>{5, 4, 6, 3}));
  USHORT src = 1;
  EXPECT_EQ(list_->MoveTracks(1, &src, 1, nullptr), E_POINTER);
  EXPECT_EQ(list_->MoveTracks(1, nullptr, 1, &src), E_POINTER);
}

// Entries and count are stored high byte first, so 400 reads as 01 90.
TEST_F(PbListEditingTest, AddTrackWritesTheEntryAndCountAndStopsAtFourHundred) {
  ASSERT_EQ(CreateList(), S_OK);
  ASSERT_EQ(list_->AddTrack(5), S_OK);
  EXPECT_EQ(HexAt(ListPath(), 848, 2), "00 05");
  EXPECT_EQ(HexAt(ListPath(), 22, 2), "00 01");
  for (uint16_t n = 2; n <= 400; ++n) ASSERT_EQ(list_->AddTrack(n), S_OK);
  EXPECT_EQ(HexAt(ListPath(), 1646, 2), "01 90");
  EXPECT_EQ(list_->AddTrack(401), KV_E_LIST_FULL);
  // Position 1 is valid; the full table is what refuses it.
  EXPECT_EQ(list_->InsertTrack(1, 401), KV_E_LIST_FULL);
  EXPECT_EQ(Table().size(), 400u);
  EXPECT_EQ(HexAt(ListPath(), 1648, 2), "00 00");  // the attribute region is untouched
  // One stamp for each of the 400 additions; the two refusals added none.
  EXPECT_EQ(Revision(), 400u);
  // A full list still moves.
  ASSERT_EQ(list_->Move(400, 1), S_OK);
  // A move takes its entry out of the table and puts it back, so it needs no 401st slot.
  EXPECT_EQ(Table().front(), 400);
}

// A damaged count above 400 never reaches a byte beyond the table.
TEST_F(PbListEditingTest, ACountAboveTheTableReachesNoByteBeyondIt) {
  // Built by hand, since AddTrack stops at 400 and cannot produce such a count. The filler behind
  // the table makes a stray write visible.
  Bytes bytes(kListBytes, 0);
  bytes[22] = 0xFF;
  bytes[23] = 0xFF;
  for (uint32_t n = 1; n <= 400; ++n) Put16(bytes.data() + 846 + 2 * n, static_cast<uint16_t>(n));
  for (uint32_t at = 1648; at < kListBytes; ++at) bytes[at] = 0xA5;
  WriteFileBytes(ListPath(), bytes);
  ASSERT_EQ(OpenList(), S_OK);
  USHORT count = 0;
  ASSERT_EQ(list_->GetTrackCount(&count), S_OK);
  EXPECT_EQ(count, 0xFFFF);  // reported as stored
  USHORT number = 0;
  // 401 is below the stored count but beyond the table, and the table's limit decides.
  EXPECT_EQ(list_->GetTrackFileNumber(401, &number), E_INVALIDARG);
  EXPECT_EQ(list_->RemoveTrack(500), E_INVALIDARG);
  EXPECT_EQ(list_->AddTrack(1), KV_E_LIST_FULL);
  // The removal works from a count of 400, not 0xFFFF: it clears entry 400 and stores 399, which
  // also repairs the count.
  ASSERT_EQ(list_->RemoveTrack(400), S_OK);
  const Bytes after = ReadFileBytes(ListPath());
  EXPECT_EQ(Be16At(after, 22), 399u);
  EXPECT_EQ(Be16At(after, 1646), 0u);
  // The comparison ends before byte 16374; what follows is not checked here.
  EXPECT_EQ(Bytes(after.begin() + 1648, after.begin() + 16374),
            Bytes(bytes.begin() + 1648, bytes.begin() + 16374));
}

// MakeList creates no audio files, so the deletion finds nothing and the edit still succeeds.
TEST_F(PbListEditingTest, DeleteTrackOfAMissingFileStillRemovesTheEntry) {
  MakeList({3, 4, 5});
  ASSERT_FALSE(AudioFileExists(4));
  EXPECT_EQ(list_->DeleteTrack(2), S_OK);
  EXPECT_EQ(Table(), (std::vector<uint16_t>{3, 5}));
  // Three stamps from building the list and two from DeleteTrack, the same as when the file
  // exists.
  EXPECT_EQ(Revision(), 5u);
}

TEST_F(PbListEditingTest, AFileThatCannotBeDeletedKeepsItsEntry) {
  MakeList({3, 4, 5});
  for (uint32_t n = 3; n <= 5; ++n) PlaceAudioFile(n);
  {
    // The fault lasts until the end of the block. The file is deleted before the entry is removed,
    // so a failure here leaves the table complete.
    ScopedFault armed(
        FailNth(platform::faults::Op::kDelete, 1, false, platform::kErrorAccessDenied));
    EXPECT_EQ(list_->DeleteTrack(2), KV_E_DELETE_FAILED);
  }
  EXPECT_EQ(Table(), (std::vector<uint16_t>{3, 4, 5}));
  {
    // The second deletion fails: the first file stays deleted, the table stays as it was.
    ScopedFault armed(
        FailNth(platform::faults::Op::kDelete, 2, false, platform::kErrorSharingViolation));
    USHORT tracks[] = {1, 2, 3};
    // File 3 is deleted, file 4 fails and file 5 is not reached. The table is written after the
    // deletions, so entry 3 outlives its file.
    EXPECT_EQ(list_->DeleteTrackList(3, tracks), KV_E_DELETE_FAILED);
  }
  EXPECT_FALSE(AudioFileExists(3));
  EXPECT_TRUE(AudioFileExists(4));
  EXPECT_TRUE(AudioFileExists(5));
  EXPECT_EQ(Table(), (std::vector<uint16_t>{3, 4, 5}));
  // Still the three stamps of the setup: neither failed call added one.
  EXPECT_EQ(Revision(), 3u);
  USHORT none = 1;
  // A null array is refused when the count is 1 but accepted when it is 0, as the edit table
  // shows.
  EXPECT_EQ(list_->DeleteTrackList(1, nullptr), E_POINTER);
  EXPECT_EQ(list_->DeleteTrackList(0, &none), S_OK);
}

TEST_F(PbListEditingTest, DeleteTrackListCompactsZeroEntriesAndRecounts) {
  ASSERT_EQ(CreateList(), S_OK);
  ASSERT_EQ(list_->Close(), S_OK);
  Bytes bytes(kListBytes, 0);
  // Entry 2 is left zero between 7 and 9. The numbers are below 256, so setting the low byte of
  // each is enough.
  bytes[23] = 2;   // count 2
  bytes[849] = 7;  // entry 1: 7
  bytes[853] = 9;  // entry 3: 9, above the count
  WriteFileBytes(ListPath(), bytes);
  ASSERT_EQ(OpenList(), S_OK);
  // Deleting nothing still rebuilds the table. It looks past the stored count, drops the zero in
  // entry 2 and moves 9 down from entry 3, then counts two entries.
  ASSERT_EQ(list_->DeleteTrackList(0, nullptr), S_OK);
  EXPECT_EQ(Table(), (std::vector<uint16_t>{7, 9}));
}

// The list object exists but no list was created or opened in it. The arguments are otherwise
// acceptable, so the missing file decides the result.
TEST_F(PbListEditingTest, OperationsWithoutAnOpenListSayNoFileIsOpen) {
  USHORT value = 0;
  EXPECT_EQ(list_->GetTrackCount(&value), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(list_->GetTrackFileNumber(1, &value), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(list_->AddTrack(1), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(list_->InsertTrack(1, 1), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(list_->RemoveTrack(1), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(list_->Move(1, 2), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(list_->DeleteTrackList(0, nullptr), KV_E_NO_FILE_OPEN);
  BYTE data[2] = {};
  LONG actual = 2;
  EXPECT_EQ(list_->GetRawData(0, 2, &actual, data), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(list_->PutRawData(0, 2, &actual, data), KV_E_NO_FILE_OPEN);
  // Starts as a non-null pointer, so the check below proves that the failed call cleared it.
  void* file = &value;
  EXPECT_EQ(list_->CreateAudioFile(&IID_IKorvelAudioFile, &file), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(file, nullptr);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
