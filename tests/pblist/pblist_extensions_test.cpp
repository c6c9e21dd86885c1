// The list's extensions on a list file: maker code, the two names, first and last entries,
// batch editing, the header with a chosen identifier, and group files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pblist/pblist_fixture.h"

namespace korvel {
namespace testing {
namespace {

using Entries = std::vector<uint16_t>;

// Each test builds a list through the fixture, calls one extension on list_, and then judges the
// result from the bytes of the list file, the decoded table and the revision, so that a change
// nobody reported still shows. The revision is the measure of a stamp: a test takes it after its
// own preparation, because adding entries stamps too, and compares it after the call. Group files
// lie in the same directory as the list, and the helpers here derive their paths from the file
// number, not from the position in the list.
class PbListExtensionsTest : public PbListTest {
 protected:
  std::string GroupPath(uint32_t number) const {
    return dir_.path() + "/" + GroupFileLeafName(number);
  }
  bool GroupFileExists(uint32_t number) const {
    return platform::FileExists(GroupPath(number).c_str());
  }
  // Sixteen bytes of 0x47 cannot be mistaken for a group file made by CreateGroupFile, which is
  // kListBytes long and all zero, so a test can tell whether a placed file was overwritten.
  void PlaceGroupFile(uint32_t number) { WriteFileBytes(GroupPath(number), Bytes(16, 0x47)); }
};

// PutMakerCode keeps the code in the object, and the stamp of the next edit carries it to the
// file. It lands twice, at offset 6 and at the same place in the trailer: 16368 + 6 = 16374.
TEST_F(PbListExtensionsTest, MakerCodeReachesTheListWithTheNextStamp) {
  MakeList({});
  ASSERT_EQ(list_->PutMakerCode(0x1234), S_OK);
  EXPECT_EQ(HexAt(ListPath(), 6, 2), "00 00");  // nothing written yet
  ASSERT_EQ(list_->AddTrack(5), S_OK);
  EXPECT_EQ(HexAt(ListPath(), 6, 2), "12 34");
  EXPECT_EQ(HexAt(ListPath(), 16374, 2), "12 34");
}

TEST_F(PbListExtensionsTest, Name1IsWrittenWithoutCodeOrStamp) {
  MakeList({3});
  // A nonzero code is put at offset 16 first, so that a PutName1 that rewrote the code would be
  // noticed.
  ASSERT_EQ(PutRawBytes(16, {0x00, 0x07}), S_OK);
  const uint32_t revision = Revision();
  ScopedBstr abc(u"ABC");
  BSTR name = abc.get();
  ASSERT_EQ(list_->PutName1(&name), S_OK);
  EXPECT_EQ(HexAt(ListPath(), 32, 4), "41 42 43 00");
  EXPECT_EQ(HexAt(ListPath(), 16, 2), "00 07");
  EXPECT_EQ(Revision(), revision);
  ScopedBstr got;
  ASSERT_EQ(list_->GetName1(&got), S_OK);
  EXPECT_EQ(std::u16string(got.get()), u"ABC");

  // At most 223 bytes of a long name; the rest of the field is zero.
  const std::u16string long_name(300, u'x');
  ScopedBstr long_bstr(long_name.c_str());
  name = long_bstr.get();
  ASSERT_EQ(list_->PutName1(&name), S_OK);
  const Bytes bytes = ReadFileBytes(ListPath());
  // The field covers offsets 32 to 287, 256 bytes. Of the 300 characters 223 are stored, up to
  // offset 254, and the 33 bytes from 255 on are checked to be zero, which also wipes anything an
  // earlier name could leave there.
  EXPECT_EQ(Bytes(bytes.begin() + 32, bytes.begin() + 32 + 223), Bytes(223, 'x'));
  EXPECT_EQ(Bytes(bytes.begin() + 32 + 223, bytes.begin() + 288), Bytes(256 - 223, 0));
  ScopedBstr got_long;
  ASSERT_EQ(list_->GetName1(&got_long), S_OK);
  EXPECT_EQ(std::u16string(got_long.get()), std::u16string(223, u'x'));

  // No name at all clears the field.
  ASSERT_EQ(list_->PutName1(nullptr), S_OK);
  EXPECT_EQ(ReadFileBytes(ListPath())[32], 0);
}

TEST_F(PbListExtensionsTest, Name2FollowsCharacterCode2OnReadAndIsMultiByteOnWrite) {
  MakeList({});
  // With 84 00 at offset 18 the name is read as big-endian two-byte characters, so 00 41 00 42
  // gives "AB". The same bytes under code 00 00 are read one by one and end at the leading zero.
  ASSERT_EQ(PutRawBytes(18, {0x84, 0x00}), S_OK);
  ASSERT_EQ(PutRawBytes(288, {0x00, 0x41, 0x00, 0x42, 0x00, 0x00}), S_OK);
  ScopedBstr wide;
  ASSERT_EQ(list_->GetName2(&wide), S_OK);
  EXPECT_EQ(std::u16string(wide.get()), u"AB");
  ASSERT_EQ(PutRawBytes(18, {0x00, 0x00}), S_OK);
  ScopedBstr narrow;
  ASSERT_EQ(list_->GetName2(&narrow), S_OK);
  EXPECT_EQ(std::u16string(narrow.get()), u"");  // the first byte is zero

  // Always multi-byte text, at most 510 bytes; bytes 510 and 511 stay zero.
  ASSERT_EQ(PutRawBytes(18, {0x84, 0x01}), S_OK);
  const std::u16string long_name(600, u'y');
  ScopedBstr long_bstr(long_name.c_str());
  BSTR name = long_bstr.get();
  ASSERT_EQ(list_->PutName2(&name), S_OK);
  const Bytes bytes = ReadFileBytes(ListPath());
  // Offset 288 + 510 = 798 is where the text stops: 600 characters are cut to 510, one byte each,
  // even though the code stored at 18 is a two-byte one.
  EXPECT_EQ(Bytes(bytes.begin() + 288, bytes.begin() + 288 + 510), Bytes(510, 'y'));
  EXPECT_EQ(HexAt(ListPath(), 288 + 510, 2), "00 00");
  EXPECT_EQ(HexAt(ListPath(), 18, 2), "84 01");  // the code stays
}

// Selector 0x113 names the first entry and 0x114 the last. The values on either side, 0x112 and
// 0x115, are refused, and a refused read leaves the caller's number as it was, which the 77 shows.
TEST_F(PbListExtensionsTest, EndEntries) {
  MakeList({3, 4, 5});
  const uint32_t revision = Revision();
  USHORT number = 0;
  EXPECT_EQ(list_->GetEndFileNumber(0x114, &number), S_OK);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(list_->GetEndFileNumber(0x113, &number), S_OK);
  EXPECT_EQ(number, 3);
  USHORT nine = 9;
  EXPECT_EQ(list_->PutEndFileNumber(0x113, &nine), S_OK);
  EXPECT_EQ(Table(), (Entries{9, 4, 5}));
  USHORT eight = 8;
  EXPECT_EQ(list_->PutEndFileNumber(0x114, &eight), S_OK);
  EXPECT_EQ(Table(), (Entries{9, 4, 8}));
  EXPECT_EQ(Revision(), revision);  // no stamp
  number = 77;
  EXPECT_EQ(list_->GetEndFileNumber(0x115, &number), E_INVALIDARG);
  EXPECT_EQ(list_->PutEndFileNumber(0x112, &nine), E_INVALIDARG);
  EXPECT_EQ(number, 77);
  EXPECT_EQ(Table(), (Entries{9, 4, 8}));
}

// An empty list has no end entries: the last one would be the update date's low half.
TEST_F(PbListExtensionsTest, EndEntriesOfAnEmptyListReachNoOtherField) {
  MakeList({});
  // Entry n lies at 846 + 2n, so with a count of 0 the last entry would be computed as offset 846,
  // inside these four bytes. The pattern makes both a stray read and a stray write visible.
  ASSERT_EQ(PutRawBytes(844, {0xDA, 0x7E, 0xDA, 0x7E}), S_OK);
  const Bytes before = ReadFileBytes(ListPath());
  USHORT number = 77;
  USHORT nine = 9;
  EXPECT_EQ(list_->GetEndFileNumber(0x114, &number), E_INVALIDARG);
  EXPECT_EQ(list_->GetEndFileNumber(0x113, &number), E_INVALIDARG);
  EXPECT_EQ(list_->PutEndFileNumber(0x114, &nine), E_INVALIDARG);
  EXPECT_EQ(list_->PutEndFileNumber(0x113, &nine), E_INVALIDARG);
  EXPECT_EQ(number, 77);
  EXPECT_EQ(ReadFileBytes(ListPath()), before);
}

// Each refusal must come before the file is touched, so the whole file is compared afterwards.
// That comparison has to stand before the empty AddTrackList, which succeeds and stamps. A count
// of 0 makes the null array acceptable there, while a count of 2 with the same null gives
// E_POINTER.
TEST_F(PbListExtensionsTest, NullOutPointersAndArraysAreRefused) {
  MakeList({3, 4});
  const Bytes before = ReadFileBytes(ListPath());
  EXPECT_EQ(list_->GetName1(nullptr), E_POINTER);
  EXPECT_EQ(list_->GetName2(nullptr), E_POINTER);
  EXPECT_EQ(list_->GetEndFileNumber(0x113, nullptr), E_POINTER);
  EXPECT_EQ(list_->PutEndFileNumber(0x113, nullptr), E_POINTER);
  EXPECT_EQ(list_->GetGroupFileName(1, nullptr), E_INVALIDARG);  // as GetTrackFileName
  EXPECT_EQ(list_->AddTrackList(2, nullptr), E_POINTER);
  EXPECT_EQ(list_->InsertTrackList(1, 2, nullptr), E_POINTER);
  EXPECT_EQ(list_->RemoveTrackList(2, nullptr), E_POINTER);
  EXPECT_EQ(list_->DeleteGroupList(2, nullptr), E_POINTER);
  EXPECT_EQ(list_->PutHeaderEx(nullptr, 1), E_POINTER);
  EXPECT_EQ(list_->CreateGroupFile(&IID_IKorvelAudioPbList3, nullptr), E_POINTER);
  EXPECT_EQ(list_->GetGroupNumber(nullptr), E_POINTER);
  EXPECT_EQ(ReadFileBytes(ListPath()), before);
  // Empty arrays change nothing but the stamp.
  EXPECT_EQ(list_->AddTrackList(0, nullptr), S_OK);
  EXPECT_EQ(Table(), (Entries{3, 4}));
}

// One batch edit and its expected outcome. A batch that succeeds raises the revision by one,
// however many entries it handled; a batch that fails adds no stamp, even where it has already
// changed the table, so an unchanged revision does not prove an unchanged list.
struct BatchCase {
  const char* what;
  Entries initial;
  std::function<HRESULT(IKorvelAudioPbList3*)> edit;
  HRESULT hr;
  Entries after;
  uint32_t stamps;
};

Entries Numbers(uint16_t from, uint16_t to) {
  Entries numbers;
  // The counter is wider than the entries so that the loop also ends for to = 0xFFFF; a 16-bit
  // counter would wrap to 0 and never exceed it.
  for (uint32_t n = from; n <= to; ++n) numbers.push_back(static_cast<uint16_t>(n));
  return numbers;
}

const BatchCase kBatchCases[] = {
    {"AddTrackList appends in order",
     {3},
     [](auto* l) {
       USHORT numbers[] = {7, 8};
       return l->AddTrackList(2, numbers);
     },
     S_OK,
     {3, 7, 8},
     1},
    {"AddTrackList of 3 onto 399 adds one and stops", Numbers(1, 399),
     [](auto* l) {
       // The table holds 400 entries, so 501 fills the last place and 502 meets a full list. The
       // entry already added is kept, and 503 is not tried.
       USHORT numbers[] = {501, 502, 503};
       return l->AddTrackList(3, numbers);
     },
     KV_E_LIST_FULL,
     [] {
       Entries e = Numbers(1, 399);
       e.push_back(501);
       return e;
     }(),
     0},
    {"InsertTrackList in front of position 2",
     {3, 4, 5},
     [](auto* l) {
       // The new entries keep the order of the array: 7 takes position 2 and 8 position 3, and the
       // old entries 4 and 5 move back by two.
       USHORT numbers[] = {7, 8};
       return l->InsertTrackList(2, 2, numbers);
     },
     S_OK,
     {3, 7, 8, 4, 5},
     1},
    {"InsertTrackList on an empty list",
     {},
     [](auto* l) {
       // Insertion needs an existing entry to go in front of. An empty list has none, so even
       // position 1 is answered with the list-full code, although there is plenty of room.
       USHORT numbers[] = {7};
       return l->InsertTrackList(1, 1, numbers);
     },
     KV_E_LIST_FULL,
     {},
     0},
    {"InsertTrackList behind the last entry",
     {3, 4},
     [](auto* l) {
       // Position 3 is one past the two entries. Insertion does not double as an append, and the
       // code differs from the one for position 0, which is E_INVALIDARG.
       USHORT numbers[] = {7};
       return l->InsertTrackList(3, 1, numbers);
     },
     KV_E_LIST_FULL,
     {3, 4},
     0},
    {"InsertTrackList into 399 entries inserts one and stops", Numbers(1, 399),
     [](auto* l) {
       USHORT numbers[] = {501, 502};
       return l->InsertTrackList(2, 2, numbers);
     },
     KV_E_LIST_FULL,
     [] {
       Entries e = Numbers(1, 399);
       // Position 2 is index 1 in the vector. Only 501 gets in and brings the count to 400; 502 is
       // refused.
       e.insert(e.begin() + 1, 501);
       return e;
     }(),
     0},
    {"InsertTrackList at position 0",
     {3, 4},
     [](auto* l) {
       USHORT numbers[] = {7};
       return l->InsertTrackList(0, 1, numbers);
     },
     E_INVALIDARG,
     {3, 4},
     0},
    {"RemoveTrackList of 3 and 1",
     {3, 4, 5, 6},
     [](auto* l) {
       USHORT tracks[] = {3, 1};
       return l->RemoveTrackList(2, tracks);
     },
     S_OK,
     {4, 6},
     1},
    {"RemoveTrackList of 1 and 3, ascending",
     {3, 4, 5, 6},
     [](auto* l) {
       // The positions mean the list as it was before the call. Removing position 1 first and then
       // counting anew would take 6 and leave 4, 5; the expected result is 4, 6, the same as for
       // the order 3, 1.
       USHORT tracks[] = {1, 3};
       return l->RemoveTrackList(2, tracks);
     },
     S_OK,
     {4, 6},
     1},
    {"RemoveTrackList of a position given twice removes it once",
     {3, 4, 5},
     [](auto* l) {
       // The second 2 must not be applied to the shortened list, where it would take 5 as well.
       USHORT tracks[] = {2, 2};
       return l->RemoveTrackList(2, tracks);
     },
     S_OK,
     {3, 5},
     1},
    {"RemoveTrackList beyond the count keeps the earlier removals",
     {3, 4, 5},
     [](auto* l) {
       // Position 4 lies beyond the three entries and fails the call, but entry 3 at position 1 is
       // gone by then. A caller that gets E_INVALIDARG has to read the table again.
       USHORT tracks[] = {1, 4};
       return l->RemoveTrackList(2, tracks);
     },
     E_INVALIDARG,
     {4, 5},
     0},
    {"RemoveTrackList with position 0 removes nothing",
     {3, 4, 5},
     [](auto* l) {
       // A zero anywhere in the array stops the call before a removal, even when a valid position
       // stands in front of it.
       USHORT tracks[] = {1, 0};
       return l->RemoveTrackList(2, tracks);
     },
     E_INVALIDARG,
     {3, 4, 5},
     0},
    {"RemoveTrackList on an empty list",
     {},
     [](auto* l) {
       USHORT tracks[] = {1};
       return l->RemoveTrackList(1, tracks);
     },
     E_INVALIDARG,
     {},
     0},
};

TEST_F(PbListExtensionsTest, BatchEditing) {
  for (const BatchCase& c : kBatchCases) {
    SCOPED_TRACE(c.what);
    MakeList({});
    if (!c.initial.empty()) {
      std::vector<USHORT> initial(c.initial.begin(), c.initial.end());
      ASSERT_EQ(list_->AddTrackList(static_cast<USHORT>(initial.size()), initial.data()), S_OK);
    }
    // Taken after the list is filled, since that AddTrackList stamps too. Only what the edit
    // itself adds is counted.
    const uint32_t revision = Revision();
    EXPECT_EQ(c.edit(list_.get()), c.hr);
    EXPECT_EQ(Table(), c.after);
    EXPECT_EQ(Revision() - revision, c.stamps);
    // Unused entries stay zero.
    const Bytes bytes = ReadFileBytes(ListPath());
    // Checks the places behind the last expected entry up to the 400th. With two entries left the
    // scan starts at n = 3, offset 852, and ends at offset 1646, so a removal that left its old
    // tail behind would fail here.
    for (size_t n = c.after.size() + 1; n <= 400; ++n) ASSERT_EQ(Be16At(bytes, 846 + 2 * n), 0u);
    ASSERT_EQ(list_->Close(), S_OK);
  }
}

TEST_F(PbListExtensionsTest, PutHeaderExWritesTheChosenIdentifier) {
  MakeList({3});
  _KVA_PBLISTHEADER header;
  list_->InitHeader(&header);
  header.m_TrackCount = 1;
  // The identifier goes to the start of the file and to the start of the trailer at 16368, and
  // both must agree. MakeList leaves revision 1 for one entry, so the stamp of this call makes it
  // 2.
  ASSERT_EQ(list_->PutHeaderEx(&header, 0x12345678), S_OK);
  EXPECT_EQ(HexAt(ListPath(), 0, 4), "12 34 56 78");
  EXPECT_EQ(HexAt(ListPath(), 16368, 4), "12 34 56 78");
  EXPECT_EQ(HexAt(ListPath(), 8, 4), "00 00 00 02");  // stamped as PutHeader does
  ASSERT_EQ(list_->PutHeaderEx(&header, 0x544C2D30), S_OK);
  EXPECT_EQ(HexAt(ListPath(), 0, 4), "54 4C 2D 30");  // "TL-0"
  ASSERT_EQ(list_->Close(), S_OK);
  EXPECT_EQ(list_->PutHeaderEx(&header, 1), KV_E_NO_FILE_OPEN);
}

TEST_F(PbListExtensionsTest, GroupFileNames) {
  MakeList({3, 0x1F, 5});
  ScopedBstr name;
  ASSERT_EQ(list_->GetGroupFileName(2, &name), S_OK);
  // The argument is a position, and the name comes from the number stored there: position 2 holds
  // 0x1F, written as five upper-case hexadecimal digits.
  EXPECT_EQ(ToMultiByte(name.get()), dir_.path() + "/GP0001F.KVF");
  // These are the position below the first, the one just past the three entries, and the last
  // place of the table, which exists in the file but is not in use.
  for (USHORT track : {USHORT{0}, USHORT{4}, USHORT{400}}) {
    BSTR none = nullptr;
    EXPECT_EQ(list_->GetGroupFileName(track, &none), E_INVALIDARG) << track;
    EXPECT_EQ(none, nullptr);
  }
}

TEST_F(PbListExtensionsTest, CreateGroupFileTakesTheSmallestFreeNumber) {
  MakeList({1, 2, 4});
  ComPtr<IKorvelAudioPbList3> group;
  ASSERT_EQ(list_->CreateGroupFile(IidPtr(group), group.out()), S_OK);
  ASSERT_TRUE(group);
  // The number fills the gap at 3, but the entry goes to the end of the table; the list is not
  // sorted by number.
  EXPECT_EQ(Table(), (Entries{1, 2, 4, 3}));
  EXPECT_EQ(ReadFileBytes(GroupPath(3)), Bytes(kListBytes, 0));
  USHORT group_number = 9;
  EXPECT_EQ(list_->GetGroupNumber(&group_number), S_OK);
  EXPECT_EQ(group_number, 0);  // only the memory-mode creator sets it

  // The group list is open on its file, for writing, shared with no one.
  ASSERT_EQ(group->AddTrack(0x30), S_OK);
  EXPECT_EQ(TableOf(GroupPath(3)), (Entries{0x30}));
  auto other = NewList();
  ScopedBstr name(U16(GroupPath(3)).c_str());
  // The second list asks for reading alone and allows all sharing, so the refusal can come only
  // from the way the group list holds its file.
  EXPECT_EQ(other->Open(name.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE),
            KV_E_OPEN_FAILED);
  ASSERT_EQ(group->Close(), S_OK);

  // A group file on the card that the list does not name yet is not taken over.
  PlaceGroupFile(5);
  ComPtr<IKorvelAudioPbList3> next;
  ASSERT_EQ(list_->CreateGroupFile(IidPtr(next), next.out()), S_OK);
  EXPECT_EQ(Table(), (Entries{1, 2, 4, 3, 6}));
  EXPECT_EQ(ReadFileBytes(GroupPath(5)), Bytes(16, 0x47));
}

TEST_F(PbListExtensionsTest, CreateGroupFileOnAFullListLeavesTheFile) {
  MakeList({});
  const Entries all = Numbers(1, 400);
  std::vector<USHORT> numbers(all.begin(), all.end());
  ASSERT_EQ(list_->AddTrackList(400, numbers.data()), S_OK);
  // Starts as a non-null pointer so that the check below proves the call cleared it.
  void* group = &numbers;
  EXPECT_EQ(list_->CreateGroupFile(&IID_IKorvelAudioPbList3, &group), KV_E_LIST_FULL);
  EXPECT_EQ(group, nullptr);
  // The numbers 1 to 400 are taken, so the new file gets 401, which is 0x191. The file is made
  // before the entry is added; when the table turns out to be full, the file stays without an
  // entry.
  EXPECT_TRUE(GroupFileExists(0x191));
  EXPECT_EQ(Table().size(), 400u);
}

TEST_F(PbListExtensionsTest, CreateGroupFileFailures) {
  MakeList({1});
  // A refused interface creates nothing.
  void* group = &group;
  EXPECT_EQ(list_->CreateGroupFile(&IID_IKorvelAudioFile, &group), E_NOINTERFACE);
  EXPECT_EQ(group, nullptr);
  EXPECT_FALSE(GroupFileExists(2));
  // The group file cannot be created: its result, and no entry.
  {
    ScopedFault armed(FailNth(platform::faults::Op::kOpen, 1, false, platform::kErrorAccessDenied));
    EXPECT_EQ(list_->CreateGroupFile(&IID_IKorvelAudioPbList3, &group), KV_E_CREATE_FAILED);
  }
  EXPECT_EQ(group, nullptr);
  EXPECT_EQ(Table(), (Entries{1}));
}

TEST_F(PbListExtensionsTest, DeleteGroupAndGroupList) {
  MakeList({3, 4, 5, 6});
  for (uint32_t n = 3; n <= 6; ++n) {
    PlaceGroupFile(n);
    PlaceAudioFile(n);
  }
  uint32_t revision = Revision();
  ASSERT_EQ(list_->DeleteGroup(2), S_OK);
  EXPECT_EQ(Table(), (Entries{3, 5, 6}));
  EXPECT_FALSE(GroupFileExists(4));
  EXPECT_TRUE(AudioFileExists(4));  // audio files are not group files
  // DeleteGroup raises the revision by two for its one entry, while DeleteGroupList below raises
  // it by one for two entries.
  EXPECT_EQ(Revision() - revision, 2u);
  // A group file that is gone already does not keep its entry.
  ASSERT_EQ(platform::DeleteFile(GroupPath(6).c_str()), true);
  ASSERT_EQ(list_->DeleteGroup(3), S_OK);
  EXPECT_EQ(Table(), (Entries{3, 5}));
  // Two entries are left after the previous removal, so position 3 no longer exists.
  EXPECT_EQ(list_->DeleteGroup(3), E_INVALIDARG);

  PlaceGroupFile(6);
  ASSERT_EQ(list_->AddTrack(6), S_OK);
  revision = Revision();
  // The table is 3, 5, 6 again at this point, so positions 3 and 1 name the group files 6 and 3.
  USHORT tracks[] = {3, 1};
  ASSERT_EQ(list_->DeleteGroupList(2, tracks), S_OK);
  EXPECT_EQ(Table(), (Entries{5}));
  EXPECT_FALSE(GroupFileExists(3));
  EXPECT_FALSE(GroupFileExists(6));
  EXPECT_TRUE(GroupFileExists(5));
  EXPECT_TRUE(AudioFileExists(3) && AudioFileExists(6));
  EXPECT_EQ(Revision() - revision, 1u);

  // A group file that cannot be deleted keeps its entry.
  {
    ScopedFault armed(
        FailNth(platform::faults::Op::kDelete, 1, false, platform::kErrorAccessDenied));
    // The file is deleted before the entry is removed. In the opposite order a refused deletion
    // would leave a group file that no entry names.
    EXPECT_EQ(list_->DeleteGroup(1), KV_E_DELETE_FAILED);
  }
  EXPECT_EQ(Table(), (Entries{5}));
  EXPECT_TRUE(GroupFileExists(5));
}

}  // namespace
}  // namespace testing
}  // namespace korvel
