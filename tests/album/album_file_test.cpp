// The album file: the skeleton, the header and its properties, the data origin, and reading
// track lists through the directory.
#include <cstring>
#include <string>

#include "album/album_fixtures.h"
#include "album/korvel_album_file.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Op;

// Create and PutHeader both need write access; tests that only read an existing file open it with
// GENERIC_READ alone.
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// A file of `size` zero bytes with `hex` written at `offset`.
void WriteAlbumBytes(const std::string& path, size_t size,
                     const std::vector<std::pair<size_t, std::string>>& pieces) {
  // Each piece has to lie wholly inside `size`, because the copy checks no bounds. Pieces are
  // applied in order, so a later one overwrites an earlier one where they overlap.
  Bytes bytes(size, 0);
  for (const auto& piece : pieces) {
    const Bytes data = FromHex(piece.second);
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(piece.first));
  }
  WriteFileBytes(path, bytes);
}

TEST_F(AlbumTest, CreateWritesTheZeroSkeletonAndAZeroHeader) {
  ASSERT_EQ(album_->Create(Name(), kReadWrite, 0), S_OK);
  // The skeleton is 44 bytes of header area plus 405 directory entries of 4 bytes: 44 + 405 * 4 =
  // 1664.
  EXPECT_EQ(FileSize(), 1664u);
  EXPECT_EQ(ReadFileBytes(path_), Bytes(1664, 0));
  ScopedRecord<_KVAL_FILEHEADER> header;
  // GetHeader succeeds although the file holds zeros where the magic would be, so reading a header
  // does not depend on PutHeader having run.
  ASSERT_EQ(album_->GetHeader(&header), S_OK);
  const _KVAL_FILEHEADER zero = {};
  EXPECT_EQ(std::memcmp(header.get(), &zero, sizeof zero), 0);
}

TEST_F(AlbumTest, PutHeaderWritesMagicAndFieldsBigEndian) {
  ASSERT_EQ(album_->Create(Name(), kReadWrite, 0), S_OK);
  // 1664 is 0x680, which gives the bytes 00 00 06 80 at offset 12. Every field has a different
  // byte pattern, so a swapped field or byte order shows up in the dump.
  _KVAL_FILEHEADER header = {2, 0x0102, 0x11223344, 1664, {}, 7};
  for (BYTE i = 0; i < 16; ++i) header.m_RVID[i] = i;
  ASSERT_EQ(album_->PutHeader(&header), S_OK);
  // The fields end at byte 36. Dumping 48 bytes also covers the 8 bytes up to the directory and
  // entry 0 at offset 44, which have to stay zero.
  EXPECT_EQ(HexAt(path_, 0, 48),
            "41 4C 2D 30 00 02 01 02 11 22 33 44 00 00 06 80 00 01 02 03 04 05 06 07 08 09 0A 0B "
            "0C 0D 0E 0F 00 00 00 07 00 00 00 00 00 00 00 00 00 00 00 00");
  ScopedTaskMem<_KVAL_FILEHEADER> back;
  ASSERT_EQ(album_->GetHeader(&back), S_OK);
  EXPECT_EQ(std::memcmp(back.get(), &header, sizeof header), 0);
  // InitHeader clears the caller's record, m_AlbumNum going from 7 to 0, so it has to come after
  // the comparison that still needs the old values.
  EXPECT_EQ(album_->InitHeader(&header), S_OK);
  EXPECT_EQ(header.m_AlbumNum, 0u);
  EXPECT_EQ(album_->PutHeader(nullptr), E_POINTER);
  EXPECT_EQ(album_->GetHeader(nullptr), E_POINTER);
}

TEST_F(AlbumTest, PropertiesReadAndWriteHeaderFields) {
  CreateAlbum();
  BYTE rvid[16];
  for (BYTE i = 0; i < 16; ++i) rvid[i] = static_cast<BYTE>(0xA0 + i);
  ASSERT_EQ(album_->PutProperty(5, 0, 6, rvid, 16), S_OK);
  USHORT type = 0, length = 0;
  BYTE back[16] = {};
  // The second argument is 9 here but was 0 when writing, and the same value comes back, so it
  // does not select anything for this property. `length` goes in as 0 and is purely a result.
  ASSERT_EQ(album_->GetProperty(5, 9, &type, back, &length), S_OK);
  EXPECT_EQ(type, 6);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(ToHex(back, 16), HexAt(path_, 16, 16));
  EXPECT_EQ(ToHex(back, 16), ToHex(rvid, 16));
  // The number is handed over in host byte order and stored big-endian at offset 32, the place
  // PutHeader uses for m_AlbumNum.
  ULONG number = 0x01020304;
  ASSERT_EQ(album_->PutProperty(6, 0, 3, reinterpret_cast<BYTE*>(&number), 4), S_OK);
  EXPECT_EQ(HexAt(path_, 32, 4), "01 02 03 04");
  // Ids 7 and 0 name no property and get an error code of their own instead of E_INVALIDARG.
  EXPECT_EQ(album_->GetProperty(7, 0, &type, back, &length), static_cast<HRESULT>(0x8004100F));
  EXPECT_EQ(album_->GetProperty(0, 0, &type, back, &length), static_cast<HRESULT>(0x8004100F));
}

TEST_F(AlbumTest, OpenTakesTheDataOriginFromOffsetTwelve) {
  // Origin 2048; entry 1 = 00 03 00 05 names the 20 bytes 12 bytes after it.
  const std::string record = "69 00 52 00 00 14 00 00 00 00 00 00 01 02 03 04 05 06 07 08";
  // The bytes at offset 4 set a track count of 1. No magic is written, and Open accepts the file
  // all the same. The file ends exactly where the record does, at 2048 + 12 + 20 = 2080, so a read
  // at a wrong origin cannot find these bytes.
  WriteAlbumBytes(path_, 2048 + 12 + 20,
                  {{4, "00 01"}, {12, "00 00 08 00"}, {48, "00 03 00 05"}, {2060, record}});
  ASSERT_EQ(album_->Open(Name(), GENERIC_READ, 0), S_OK);
  ComPtr<IKorvelAttributeList> list;
  ASSERT_EQ(album_->GetTrack(1, IidPtr(list), list.out()), S_OK);
  EXPECT_EQ(ListHex(list.get()), record);
}

TEST_F(AlbumTest, GetTrackOfEmptyReleasedAndForeignEntries) {
  // The track count at offset 4 stays 0. Entry 2 has the top bit of its length word set (80 04),
  // which marks a released region of 4 units.
  WriteAlbumBytes(path_, 1664,
                  {{12, "00 00 06 80"}, {44 + 4 * 5, "00 00 00 00"}, {44 + 4 * 2, "00 01 80 04"}});
  ASSERT_EQ(album_->Open(Name(), GENERIC_READ, 0), S_OK);
  // GetTrack does not compare the number with the track count: 5 and 400 lie above the count of 0
  // and still give an empty list, because their entries are zero.
  for (USHORT track : {USHORT{0}, USHORT{5}, USHORT{400}}) {
    SCOPED_TRACE(track);
    ComPtr<IKorvelAttributeList> list;
    ASSERT_EQ(album_->GetTrack(track, IidPtr(list), list.out()), S_OK);
    EXPECT_EQ(CountOf(list.get()), 0);
  }
  // A non-null start value makes the later null check meaningful: a failing GetTrack has to clear
  // the caller's pointer itself.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(album_->GetTrack(2, &IID_IKorvelAttributeList, &out), static_cast<HRESULT>(0x80041011));
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  // The interface is checked even for an empty list; a list object cannot be handed out as a
  // sequence.
  EXPECT_EQ(album_->GetTrack(0, &IID_IKVALSeq, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Behind track 400 lies no directory.
  EXPECT_EQ(album_->GetTrack(401, &IID_IKorvelAttributeList, &out), E_INVALIDARG);
  EXPECT_EQ(album_->GetTrack(0xFFFF, &IID_IKorvelAttributeList, &out), E_INVALIDARG);
}

TEST_F(AlbumTest, TrackListsUseTheAlbumFactoryAndTheAlbumListThePlainOne) {
  // The same sequence record with its end record as the album list and as track 1.
  const std::string seq =
      "69 00 81 00 00 18 00 00 00 00 00 00 00 01 00 00 00 00 00 10 00 00 00 20 "
      "69 00 82 00 00 10 00 00 00 00 00 00 00 00 00 00";
  // The record and its end take 24 + 16 = 40 bytes, or 10 units (0x0A). Entries 0 and 1 both start
  // at unit 0, so the two lists are read from the very same bytes and differ only in how they are
  // built.
  WriteAlbumBytes(
      path_, 1664 + 40,
      {{4, "00 01"}, {12, "00 00 06 80"}, {44, "00 00 00 0A 00 00 00 0A"}, {1664, seq}});
  ASSERT_EQ(album_->Open(Name(), GENERIC_READ, 0), S_OK);
  ComPtr<IKorvelAttributeList> album_list, track;
  ASSERT_EQ(album_->GetTrack(0, IidPtr(album_list), album_list.out()), S_OK);
  ASSERT_EQ(album_->GetTrack(1, IidPtr(track), track.out()), S_OK);
  EXPECT_EQ(CountOf(album_list.get()), 2);  // the sequence and a plain 0x82 record
  // For a track, 0x81 opens a group that runs to its 0x82 record, so the two records become one
  // item.
  ASSERT_EQ(CountOf(track.get()), 1);
  ComPtr<IKVALSeq> item;
  ASSERT_EQ(track->GetItemByIndex(0, IidPtr(item), item.out()), S_OK);
  ScopedTaskMem<_KVAL_SEQ> value;
  ASSERT_EQ(item->GetSeq(&value), S_OK);
  EXPECT_EQ(value->m_End, 0x20u);
  // The end record is not an item of the list, yet saving the sequence writes it again, so all 40
  // bytes come back.
  EXPECT_EQ(ListHex(track.get()), seq);
}

TEST_F(AlbumTest, StrayGroupEndOutsideAGroupIsAPlainAttribute) {
  // Entry 1, at offset 48, covers 4 units, the 16 bytes of a single 0x82 record that no 0x81
  // precedes.
  WriteAlbumBytes(path_, 1664 + 16,
                  {{4, "00 01"},
                   {12, "00 00 06 80"},
                   {48, "00 00 00 04"},
                   {1664, "69 00 82 00 00 10 00 00 00 00 00 00 00 00 00 00"}});
  ASSERT_EQ(album_->Open(Name(), GENERIC_READ, 0), S_OK);
  ComPtr<IKorvelAttributeList> track;
  ASSERT_EQ(album_->GetTrack(1, IidPtr(track), track.out()), S_OK);
  ASSERT_EQ(CountOf(track.get()), 1);
  ComPtr<IKorvelAttribute> item;
  ASSERT_EQ(track->GetItemByIndex(0, IidPtr(item), item.out()), S_OK);
  BYTE id = 0;
  item->get_id(&id);
  EXPECT_EQ(id, 0x82);
  LONG size = 0;
  ScopedTaskMem<BYTE> value;
  ASSERT_EQ(item->GetValue(&value, &size), S_OK);
  // The value is what follows the 12-byte record head: 16 - 12 = 4 bytes.
  EXPECT_EQ(ToHex(value.get(), static_cast<size_t>(size)), "00 00 00 00");
  ComPtr<IKVALSeq> not_seq;
  EXPECT_EQ(item->QueryInterface(IID_IKVALSeq, not_seq.out()), E_NOINTERFACE);
}

TEST_F(AlbumTest, CloseTwiceAndOperationsWithoutAFile) {
  CreateAlbum();
  EXPECT_EQ(album_->Close(), S_OK);
  // S_FALSE tells the caller that there was nothing to close; it still counts as success for
  // SUCCEEDED.
  EXPECT_EQ(album_->Close(), S_FALSE);
  LONG handle = -1;
  EXPECT_EQ(album_->get_Handle(&handle), S_OK);
  // A handle of 0 stands for no open file. The variable starts at -1 so that the 0 must come from
  // the call.
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(album_->put_Handle(5), E_NOTIMPL);
  // Flush has nothing to do without a file and succeeds, unlike the header and track calls below,
  // which answer 0x80041006.
  EXPECT_EQ(album_->Flush(), S_OK);
  ScopedTaskMem<_KVAL_FILEHEADER> header;
  EXPECT_EQ(album_->GetHeader(&header), static_cast<HRESULT>(0x80041006));
  _KVAL_FILEHEADER record = {};
  EXPECT_EQ(album_->PutHeader(&record), static_cast<HRESULT>(0x80041006));
  USHORT count = 0;
  EXPECT_EQ(album_->GetTrackCount(&count), static_cast<HRESULT>(0x80041006));
  EXPECT_EQ(album_->AddTrack(nullptr, NewList().get()), static_cast<HRESULT>(0x80041006));
}

TEST_F(AlbumTest, OpenAndCreateErrorsMapToCodes) {
  EXPECT_EQ(album_->Open(nullptr, GENERIC_READ, 0), E_INVALIDARG);
  EXPECT_EQ(album_->Create(nullptr, kReadWrite, 0), E_INVALIDARG);
  // The string is a named variable because the BSTR is only a pointer into it and has to stay
  // valid during the call.
  std::u16string missing_dir = U16(dir_.File("none/ALBUM.KVL"));
  EXPECT_EQ(album_->Open(const_cast<BSTR>(missing_dir.c_str()), GENERIC_READ, 0), E_INVALIDARG);
  // The directory exists and only the file is missing, which gives a different code from the
  // missing directory above.
  EXPECT_EQ(album_->Open(Name(), GENERIC_READ, 0), static_cast<HRESULT>(0x80041001));
  {
    ScopedFault fault(FailNth(Op::kOpen, 1, false, 5));
    EXPECT_EQ(album_->Create(Name(), kReadWrite, 0), static_cast<HRESULT>(0x8004100B));
  }
  {
    ScopedFault fault(FailNth(Op::kWrite, 1));
    EXPECT_EQ(album_->Create(Name(), kReadWrite, 0), static_cast<HRESULT>(0x80041008));
  }
  LONG handle = -1;
  album_->get_Handle(&handle);
  EXPECT_EQ(handle, 0);  // a failed skeleton write leaves no partial album behind
  EXPECT_FALSE(platform::FileExists(path_.c_str()));
  ASSERT_EQ(album_->Create(Name(), kReadWrite, 0), S_OK);
  {
    ScopedFault fault(FailNth(Op::kClose, 1));
    // A failed close keeps the object's file open. That is why the next Close answers S_OK and not
    // the S_FALSE of an object without a file.
    EXPECT_EQ(album_->Close(), static_cast<HRESULT>(0x80041003));
  }
  EXPECT_EQ(album_->Close(), S_OK);
}

TEST_F(AlbumTest, ShortFileGivesReadErrorsAndStillHandsOutTheRecord) {
  WriteFileBytes(path_, Bytes(20, 0x55));
  // Twenty bytes are enough for Open, which needs offsets 12 to 15 for the data origin, but not
  // for a whole header.
  ASSERT_EQ(album_->Open(Name(), GENERIC_READ, 0), S_OK);
  ScopedRecord<_KVAL_FILEHEADER> header;
  EXPECT_EQ(album_->GetHeader(&header), static_cast<HRESULT>(0x80041005));
  // The record is allocated and zeroed even though the call fails, so the caller has to free it on
  // this path too.
  ASSERT_NE(header.get(), nullptr);
  const _KVAL_FILEHEADER zero = {};
  EXPECT_EQ(std::memcmp(header.get(), &zero, sizeof zero), 0);
  USHORT count = 0;
  EXPECT_EQ(album_->GetTrackCount(&count), S_OK);
  // The count is read alone from offsets 4 and 5 and returned as it stands, without a check
  // against the 400 tracks a directory can hold.
  EXPECT_EQ(count, 0x5555);
  ComPtr<IKorvelAttributeList> list;
  // Entry 1 would lie at offset 48, behind the end of the 20-byte file.
  EXPECT_EQ(album_->GetTrack(1, IidPtr(list), list.out()), static_cast<HRESULT>(0x80041005));
}

TEST_F(AlbumTest, OpenKeepsThePreviousOriginWhenOffsetTwelveCannotBeRead) {
  auto* album = static_cast<CKorvelAlbumFile*>(album_.get());
  // Before any file is opened, the origin is 1664, the end of the skeleton.
  EXPECT_EQ(album->data_origin(), 1664u);
  // 0x690 is 1680, deliberately different from the initial 1664, so a kept origin can be told from
  // a reset one.
  WriteAlbumBytes(path_, 1664, {{12, "00 00 06 90"}});
  ASSERT_EQ(album_->Open(Name(), GENERIC_READ, 0), S_OK);
  EXPECT_EQ(album->data_origin(), 0x690u);
  const std::string short_path = dir_.File("SHORT.KVL");
  // Fourteen bytes hold just two of the four bytes at offset 12.
  WriteFileBytes(short_path, Bytes(14, 0));
  std::u16string short_name = U16(short_path);
  // Open is called while the first album is still open; no Close is needed in between.
  EXPECT_EQ(album_->Open(const_cast<BSTR>(short_name.c_str()), GENERIC_READ, 0),
            static_cast<HRESULT>(0x80041005));
  EXPECT_EQ(album->data_origin(), 0x690u);
  LONG handle = 0;
  album_->get_Handle(&handle);
  EXPECT_NE(handle, 0);  // the short file stays open
  // Create keeps the origin too.
  ASSERT_EQ(album_->Create(Name(), kReadWrite, 0), S_OK);
  EXPECT_EQ(album->data_origin(), 0x690u);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
