// The list file: create, open and close, the header and its names, properties, the revision
// stamp, the track queries and the list's own attribute list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pblist/pblist_fixture.h"

namespace korvel {
namespace testing {
namespace {

using PbListFileTest = PbListTest;

// A null BSTR and an empty one both become an empty string here, so the name checks below pass for
// either and can't tell which of the two the list returned.
std::u16string Text(BSTR bstr) { return bstr == nullptr ? u"" : std::u16string(bstr); }

TEST_F(PbListFileTest, ACreatedListIsSixteenKilobytesOfZerosWithNoTracks) {
  WriteFileBytes(ListPath(), Bytes(20000, 0x5A));  // replaced, not reused
  ASSERT_EQ(CreateList(), S_OK);
  EXPECT_EQ(ReadFileBytes(ListPath()), Bytes(kListBytes, 0));
  // The odd starting value makes the next check fail if GetTrackCount returns S_OK without writing
  // its output.
  USHORT count = 99;
  EXPECT_EQ(list_->GetTrackCount(&count), S_OK);
  EXPECT_EQ(count, 0);

  ScopedRecord<_KVA_PBLISTHEADER> got;
  ASSERT_EQ(list_->GetHeader(&got), S_OK);
  _KVA_PBLISTHEADER zero;
  list_->InitHeader(&zero);
  EXPECT_EQ(got->m_MakerCode, 0);
  EXPECT_EQ(got->m_Revision, 0u);
  EXPECT_EQ(got->m_TrackCount, 0);
  EXPECT_EQ(std::memcmp(got->m_ContentsKey, zero.m_ContentsKey, 8), 0);
  EXPECT_EQ(Text(got->m_Name1), u"");
  EXPECT_EQ(Text(got->m_Name2), u"");
  LONG handle = 0;
  EXPECT_EQ(list_->get_Handle(&handle), S_OK);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(list_->put_Handle(7), E_NOTIMPL);
  EXPECT_EQ(list_->Close(), S_OK);
  // Asking for the handle stays valid after Close: the call still succeeds, and zero is the answer
  // that means no file is held.
  EXPECT_EQ(list_->get_Handle(&handle), S_OK);
  EXPECT_EQ(handle, 0);
}

// The caller doesn't control two of the fields. Maker code 9 comes back as 3, and revision 500 is
// replaced by the object's first stamp, 1. The other values set here reach the file as given, with
// numbers stored high byte first.
TEST_F(PbListFileTest, PutHeaderWritesTheImageAndTrailerThenStampsOverTheirRevision) {
  ASSERT_EQ(CreateList(), S_OK);
  _KVA_PBLISTHEADER header;
  list_->InitHeader(&header);
  header.m_MakerCode = 9;
  header.m_Revision = 500;
  header.m_InfSize = 0x1122;
  header.m_TrackCount = 0;
  header.m_Version = 0x0102;
  for (int i = 0; i < 8; ++i) {
    header.m_ContentsKey[i] = static_cast<BYTE>(0xC0 + i);
    header.m_MAC[i] = static_cast<BYTE>(0xD0 + i);
  }
  header.m_UpdateDate = 0x20240501;
  ASSERT_EQ(list_->PutHeader(&header), S_OK);

  const std::string path = ListPath();
  EXPECT_EQ(HexAt(path, 0, 12), "54 4C 2D 30 00 00 00 03 00 00 00 01");
  // The range runs from offset 12 to 25: four bytes still zero, the two character codes at 16 and
  // 18, the attribute size 0x1122 at 20, the track count at 22 and the version at 24.
  EXPECT_EQ(HexAt(path, 12, 14), "00 00 00 00 00 00 00 00 11 22 00 00 01 02");
  EXPECT_EQ(HexAt(path, 808, 8), "C0 C1 C2 C3 C4 C5 C6 C7");
  EXPECT_EQ(HexAt(path, 824, 8), "D0 D1 D2 D3 D4 D5 D6 D7");
  EXPECT_EQ(HexAt(path, 844, 4), "20 24 05 01");
  // The last 16 bytes of the file are the trailer. Its first 12 repeat the start of the header, so
  // a stamp has to update offset 8 and offset 16376 together.
  EXPECT_EQ(HexAt(path, 16368, 16), "54 4C 2D 30 00 00 00 03 00 00 00 01 00 00 00 00");

  ScopedRecord<_KVA_PBLISTHEADER> got;
  ASSERT_EQ(list_->GetHeader(&got), S_OK);
  EXPECT_EQ(got->m_MakerCode, 3);
  EXPECT_EQ(got->m_Revision, 1u);
  EXPECT_EQ(got->m_InfSize, 0x1122);
  EXPECT_EQ(got->m_Version, 0x0102);
  EXPECT_EQ(got->m_UpdateDate, 0x20240501u);
  EXPECT_EQ(std::memcmp(got->m_MAC, header.m_MAC, 8), 0);
}

// Opening a file doesn't take over its stored revision. The object counts its own stamps from
// zero, so PutHeader turns the stored 57 into 1 and the following AddTrack makes it 2. Code that
// compares revisions can therefore see the number go down after a reopen.
TEST_F(PbListFileTest, TheRevisionCounterBelongsToTheObjectNotTheFile) {
  Bytes bytes(kListBytes, 0);
  bytes[11] = 57;     // revision 57 in the header
  bytes[16379] = 57;  // and in the trailer
  WriteFileBytes(ListPath(), bytes);
  ASSERT_EQ(OpenList(), S_OK);
  _KVA_PBLISTHEADER header;
  list_->InitHeader(&header);
  ASSERT_EQ(list_->PutHeader(&header), S_OK);
  EXPECT_EQ(HexAt(ListPath(), 8, 4), "00 00 00 01");
  EXPECT_EQ(HexAt(ListPath(), 16376, 4), "00 00 00 01");
  ASSERT_EQ(list_->AddTrack(4), S_OK);
  EXPECT_EQ(Revision(), 2u);
}

// Property 0x2C is the header's own revision field, which makes the order visible. The stamp
// writes 1 to header and trailer, then the property write puts 1000 (0x3E8) over the header's copy
// alone. The two copies now differ on purpose, so this test reads the bytes directly; the
// fixture's Revision() would report the mismatch.
TEST_F(PbListFileTest, PutPropertyStampsFirstThenWritesTheField) {
  ASSERT_EQ(CreateList(), S_OK);
  ULONG revision = 1000;
  ASSERT_EQ(list_->PutProperty(0x2C, 0, 6, reinterpret_cast<BYTE*>(&revision), 4), S_OK);
  EXPECT_EQ(HexAt(ListPath(), 8, 4), "00 00 03 E8");
  EXPECT_EQ(HexAt(ListPath(), 16376, 4), "00 00 00 01");

  USHORT type = 0;
  USHORT length = 0;
  ULONG value = 0;
  // The value comes back in host byte order although the file holds it high byte first. The type
  // reported is the field's own, 3, and not the 6 that was passed to PutProperty.
  ASSERT_EQ(list_->GetProperty(0x2C, 5, &type, reinterpret_cast<BYTE*>(&value), &length), S_OK);
  EXPECT_EQ(value, 1000u);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(length, 4);

  USHORT extra[1] = {0};
  ULONG extra_value = 0xA1B2C3D4;
  ASSERT_EQ(list_->PutProperty(0x36, 0, 3, reinterpret_cast<BYTE*>(&extra_value), 4), S_OK);
  EXPECT_EQ(HexAt(ListPath(), 12, 4), "A1 B2 C3 D4");
  EXPECT_EQ(HexAt(ListPath(), 16376, 4), "00 00 00 02");
  std::u16string name(256, u'\0');
  ASSERT_EQ(list_->GetProperty(0x32, 0, &type, reinterpret_cast<BYTE*>(&name[0]), &length), S_OK);
  EXPECT_EQ(type, 4);
  EXPECT_EQ(length, 256);
  // An unknown id fails in the engine, after the stamp.
  EXPECT_EQ(list_->PutProperty(0x37, 0, 2, reinterpret_cast<BYTE*>(extra), 2),
            KV_E_UNKNOWN_PROPERTY);
  // The refused write still used up a revision: the trailer moved from 2 to 3 with no field
  // changed. A failed PutProperty is therefore not free of side effects.
  EXPECT_EQ(HexAt(ListPath(), 16376, 4), "00 00 00 03");
  EXPECT_EQ(list_->GetProperty(0x2A, 0, &type, reinterpret_cast<BYTE*>(extra), &length),
            KV_E_UNKNOWN_PROPERTY);
}

// Which names and character codes PutHeader keeps, over stored names "OLD1" (code 1) and
// "OLD2" (code 2).
TEST_F(PbListFileTest, PutHeaderKeepsTheStoredNameThatIsNotGiven) {
  struct Case {
    const char16_t* name1;
    const char16_t* name2;
    // The codes follow their names. A name that is kept keeps its old code too, and the 5 or 6 in
    // the new header is ignored for it.
    const char* codes;  // offsets 16 to 19
    const char* field1;
    const char* field2;
  };
  // With neither name given, null or empty alike, both stored names and both codes are cleared.
  // With just one given, the other is kept: in the third row name 1 becomes "NEW" with code 5,
  // while "OLD2" stays with code 2. The zero after "NEW" also shows that the last character of
  // "OLD1" was wiped and not left behind the shorter name.
  const Case cases[] = {
      {u"", u"", "00 00 00 00", "00 00 00 00 00", "00 00 00 00 00"},
      {nullptr, nullptr, "00 00 00 00", "00 00 00 00 00", "00 00 00 00 00"},
      {u"NEW", u"", "00 05 00 02", "4E 45 57 00 00", "4F 4C 44 32 00"},
      {u"", u"NEW", "00 01 00 06", "4F 4C 44 31 00", "4E 45 57 00 00"},
      {u"AB", u"CD", "00 05 00 06", "41 42 00 00 00", "43 44 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    // Each case needs a fresh file, because the second PutHeader of the case before has changed
    // the stored names.
    ASSERT_EQ(CreateList(), S_OK);
    _KVA_PBLISTHEADER header;
    list_->InitHeader(&header);
    ScopedBstr old1(u"OLD1");
    ScopedBstr old2(u"OLD2");
    header.m_CharCode1 = 1;
    header.m_CharCode2 = 2;
    // The header only points at these strings, so their holders must live until PutHeader has
    // returned.
    header.m_Name1 = old1.get();
    header.m_Name2 = old2.get();
    ASSERT_EQ(list_->PutHeader(&header), S_OK);

    ScopedBstr name1(c.name1);
    ScopedBstr name2(c.name2);
    header.m_CharCode1 = 5;
    header.m_CharCode2 = 6;
    header.m_Name1 = name1.get();
    header.m_Name2 = name2.get();
    ASSERT_EQ(list_->PutHeader(&header), S_OK);
    EXPECT_EQ(HexAt(ListPath(), 16, 4), c.codes);
    EXPECT_EQ(HexAt(ListPath(), 32, 5), c.field1);
    EXPECT_EQ(HexAt(ListPath(), 288, 5), c.field2);
  }
}

TEST_F(PbListFileTest, AWideName2IsStoredAsBigEndianUnitsAndReadBack) {
  ASSERT_EQ(CreateList(), S_OK);
  _KVA_PBLISTHEADER header;
  list_->InitHeader(&header);
  ScopedBstr name2(u"AB");
  // This code selects two bytes per character for name 2. Under the small codes of the previous
  // test the same field holds one byte per character, so the reader needs the stored code to
  // decode the name.
  header.m_CharCode2 = 0x8401;
  header.m_Name2 = name2.get();
  ASSERT_EQ(list_->PutHeader(&header), S_OK);
  EXPECT_EQ(HexAt(ListPath(), 18, 2), "84 01");
  EXPECT_EQ(HexAt(ListPath(), 288, 8), "00 41 00 42 00 00 00 00");
  ScopedRecord<_KVA_PBLISTHEADER> got;
  ASSERT_EQ(list_->GetHeader(&got), S_OK);
  EXPECT_EQ(Text(got->m_Name2), u"AB");
}

// Name 1 has 256 bytes from offset 32 and keeps 255 characters plus a zero. Name 2 has 512 bytes
// from offset 288 and keeps 510 plus two zeros, which leaves room for a two-byte terminator.
// PutHeader succeeds and shortens the text without reporting it.
TEST_F(PbListFileTest, LongNamesAreCutToTheirFields) {
  ASSERT_EQ(CreateList(), S_OK);
  _KVA_PBLISTHEADER header;
  list_->InitHeader(&header);
  ScopedBstr name1(std::u16string(300, u'x').c_str());
  ScopedBstr name2(std::u16string(600, u'y').c_str());
  header.m_Name1 = name1.get();
  header.m_Name2 = name2.get();
  ASSERT_EQ(list_->PutHeader(&header), S_OK);
  const Bytes bytes = ReadFileBytes(ListPath());
  EXPECT_EQ(Bytes(bytes.begin() + 32, bytes.begin() + 287), Bytes(255, 'x'));
  EXPECT_EQ(bytes[287], 0);
  EXPECT_EQ(Bytes(bytes.begin() + 288, bytes.begin() + 798), Bytes(510, 'y'));
  EXPECT_EQ(HexAt(ListPath(), 798, 2), "00 00");
  ScopedRecord<_KVA_PBLISTHEADER> got;
  ASSERT_EQ(list_->GetHeader(&got), S_OK);
  EXPECT_EQ(Text(got->m_Name1), std::u16string(255, u'x'));
  EXPECT_EQ(Text(got->m_Name2), std::u16string(510, u'y'));
}

TEST_F(PbListFileTest, HeaderOperationsNeedAnOpenFileAndARecord) {
  _KVA_PBLISTHEADER header;
  list_->InitHeader(&header);
  _KVA_PBLISTHEADER* got = nullptr;
  // These calls come before CreateList because the missing file has to be reported first; the null
  // record is tried only once a file is open.
  EXPECT_EQ(list_->GetHeader(&got), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(list_->PutHeader(&header), KV_E_NO_FILE_OPEN);
  ASSERT_EQ(CreateList(), S_OK);
  EXPECT_EQ(list_->GetHeader(nullptr), E_POINTER);
  EXPECT_EQ(list_->PutHeader(nullptr), E_POINTER);
  EXPECT_EQ(list_->InitHeader(nullptr), E_POINTER);
  // A null record is turned down before the stamp, unlike an unknown property id, which is turned
  // down after it.
  EXPECT_EQ(Revision(), 0u);
}

// The name is built from the table entry alone, as five upper-case hex digits: 0x1F gives
// QPD0001F.KVA. No audio file is made in this test, so a returned name doesn't prove that the file
// exists.
TEST_F(PbListFileTest, TrackFileNamesComeFromTheListsDirectory) {
  ASSERT_EQ(CreateList(), S_OK);
  ASSERT_EQ(list_->AddTrack(0x1F), S_OK);
  ASSERT_EQ(list_->AddTrack(0xABCD), S_OK);
  ScopedBstr name;
  ASSERT_EQ(list_->GetTrackFileName(1, &name), S_OK);
  EXPECT_EQ(ToMultiByte(name.get()), dir_.path() + "/QPD0001F.KVA");
  name.Reset();
  ASSERT_EQ(list_->GetTrackFileName(2, &name), S_OK);
  EXPECT_EQ(ToMultiByte(name.get()), dir_.path() + "/QPD0ABCD.KVA");
  // The string must be dropped before the failing calls, or the null check after them would see
  // the name from the last success.
  name.Reset();
  EXPECT_EQ(list_->GetTrackFileName(0, &name), E_INVALIDARG);
  EXPECT_EQ(list_->GetTrackFileName(3, &name), E_INVALIDARG);
  EXPECT_EQ(name.get(), nullptr);
  EXPECT_EQ(list_->GetTrackFileName(1, nullptr), E_INVALIDARG);

  USHORT number = 0;
  EXPECT_EQ(list_->GetTrackFileNumber(2, &number), S_OK);
  EXPECT_EQ(number, 0xABCD);
  // Tracks count from 1, and the stored count is the limit, not the size of the table. With two
  // tracks, 3 is just past the end, 400 is the last slot the table has and 401 lies beyond it.
  const USHORT outsides[] = {0, 3, 400, 401, 0xFFFF};
  for (USHORT outside : outsides) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(list_->GetTrackFileNumber(outside, &number), E_INVALIDARG);
  }
  EXPECT_EQ(list_->GetTrackFileNumber(1, nullptr), E_POINTER);
}

TEST_F(PbListFileTest, FindTrackComparesOnlyTheNumber) {
  ASSERT_EQ(CreateList(), S_OK);
  const USHORT numbers[] = {5, 0x1F, 0x1F, 0xFFFF};
  for (USHORT n : numbers) ASSERT_EQ(list_->AddTrack(n), S_OK);
  struct Case {
    const char16_t* name;
    HRESULT hr;
    USHORT track;
  };
  // The number is read after the first three characters of the leaf name: "zzz1f" gives 0x1F, and
  // the D in "QPD.KVA" isn't taken for a digit. Because a bad digit yields 0xFFFF, such a name
  // matches an entry that really holds 0xFFFF.
  const Case cases[] = {
      {u"X/ANY/QPD0001F.ABC", S_OK, 2},  // the first of two entries
      {u"zzz1f", S_OK, 2},               // lower-case digits, no extension
      {u"/a.b/QPD00005.KVA", S_OK, 1},   // a dot in the directory is not the extension
      {u"QPD00099.KVA", S_FALSE, 77},    // no entry holds it
      {u"QPD0001G.KVA", S_OK, 4},        // not a hex digit: 0xFFFF
      {u"QPD.KVA", S_FALSE, 77},         // no digits: 0, which no entry holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToMultiByte(c.name));
    ScopedBstr name(c.name);
    // A miss leaves the output alone, so 77 must survive in the S_FALSE rows.
    USHORT track = 77;
    EXPECT_EQ(list_->FindTrack(name.get(), &track), c.hr);
    EXPECT_EQ(track, c.track);
  }
  USHORT track = 0;
  EXPECT_EQ(list_->FindTrack(nullptr, &track), E_INVALIDARG);
}

TEST_F(PbListFileTest, OpenAndCreateMapTheirFailures) {
  ScopedBstr missing_dir(U16(dir_.File("nowhere/PB.DAT")).c_str());
  EXPECT_EQ(list_->Open(missing_dir.get(), kReadWrite, 0), E_INVALIDARG);
  EXPECT_EQ(list_->Create(missing_dir.get(), kReadWrite, 0), E_INVALIDARG);
  EXPECT_EQ(list_->Open(nullptr, kReadWrite, 0), E_INVALIDARG);
  EXPECT_EQ(list_->Create(nullptr, kReadWrite, 0), E_INVALIDARG);
  // A missing file in an existing directory is a list kept only as a memory image: empty,
  // without a file handle.
  {
    // A separate object is used so that list_ still holds nothing when its Close is checked after
    // this block.
    auto image_list = NewList();
    ScopedBstr missing_file(U16(dir_.File("NONE.DAT")).c_str());
    EXPECT_EQ(image_list->Open(missing_file.get(), kReadWrite, 0), S_OK);
    USHORT count = 9;
    EXPECT_EQ(image_list->GetTrackCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    LONG handle = 1;
    image_list->get_Handle(&handle);
    EXPECT_EQ(handle, 0);
    EXPECT_FALSE(platform::FileExists(dir_.File("NONE.DAT").c_str()));
  }
  // S_FALSE means there was nothing to close, which shows that the four failed calls above left no
  // file or image attached.
  EXPECT_EQ(list_->Close(), S_FALSE);
  {
    // The first file open fails once with the given platform error. Write protection has its own
    // result code, while access denied becomes a create or an open failure depending on the call
    // that met it.
    ScopedFault armed(FailNth(platform::faults::Op::kOpen, 1, false, platform::kErrorWriteProtect));
    EXPECT_EQ(CreateList(), KV_E_WRITE_PROTECTED);
  }
  {
    ScopedFault armed(FailNth(platform::faults::Op::kOpen, 1, false, platform::kErrorAccessDenied));
    EXPECT_EQ(CreateList(), KV_E_CREATE_FAILED);
  }
  // The file has to exist before the open fault is tried, since a missing one would lead Open to
  // the memory image instead.
  ASSERT_EQ(CreateList(), S_OK);
  ASSERT_EQ(list_->Close(), S_OK);
  {
    ScopedFault armed(FailNth(platform::faults::Op::kOpen, 1, false, platform::kErrorAccessDenied));
    EXPECT_EQ(OpenList(), KV_E_OPEN_FAILED);
  }
  // Open reads nothing: a file of any content opens.
  WriteFileBytes(ListPath(), Bytes(3, 0x77));
  EXPECT_EQ(OpenList(), S_OK);
}

TEST_F(PbListFileTest, OpenClosesTheFileHeldWithEverythingCloseDoes) {
  ASSERT_EQ(CreateList(), S_OK);
  ComPtr<IKorvelAttributeList> attributes;
  ASSERT_EQ(list_->GetAttributeList(IidPtr(attributes), attributes.out()), S_OK);
  auto title = CreateByClass<IKorvelAttribute>(CLSID_KorvelAttribute, IID_IKorvelAttribute);
  title->put_id(0x52);
  ASSERT_EQ(title->PutValue(reinterpret_cast<const BYTE*>("ABC"), 3), S_OK);
  ASSERT_EQ(attributes->AddItem(title.get()), S_OK);
  // Dropping this reference doesn't lose the added item, because the list keeps its attribute list
  // itself until it is closed.
  attributes.Reset();
  ASSERT_EQ(OpenList(), S_OK);  // the same file again: saved first
  // A record is a 12-byte head followed by the value, padded to a multiple of four. Three value
  // bytes make 15, rounded up to 16, which is the 0x10 in the size field.
  EXPECT_EQ(HexAt(ListPath(), 1648, 16), "69 00 52 00 00 10 00 00 00 00 00 00 41 42 43 00");
}

TEST_F(PbListFileTest, TheAttributeListIsSavedAtCloseAndLoadedBack) {
  ASSERT_EQ(CreateList(), S_OK);
  ComPtr<IKorvelAttributeList> first;
  ComPtr<IKorvelAttributeList2> second;
  ASSERT_EQ(list_->GetAttributeList(IidPtr(first), first.out()), S_OK);
  ASSERT_EQ(list_->GetAttributeList(IidPtr(second), second.out()), S_OK);
  // Both requests reach one shared object, so an item added through the first interface is also
  // visible through the second.
  EXPECT_EQ(static_cast<IKorvelAttributeList*>(second.get()), first.get());
  const BYTE kinds[] = {0x52, 0x53};
  for (BYTE kind : kinds) {
    auto attribute = CreateByClass<IKorvelAttribute>(CLSID_KorvelAttribute, IID_IKorvelAttribute);
    attribute->put_id(kind);
    ASSERT_EQ(attribute->PutValue(reinterpret_cast<const BYTE*>("ABCDE"), 5), S_OK);
    ASSERT_EQ(first->AddItem(attribute.get()), S_OK);
  }
  first.Reset();
  second.Reset();
  ASSERT_EQ(list_->Close(), S_OK);
  EXPECT_EQ(HexAt(ListPath(), 20, 2), "00 28");  // two 20-byte records
  EXPECT_EQ(HexAt(ListPath(), 1648, 20),
            "69 00 52 00 00 14 00 00 00 00 00 00 41 42 43 44 45 00 00 00");
  // The records end at 1648 + 40 = 1688, and the zeros there keep a reader from finding a third
  // one.
  EXPECT_EQ(HexAt(ListPath(), 1688, 4), "00 00 00 00");
  EXPECT_EQ(HexAt(ListPath(), 16368, 4), "00 00 00 00");  // the fill stops at the trailer

  ASSERT_EQ(OpenList(), S_OK);
  ComPtr<IKorvelAttributeList> loaded;
  ASSERT_EQ(list_->GetAttributeList(IidPtr(loaded), loaded.out()), S_OK);
  LONG count = 0;
  ASSERT_EQ(loaded->GetCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  ComPtr<IKorvelAttribute> item;
  // Item indexes count from 0, unlike track numbers, so index 1 is the second attribute added.
  ASSERT_EQ(loaded->GetItemByIndex(1, IidPtr(item), item.out()), S_OK);
  BYTE kind = 0;
  item->get_id(&kind);
  EXPECT_EQ(kind, 0x53);
  // Starting from a non-null pointer shows that a refused interface clears the output.
  void* other = &count;
  EXPECT_EQ(list_->GetAttributeList(&IID_IKorvelAudioFile, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(list_->GetAttributeList(nullptr, &other), E_POINTER);
}

TEST_F(PbListFileTest, ACloseWithoutWriteAccessSavesNothing) {
  ASSERT_EQ(CreateList(), S_OK);
  ASSERT_EQ(list_->Close(), S_OK);
  ASSERT_EQ(OpenList(nullptr, GENERIC_READ), S_OK);
  ComPtr<IKorvelAttributeList> attributes;
  ASSERT_EQ(list_->GetAttributeList(IidPtr(attributes), attributes.out()), S_OK);
  auto attribute = CreateByClass<IKorvelAttribute>(CLSID_KorvelAttribute, IID_IKorvelAttribute);
  // Adding works on a read-only list because it changes only the object in memory; access matters
  // when Close would write it out. Close then returns S_OK, so the caller isn't told that the item
  // was dropped.
  ASSERT_EQ(attributes->AddItem(attribute.get()), S_OK);
  attributes.Reset();
  ASSERT_EQ(list_->Close(), S_OK);
  EXPECT_EQ(ReadFileBytes(ListPath()), Bytes(kListBytes, 0));
}

// A region filled to its last byte loads without taking the trailer for a record.
TEST_F(PbListFileTest, AFullAttributeRegionLoadsUpToTheTrailer) {
  Bytes bytes(kListBytes, 0);
  const uint32_t region = 16368 - 1648;  // 14720 bytes
  Put16(bytes.data() + 20, static_cast<uint16_t>(region));
  // Records of 16 bytes, kind 0x52, back to back up to the trailer.
  for (uint32_t at = 1648; at < 16368; at += 16) {
    bytes[at] = 0x69;
    bytes[at + 2] = 0x52;
    bytes[at + 5] = 0x10;
  }
  std::memcpy(bytes.data() + 16368, "TL-0", 4);
  WriteFileBytes(ListPath(), bytes);
  ASSERT_EQ(OpenList(), S_OK);
  ComPtr<IKorvelAttributeList> attributes;
  ASSERT_EQ(list_->GetAttributeList(IidPtr(attributes), attributes.out()), S_OK);
  LONG count = 0;
  attributes->GetCount(&count);
  // 14720 / 16 = 920 records, the last one ending exactly where the trailer starts.
  EXPECT_EQ(count, static_cast<LONG>(region / 16));
  attributes.Reset();
  // The last record would reach the trailer's first byte under the save's bound, so the save
  // stops before it and Close says so; the file keeps its bytes and closes.
  EXPECT_EQ(list_->Close(), E_FAIL);
  EXPECT_EQ(list_->Close(), S_FALSE);
  EXPECT_EQ(ReadFileBytes(ListPath()), bytes);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
