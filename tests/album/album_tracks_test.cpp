// Editing an album's directory: appending, replacing, inserting, deleting and moving tracks,
// the released entries these leave, the limits of an entry, and raw access.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "album/album_fixtures.h"
#include "korvel/platform.h"
#include "support/fault_sweep.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Op;

// Stands both for a directory that already counts 400 tracks and for data that would start beyond
// the last unit an entry can name.
constexpr HRESULT kListFull = static_cast<HRESULT>(0x8004100E);

// An album whose list (16 bytes) lies at the origin and whose tracks ta, tb, ... follow with
// records of 20, 24, ... bytes, so that every track's entry is its own.
class AlbumTracksTest : public AlbumTest {
 protected:
  void CreateWithTracks(int count) {
    CreateAlbum();
    // The album list takes units 0 to 3, so the first track starts at unit 4. Without it that
    // track would start at 0, and a region at the origin is not recorded when it is released.
    ASSERT_EQ(album_->PutTrack(0, nullptr, ListOfRecord(16, 0x0A).get()), S_OK);
    for (int i = 0; i < count; ++i) AddNamed(std::string("t") + static_cast<char>('a' + i));
  }
  // Appends a track `name`, a list of one record of a size no other track has.
  void AddNamed(const std::string& name) {
    // Sizes grow with the number of names: 20, 24, 28 and so on. A test that adds names between
    // calls therefore still gets a new size.
    const size_t size = 20 + 4 * names_.size();
    ASSERT_EQ(album_->AddTrack(nullptr, ListOfRecord(size, 0xA0).get()), S_OK);
    // AddTrack puts the new track last, so the count read after it is the new track's number.
    names_[Named(TrackCount())] = name;
  }
  // Makes the key of names_ from an entry's start and length. The released bit is masked out, so
  // 00 04 00 05 and 00 04 80 05 give the same key and a track keeps its name after its region is
  // released.
  std::string Named(unsigned n) {
    const Bytes entry = FromHex(Entry(n));
    return ToHex(entry.data(), 2) + " " +
           ToHex(Bytes{static_cast<uint8_t>(entry[2] & 0x7F), entry[3]});
  }
  // The tracks in directory order, then the released entries behind them marked with '*'.
  std::string Layout() {
    // Reads the directory from the file itself, not through GetTrack, which refuses released
    // entries. An entry whose key is unknown is shown as "?" with its bytes.
    const unsigned count = TrackCount();
    std::string text;
    // Entries 1 to 404 are all that follow entry 0 in the 1664-byte skeleton; the last one lies at
    // 44 + 4 * 404 = 1660.
    for (unsigned n = 1; n <= 404; ++n) {
      const std::string entry = Entry(n);
      const bool released = (FromHex(entry)[2] & 0x80) != 0;
      // Behind the last track only released entries matter. An unused one has no flag and is
      // skipped, while an entry within the count is shown whatever it holds.
      if (n > count && !released) continue;
      auto it = names_.find(Named(n));
      if (!text.empty()) text += " ";
      text += (it == names_.end() ? "?" + entry : it->second) + (released ? "*" : "");
      // The bar marks where the tracks end. With a count of 0 no entry matches and the text has no
      // bar.
      if (n == count) text += " |";
    }
    return text;
  }
  // Maps the key made by Named to the track's name. It works because inserting, deleting and
  // moving rearrange entries and leave the data regions where they are.
  std::map<std::string, std::string> names_;
};

TEST_F(AlbumTest, AppendedRegionsAndTheEntriesTheyGet) {
  CreateAlbum();
  ASSERT_EQ(album_->AddTrack(nullptr, ListOfRecord(16, 1).get()), S_OK);
  EXPECT_EQ(Entry(1), "00 00 00 04");
  EXPECT_EQ(TrackCount(), 1);
  EXPECT_EQ(HexAt(path_, 1664, 16), ListHex(ListOfRecord(16, 1).get()));
  ASSERT_EQ(album_->AddTrack(nullptr, ListOfRecord(20, 2).get()), S_OK);
  // The second region starts behind the 4 units of the first and has 20 / 4 = 5 units, so the file
  // ends at 1664 + 16 + 20 = 1700.
  EXPECT_EQ(Entry(2), "00 04 00 05");
  EXPECT_EQ(FileSize(), 1700u);
  // Saving into the album never writes the attribute list's length word at offset 20.
  EXPECT_EQ(HexAt(path_, 0, 44),
            "41 4C 2D 30 00 02 00 00 00 00 00 00 00 00 06 80 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00");

  // The replacement goes to the end of the file, at unit 4 + 5 = 9. The old region moves to the
  // first entry behind the last track, with 0x8000 added to its length: 00 05 becomes 80 05.
  ASSERT_EQ(album_->PutTrack(2, nullptr, ListOfRecord(16, 3).get()), S_OK);
  EXPECT_EQ(Entry(2), "00 09 00 04");
  EXPECT_EQ(Entry(3), "00 04 80 05");
  EXPECT_EQ(FileSize(), 1716u);
  ComPtr<IKorvelAttributeList> released;
  // Entry 3 lies behind the count of 2, yet the answer comes from its released flag and not from
  // the number.
  EXPECT_EQ(album_->GetTrack(3, IidPtr(released), released.out()),
            static_cast<HRESULT>(0x80041011));

  // Track 1's region starts at the origin: nothing to record.
  ASSERT_EQ(album_->PutTrack(1, nullptr, ListOfRecord(16, 4).get()), S_OK);
  // The new region starts at unit 9 + 4 = 13 (0x0D).
  EXPECT_EQ(Entry(1), "00 0D 00 04");
  EXPECT_EQ(Entry(4), "00 00 00 00");
  EXPECT_EQ(TrackCount(), 2);
  ComPtr<IKorvelAttributeList> track;
  ASSERT_EQ(album_->GetTrack(1, IidPtr(track), track.out()), S_OK);
  EXPECT_EQ(ListHex(track.get()), ListHex(ListOfRecord(16, 4).get()));
}

TEST_F(AlbumTest, PutTrackZeroWritesTheAlbumList) {
  CreateAlbum();
  // Track 0 is the album's own list. It uses entry 0 and is not counted, so the count stays 0.
  ASSERT_EQ(album_->PutTrack(0, nullptr, ListOfRecord(24, 5).get()), S_OK);
  EXPECT_EQ(Entry(0), "00 00 00 06");
  EXPECT_EQ(TrackCount(), 0);
  ComPtr<IKorvelAttributeList> list;
  ASSERT_EQ(album_->GetTrack(0, IidPtr(list), list.out()), S_OK);
  EXPECT_EQ(ListHex(list.get()), ListHex(ListOfRecord(24, 5).get()));
}

TEST_F(AlbumTracksTest, TrackNumberBoundsAndTheFullAlbum) {
  CreateWithTracks(2);
  auto list = ListOfRecord(16, 1);
  EXPECT_EQ(album_->PutTrack(3, nullptr, list.get()), E_INVALIDARG);
  // Inserting needs an existing track to go in front of, so the number after the last is refused;
  // AddTrack is the way to append.
  EXPECT_EQ(album_->InsertTrack(3, nullptr, list.get()), E_INVALIDARG);
  EXPECT_EQ(album_->InsertTrack(0, nullptr, list.get()), E_INVALIDARG);
  EXPECT_EQ(album_->DeleteTrack(0), E_INVALIDARG);
  EXPECT_EQ(album_->DeleteTrack(3), E_INVALIDARG);
  // A null list and an object that is no list fail with different codes, and neither leaves a
  // trace in the directory.
  EXPECT_EQ(album_->AddTrack(nullptr, nullptr), E_POINTER);
  auto not_a_list = NewAttribute(0x52, {});
  EXPECT_EQ(album_->AddTrack(nullptr, not_a_list.get()), E_NOINTERFACE);
  EXPECT_EQ(Layout(), "ta tb |");

  // Property 1 is the track count. Setting it directly fills the album without writing 400 tracks;
  // the entries behind track 2 remain zero.
  USHORT full = 400;
  ASSERT_EQ(album_->PutProperty(1, 0, 2, reinterpret_cast<BYTE*>(&full), 2), S_OK);
  const Bytes before = ReadFileBytes(path_);
  EXPECT_EQ(album_->AddTrack(nullptr, list.get()), kListFull);
  EXPECT_EQ(album_->InsertTrack(1, nullptr, list.get()), kListFull);
  // With a count of 400, PutTrack refuses 400 and accepts 399.
  EXPECT_EQ(album_->PutTrack(400, nullptr, list.get()), E_INVALIDARG);
  EXPECT_EQ(ReadFileBytes(path_), before);
  ASSERT_EQ(album_->PutTrack(399, nullptr, list.get()), S_OK);
}

TEST_F(AlbumTracksTest, InsertAndDeleteShiftEntries) {
  CreateWithTracks(2);
  EXPECT_EQ(Entry(1), "00 04 00 05");
  ASSERT_EQ(album_->InsertTrack(1, nullptr, ListOfRecord(16, 9).get()), S_OK);
  // The new region starts behind the list, ta and tb, at unit 4 + 5 + 6 = 15. It can be named only
  // after the insert, once its entry exists.
  names_[Named(1)] = "tn";
  EXPECT_EQ(Layout(), "tn ta tb |");
  EXPECT_EQ(TrackCount(), 3);

  // Track 2 is ta since the insert. Its entry leaves the tracks, tb closes the gap, and the old
  // region is noted in entry 3, just behind the new count of 2.
  ASSERT_EQ(album_->DeleteTrack(2), S_OK);
  EXPECT_EQ(Layout(), "tn tb | ta*");
  EXPECT_EQ(Entry(3), "00 04 80 05");
  EXPECT_EQ(TrackCount(), 2);
  ComPtr<IKorvelAttributeList> track;
  ASSERT_EQ(album_->GetTrack(2, IidPtr(track), track.out()), S_OK);
  // The list that now answers to number 2 is tb's, recognisable by its 24-byte record.
  EXPECT_EQ(ListHex(track.get()), ListHex(ListOfRecord(24, 0xA0).get()));
}

TEST_F(AlbumTracksTest, DeleteFirstTrackRecordsItsRegionBehindTheLast) {
  CreateWithTracks(2);
  ASSERT_EQ(album_->DeleteTrack(1), S_OK);
  // The freed entry goes behind the last remaining track and not into the gap at the front.
  EXPECT_EQ(Layout(), "tb | ta*");
  EXPECT_EQ(Entry(2), "00 04 80 05");
  EXPECT_EQ(TrackCount(), 1);
}

TEST_F(AlbumTracksTest, DeleteTrackList) {
  // The layouts show that the remaining tracks keep their order, while the released entries follow
  // the order of the caller's numbers: deleting {4, 1} gives "td* ta*".
  struct Case {
    int tracks;
    std::vector<USHORT> deleted;
    bool replace_second_first;  // leaves a released entry behind the last track
    std::string layout;
  } const cases[] = {
      {4, {1, 3}, false, "tb td | ta* tc*"},
      {4, {4, 1}, false, "tb tc | td* ta*"},
      {4, {}, true, "ta tb tc td |"},  // released entries behind the tracks are dropped
      {3, {1, 2, 3}, false, "ta* tb* tc*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    // Starting with no names makes the sizes begin at 20 again and drops keys of the previous
    // case, which could match entries of the new file.
    names_.clear();
    CreateWithTracks(c.tracks);
    if (c.replace_second_first) {
      // The replacement also gets an unused size. The old key stays in the map, so both the new
      // region and the released one are shown as tb.
      ASSERT_EQ(album_->PutTrack(2, nullptr, ListOfRecord(20 + 4 * names_.size(), 0xA0).get()),
                S_OK);
      names_[Named(2)] = "tb";
      // Makes sure there is a released entry to drop; otherwise the expected layout would be
      // reached without any work by DeleteTrackList.
      ASSERT_NE(Layout().find('*'), std::string::npos);
    }
    std::vector<USHORT> deleted = c.deleted;
    // The numbers all refer to the directory before the call. In {4, 1} the 1 still means ta,
    // although 4 is named first.
    ASSERT_EQ(album_->DeleteTrackList(static_cast<LONG>(deleted.size()), deleted.data()), S_OK);
    EXPECT_EQ(Layout(), c.layout);
    EXPECT_EQ(TrackCount(), c.tracks - deleted.size());
    album_->Close();
  }
}

TEST_F(AlbumTracksTest, MoveTrackListLandsInFrontOfTheDestination) {
  // The destination is also counted before the move, and count + 1 means the end. `reported` is
  // the zero-based place of the first moved track, that is, the number of unmoved tracks in front
  // of the destination. For {5, 1} to 3, tracks 1 and 2 lie in front and 1 itself moves, so it is
  // 1 and the result is "tb te ta tc td".
  struct Case {
    int tracks;
    std::vector<USHORT> moved;
    USHORT destination;
    std::string layout;
    USHORT reported;
  } const cases[] = {
      {5, {4}, 2, "ta td tb tc te |", 1}, {5, {4, 5}, 2, "ta td te tb tc |", 1},
      {5, {1}, 6, "tb tc td te ta |", 4}, {5, {5, 1}, 3, "tb te ta tc td |", 1},
      {3, {3}, 1, "tc ta tb |", 0},       {3, {2}, 2, "ta tb tc |", 1},
      {3, {2}, 3, "ta tb tc |", 1},       {3, {}, 2, "ta tb tc |", 1},
      {3, {1, 3}, 0, "ta tc tb |", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout + " to " + std::to_string(c.destination));
    names_.clear();
    CreateWithTracks(c.tracks);
    std::vector<USHORT> moved = c.moved;
    // No case expects 0xFFFF, so a result that was never written is noticed.
    USHORT reported = 0xFFFF;
    ASSERT_EQ(album_->MoveTrackList(static_cast<LONG>(moved.size()), moved.data(), c.destination,
                                    &reported),
              S_OK);
    EXPECT_EQ(Layout(), c.layout);
    EXPECT_EQ(reported, c.reported);
    // Moving rearranges entries only; the count stays and no entry is marked released.
    EXPECT_EQ(TrackCount(), c.tracks);
    album_->Close();
  }
}

TEST_F(AlbumTracksTest, MoveTrackMovesOneTrack) {
  CreateWithTracks(3);
  ASSERT_EQ(album_->MoveTrack(2, 2), S_OK);
  // Destination 3 means in front of tc, where tb already is, so like the move from 2 to 2 this
  // changes nothing.
  ASSERT_EQ(album_->MoveTrack(2, 3), S_OK);
  EXPECT_EQ(Layout(), "ta tb tc |");
  // With three tracks, 4 is the place behind the last one.
  ASSERT_EQ(album_->MoveTrack(1, 4), S_OK);
  EXPECT_EQ(Layout(), "tb tc ta |");
  USHORT reported = 0;
  USHORT one = 1;
  EXPECT_EQ(album_->MoveTrackList(-1, &one, 2, &reported), E_INVALIDARG);
  EXPECT_EQ(album_->MoveTrackList(1, &one, 2, nullptr), E_POINTER);
}

// Numbers outside 1 to the count, listed twice, or more numbers than tracks: refused, and the
// file keeps every byte.
TEST_F(AlbumTracksTest, BadTrackNumbersAreRefusedAndChangeNothing) {
  CreateWithTracks(4);
  const Bytes before = ReadFileBytes(path_);
  // The last two lists hold five numbers for four tracks. Repeats and excess length are refused
  // for the whole call, even where the first numbers are valid.
  const std::vector<std::vector<USHORT>> bad = {
      {0}, {5}, {0xFFFF}, {2, 2}, {1, 2, 3, 4, 1}, {1, 2, 3, 4, 5}};
  for (const auto& numbers : bad) {
    std::vector<USHORT> copy = numbers;
    const LONG count = static_cast<LONG>(copy.size());
    USHORT reported = 0;
    EXPECT_EQ(album_->DeleteTrackList(count, copy.data()), E_INVALIDARG);
    EXPECT_EQ(album_->MoveTrackList(count, copy.data(), 1, &reported), E_INVALIDARG);
  }
  USHORT reported = 0;
  // A null array is an error only when the count says there are numbers to read; a count of 0 with
  // null is accepted elsewhere in these tests.
  EXPECT_EQ(album_->DeleteTrackList(1, nullptr), E_POINTER);
  EXPECT_EQ(album_->MoveTrackList(1, nullptr, 1, &reported), E_POINTER);
  // The comparison has to come before the count is damaged, since that write changes the file.
  EXPECT_EQ(ReadFileBytes(path_), before);
  // A damaged count above 400 is not walked beyond the directory.
  USHORT damaged = 401;
  // PutProperty stores the count without comparing it with 400, which is what lets the test
  // produce such a file.
  ASSERT_EQ(album_->PutProperty(1, 0, 2, reinterpret_cast<BYTE*>(&damaged), 2), S_OK);
  USHORT first = 1;
  // Track 1 is a valid number, so the refusal comes from the count in the file and carries the
  // code for an invalid file, not E_INVALIDARG.
  EXPECT_EQ(album_->DeleteTrackList(1, &first), KV_E_NOT_VALID_FILE);
  EXPECT_EQ(album_->MoveTrackList(1, &first, 1, &reported), KV_E_NOT_VALID_FILE);
  EXPECT_EQ(album_->DeleteTrack(401), KV_E_NOT_VALID_FILE);
}

// A track whose list is empty and lies at the origin has an all-zero entry; it stays a track.
TEST_F(AlbumTest, EmptyListAtTheOriginStaysATrack) {
  CreateAlbum();
  // No album list is written first, so this track starts at unit 0, and an empty list has length
  // 0. Its entry looks just like an unused one, and only the count tells them apart.
  ASSERT_EQ(album_->AddTrack(nullptr, NewList().get()), S_OK);
  ASSERT_EQ(album_->AddTrack(nullptr, ListOfRecord(16, 1).get()), S_OK);
  EXPECT_EQ(Entry(1), "00 00 00 00");
  // Deleting nothing still tidies the directory, as the entries behind the tracks are dropped. The
  // zero entry within the count must survive that.
  ASSERT_EQ(album_->DeleteTrackList(0, nullptr), S_OK);
  EXPECT_EQ(TrackCount(), 2);
  // The empty track changes places with the other one. Both start at unit 0, since the empty one
  // took up no space.
  ASSERT_EQ(album_->MoveTrack(2, 1), S_OK);
  EXPECT_EQ(Entry(1), "00 00 00 04");
  EXPECT_EQ(Entry(2), "00 00 00 00");
  EXPECT_EQ(TrackCount(), 2);
}

TEST_F(AlbumTest, RegionsAnEntryCannotNameAreRefusedBeforeWriting) {
  CreateAlbum();
  // Three values of 65520 bytes: longer than 32767 units.
  auto long_list = NewList();
  // Each record has a 12-byte head, so the list takes 3 * 65532 = 196596 bytes, or 49149 units. A
  // length above 32767 would run into the released bit.
  for (int i = 0; i < 3; ++i) long_list->AddItem(NewAttribute(0x52, Bytes(65520, 7)).get());
  const Bytes before = ReadFileBytes(path_);
  EXPECT_EQ(album_->AddTrack(nullptr, long_list.get()), E_INVALIDARG);
  EXPECT_EQ(ReadFileBytes(path_), before);

  // The longest region that fits: 32767 units.
  auto longest = NewList();
  longest->AddItem(NewAttribute(0x52, Bytes(65520, 7)).get());
  longest->AddItem(NewAttribute(0x52, Bytes(65508, 8)).get());
  // The first two records take 65532 and 65520 bytes. An attribute without a value still takes 16,
  // which brings the sum to 131068 bytes, exactly 32767 units.
  longest->AddItem(NewAttribute(0x52, {}).get());
  ASSERT_EQ(album_->AddTrack(nullptr, longest.get()), S_OK);
  EXPECT_EQ(Entry(1), "00 00 7F FF");

  // A region may start at unit 65535 but not at 65536. Raw writes set the file's end.
  BYTE byte = 0;
  LONG one = 1;
  // One byte written just below unit 65535 makes the file end at 1664 + 65535 * 4, so the next
  // append starts at the highest unit that 16 bits can hold.
  ASSERT_EQ(album_->PutRawData(1664 + 0xFFFF * 4 - 1, 1, &one, &byte), S_OK);
  ASSERT_EQ(album_->AddTrack(nullptr, ListOfRecord(16, 1).get()), S_OK);
  EXPECT_EQ(Entry(2), "FF FF 00 04");
  const Bytes full = ReadFileBytes(path_);
  // The file now ends 4 units further on, at unit 65539, which no entry can name. The append is
  // refused before any byte is written.
  EXPECT_EQ(album_->AddTrack(nullptr, ListOfRecord(16, 1).get()), kListFull);
  EXPECT_EQ(ReadFileBytes(path_), full);
}

TEST_F(AlbumTest, AppendingAfterAnOddFileEndStartsAtTheNextUnit) {
  CreateAlbum();
  BYTE bytes[3] = {1, 2, 3};
  LONG three = 3;
  // The file now ends at 1667, in the middle of a unit. Entries count whole units from the origin,
  // so the append has to move up to 1668, which is unit 1.
  ASSERT_EQ(album_->PutRawData(1664, 3, &three, bytes), S_OK);
  ASSERT_EQ(album_->AddTrack(nullptr, ListOfRecord(16, 1).get()), S_OK);
  EXPECT_EQ(Entry(1), "00 01 00 04");
  // The byte skipped between the old end and the new region reads as zero.
  EXPECT_EQ(HexAt(path_, 1664, 4), "01 02 03 00");
  ComPtr<IKorvelAttributeList> track;
  ASSERT_EQ(album_->GetTrack(1, IidPtr(track), track.out()), S_OK);
  EXPECT_EQ(CountOf(track.get()), 1);
}

// An append lands at the file's end also when another write moved the end since the last
// append: through the object, through its handle, or through a second open where this one
// shares writing.
TEST_F(AlbumTest, AnAppendLandsAtTheEndAnotherWriteLeft) {
  // Both opens have to share reading and writing, or the second one could not open the file beside
  // the first.
  constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const Bytes sixteen(16, 0x77);
  const struct {
    const char* name;
    ULONG share;
    std::function<void()> extend;  // 16 bytes more at 1680
  } cases[] = {
      {"raw data of the object", 0,
       [&] {
         // `actual` also goes in: it holds the number of bytes to write.
         LONG actual = 16;
         ASSERT_EQ(album_->PutRawData(1680, 16, &actual, const_cast<BYTE*>(sixteen.data())), S_OK);
       }},
      {"a write through its handle", 0,
       [&] {
         LONG handle = 0;
         ASSERT_EQ(album_->get_Handle(&handle), S_OK);
         const auto file = static_cast<platform::FileHandle>(handle);
         // This moves the position of the object's own handle and writes behind its back, so
         // neither a remembered end nor a remembered position would be right afterwards.
         ASSERT_EQ(platform::SetFilePointer(file, 1680, platform::MoveMethod::kBegin), 1680u);
         DWORD done = 0;
         ASSERT_TRUE(platform::WriteFile(file, sixteen.data(), 16, &done));
       }},
      {"another open's append", kShareAll,
       [&] {
         auto other = NewObjectOf<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2);
         ASSERT_EQ(other->Open(Name(), GENERIC_READ | GENERIC_WRITE, kShareAll), S_OK);
         // The other object also adds a track to the directory, so the first one has to take the
         // current count from the file as well as the current end.
         ASSERT_EQ(other->AddTrack(nullptr, ListOfRecord(16, 7).get()), S_OK);
         ASSERT_EQ(other->Close(), S_OK);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CreateAlbum();
    // CreateAlbum opens the file without sharing. It is closed and opened again so that the case's
    // share mode applies.
    album_->Close();
    ASSERT_EQ(album_->Open(Name(), GENERIC_READ | GENERIC_WRITE, c.share), S_OK);
    ASSERT_EQ(album_->AddTrack(nullptr, ListOfRecord(16, 1).get()), S_OK);
    c.extend();
    // Each case takes the end from 1680 to 1696. An ASSERT inside the lambda leaves only the
    // lambda, so this check also stops the test when `extend` failed.
    ASSERT_EQ(FileSize(), 1696u);
    auto last = ListOfRecord(16, 9);
    ASSERT_EQ(album_->AddTrack(nullptr, last.get()), S_OK);
    // 1696 is 32 bytes, or 8 units, behind the origin. The number of the new track is 2 in the
    // first two cases and 3 after the other open's append, hence the lookup by count.
    EXPECT_EQ(Entry(TrackCount()), "00 08 00 04");
    EXPECT_EQ(FileSize(), 1712u);
    EXPECT_EQ(HexAt(path_, 1696, 16), ListHex(last.get()));
    album_->Close();
  }
}

TEST_F(AlbumTest, RawAccessKeepsTheFilePosition) {
  CreateAlbum();
  LONG handle = 0;
  album_->get_Handle(&handle);
  const auto file = static_cast<platform::FileHandle>(handle);
  // An arbitrary position that none of the raw calls below would leave behind by chance. Each of
  // them must put it back.
  platform::SetFilePointer(file, 77, platform::MoveMethod::kBegin);
  BYTE data[8] = {};
  LONG actual = 0;
  ASSERT_EQ(album_->GetRawData(0, 4, &actual, data), S_OK);
  EXPECT_EQ(actual, 4);
  EXPECT_EQ(ToHex(data, 4), "41 4C 2D 30");
  EXPECT_EQ(platform::SetFilePointer(file, 0, platform::MoveMethod::kCurrent), 77u);
  ASSERT_EQ(album_->GetRawData(1660, 8, &actual, data), S_OK);
  // Four of the eight bytes asked for exist between 1660 and 1664. A short read is a success, and
  // `actual` tells how much was read.
  EXPECT_EQ(actual, 4);  // up to the end of the file

  const Bytes before = ReadFileBytes(path_);
  BYTE put[4] = {9, 9, 9, 9};
  actual = 4;
  // `actual` asks for 4 bytes while the size given is 2, so the call is refused before it writes.
  EXPECT_EQ(album_->PutRawData(100, 2, &actual, put), E_INVALIDARG);
  EXPECT_EQ(ReadFileBytes(path_), before);
  EXPECT_EQ(album_->GetRawData(0, 4, &actual, nullptr), E_POINTER);
  EXPECT_EQ(album_->PutRawData(-1, 4, &actual, put), E_FAIL);
  // When `actual` is below the size, it decides: two of the four bytes are written and the file
  // ends at 1666.
  actual = 2;
  ASSERT_EQ(album_->PutRawData(1664, 4, &actual, put), S_OK);
  EXPECT_EQ(actual, 2);
  EXPECT_EQ(FileSize(), 1666u);
  // The position is checked after the refused calls and after the successful write together.
  EXPECT_EQ(platform::SetFilePointer(file, 0, platform::MoveMethod::kCurrent), 77u);
}

// Every editing operation, failing at each platform call in turn: a failure leaves the
// directory as it was and every track readable.
TEST_F(AlbumTracksTest, FailurePartWayRestoresTheDirectory) {
  CreateWithTracks(3);
  // The replaced region of ta is noted in entry 4, so the operations also have a released entry to
  // restore.
  ASSERT_EQ(album_->PutTrack(1, nullptr, ListOfRecord(16, 0x33).get()), S_OK);  // a released entry
  album_->Close();
  const Bytes prepared = ReadFileBytes(path_);
  auto new_list = ListOfRecord(40, 1);  // made before any fault is armed
  const std::vector<std::pair<std::string, std::function<HRESULT()>>> operations = {
      {"add", [&] { return album_->AddTrack(nullptr, new_list.get()); }},
      {"put", [&] { return album_->PutTrack(2, nullptr, new_list.get()); }},
      {"insert", [&] { return album_->InsertTrack(2, nullptr, new_list.get()); }},
      {"delete", [&] { return album_->DeleteTrack(2); }},
      {"delete list",
       [&] {
         // The numbers are not in ascending order, so a failure part way meets a reordering of
         // both tracks and released entries.
         USHORT tracks[] = {3, 1};
         return album_->DeleteTrackList(2, tracks);
       }},
      {"move list",
       [&] {
         USHORT tracks[] = {3};
         USHORT at = 0;
         return album_->MoveTrackList(1, tracks, 1, &at);
       }},
  };
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.first);
    SweepScenario scenario;
    // Every run starts from the same bytes and a newly opened file, so the damage of one fault
    // cannot carry over to the next.
    scenario.setup = [&] { RestoreAndOpen(prepared); };
    scenario.action = operation.second;
    scenario.check = [&](HRESULT hr, bool fired, const platform::faults::Fault& fault) {
      ExpectFailureWhenFired(hr, fired, fault);
      // The file is closed before it is read from outside and opened again below for reading.
      album_->Close();
      // A run that succeeded has changed the directory as intended, so comparing it with the
      // prepared one makes sense only after a failure.
      if (SUCCEEDED(hr)) return;
      const Bytes now = ReadFileBytes(path_);
      // The ranges below take the first 1664 bytes and would run past the end of a shorter file.
      ASSERT_GE(now.size(), 1664u);
      // Only the header and the directory are compared. A failed append may leave bytes behind the
      // old data, which no entry names.
      EXPECT_EQ(Bytes(now.begin(), now.begin() + 1664),
                Bytes(prepared.begin(), prepared.begin() + 1664));
      ASSERT_EQ(album_->Open(Name(), GENERIC_READ, 0), S_OK);
      // Number 0 reads the album list, so the loop covers it and the three tracks through the
      // restored entries.
      for (USHORT n = 0; n <= 3; ++n) {
        ComPtr<IKorvelAttributeList> list;
        EXPECT_EQ(album_->GetTrack(n, IidPtr(list), list.out()), S_OK);
      }
      album_->Close();
    };
    // Faults in moving the file position and setting the file's end are included, since an edit
    // that fails at those steps has to restore the directory just as after a failed write.
    SweepFaults(scenario, {Op::kRead, Op::kWrite, Op::kMove, Op::kSetEnd, Op::kAlloc});
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
