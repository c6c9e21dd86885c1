// Opening, creating and closing audio files, and the file header.
#include <gtest/gtest.h>

#include <clocale>

#include "audio_fixture.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Op;

// Names go in and come out of a header as BSTRs, and the tests also compare them with the bytes at
// 32 and 288, where the two name fields start.
class AudioHeaderTest : public AudioFileTest {
 protected:
  // Writes a header with the given names and codes over a freshly created file.
  HRESULT PutNames(const char16_t* name1, USHORT code1, const char16_t* name2, USHORT code2) {
    ScopedBstr first(name1);
    ScopedBstr second(name2);
    _KVA_FILEHEADER header;
    file_->InitHeader(&header);
    header.m_CharCode1 = code1;
    header.m_CharCode2 = code2;
    // Null is passed on as null and an empty string as an empty BSTR, so the tests can reach both
    // ways of leaving a name out.
    header.m_Name1 = name1 != nullptr ? first.get() : nullptr;
    header.m_Name2 = name2 != nullptr ? second.get() : nullptr;
    return file_->PutHeader(&header);
  }

  // The header's names, read back.
  std::pair<std::u16string, std::u16string> Names() {
    ScopedTaskMem<_KVA_FILEHEADER> header;
    EXPECT_EQ(file_->GetHeader(&header), S_OK);
    // Tested by pointer and not by result, because a failed read can still hand out a record.
    if (header.get() == nullptr) return {};
    ScopedBstr first;
    ScopedBstr second;
    // The names are BSTRs of their own that freeing the record does not release, so they are taken
    // over here.
    first.Reset(header->m_Name1);
    second.Reset(header->m_Name2);
    return {std::u16string(first.get(), first.length()),
            std::u16string(second.get(), second.length())};
  }
};

TEST_F(AudioFileTest, AFileWithoutUnitsIsTwoUnitsLongAndDoesNotReopen) {
  ASSERT_EQ(Create(), S_OK);
  EXPECT_EQ(ReadFileBytes(Path()), Bytes(kUnit, 0));  // the header region, reserved at once
  ASSERT_EQ(file_->Close(), S_OK);
  // Close appends a first block, which makes 2 * 16384 = 32768 bytes. The part record then says
  // one block, with FF where a file of 60 units has its last unit index.
  EXPECT_EQ(ReadFileBytes(Path()).size(), 2u * kUnit);
  EXPECT_EQ(HexAt(Path(), 880, 4), "00 01 00 FF");

  EXPECT_EQ(Open(), KV_E_NOT_VALID_FILE);  // no tag in the first data block
  LONG handle = 0;
  file_->get_Handle(&handle);
  EXPECT_NE(handle, 0);  // the caller closes it
  EXPECT_EQ(file_->Close(), S_OK);
}

TEST_F(AudioFileTest, AWrongFileTagIsNotAValidFileAndStaysOpen) {
  WriteMode4File(1);
  const Bytes good = ReadFileBytes(Path());
  // The untouched file opens, so each refusal in the loop comes from the one changed byte.
  ASSERT_EQ(Open(), S_OK);
  ASSERT_EQ(file_->Close(), S_OK);
  for (size_t at = 0; at < 4; ++at) {
    SCOPED_TRACE(at);
    Bytes bad = good;
    bad[at] ^= 0x20;
    WriteFileBytes(Path(), bad);
    // A refused Open leaves the file open, and the next Open closes it before it starts.
    EXPECT_EQ(Open(), KV_E_NOT_VALID_FILE);
    LONG handle = 0;
    file_->get_Handle(&handle);
    EXPECT_NE(handle, 0);
  }
  WriteFileBytes(Path(), Bytes{'H', 'D'});  // too short to hold a tag
  EXPECT_EQ(Open(), KV_E_NOT_VALID_FILE);
  EXPECT_EQ(file_->Close(), S_OK);
}

TEST_F(AudioFileTest, CloseTwiceAnswersDoneThenNothingToDo) {
  ASSERT_EQ(Create(), S_OK);
  EXPECT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(file_->Close(), S_FALSE);
}

TEST_F(AudioFileTest, BadNamesAreRefusedWithoutTouchingTheFileSystem) {
  ASSERT_EQ(Create(), S_OK);
  EXPECT_EQ(file_->Create(nullptr, kReadWrite, 0), E_INVALIDARG);
  LONG handle = 0;
  file_->get_Handle(&handle);
  EXPECT_NE(handle, 0);  // Create checks the name before closing anything

  EXPECT_EQ(file_->Open(nullptr, kReadWrite, 0), E_INVALIDARG);
  file_->get_Handle(&handle);
  EXPECT_EQ(handle, 0);  // Open closed the earlier file first

  const std::string long_name = dir_.path() + "/" + std::string(260, 'x');
  ScopedBstr too_long(U16(long_name).c_str());
  EXPECT_EQ(file_->Create(too_long.get(), kReadWrite, 0), E_INVALIDARG);
  EXPECT_EQ(file_->Open(too_long.get(), kReadWrite, 0), E_INVALIDARG);
  EXPECT_FALSE(platform::FileExists(long_name.c_str()));
}

TEST_F(AudioFileTest, OpenAndCreateMapPlatformFailures) {
  EXPECT_EQ(Open("missing.KVA"), KV_E_OPEN_FAILED);
  EXPECT_EQ(Open("no-such-dir/QPD00001.KVA"), E_INVALIDARG);
  EXPECT_EQ(Create("no-such-dir/QPD00001.KVA"), E_INVALIDARG);
  {
    // Both faults fail the same platform open that Create makes; only the platform's error code
    // decides between the write-protect answer and the general one.
    ScopedFault armed(FailNth(Op::kOpen, 1, false, platform::kErrorWriteProtect));
    EXPECT_EQ(Create(), KV_E_WRITE_PROTECTED);
  }
  {
    ScopedFault armed(FailNth(Op::kOpen, 1, false, platform::kErrorAccessDenied));
    EXPECT_EQ(Create(), KV_E_CREATE_FAILED);
  }
  LONG handle = 1;
  file_->get_Handle(&handle);
  EXPECT_EQ(handle, 0);
  // The name is replaced even when the file did not open.
  ScopedBstr name;
  ASSERT_EQ(file_->get_FileName(&name), S_OK);
  EXPECT_EQ(std::u16string(name.get()), U16(Path()));
}

TEST_F(AudioFileTest, ReleasingTheLastReferenceClosesWithoutWritingBack) {
  ASSERT_EQ(Create(), S_OK);
  AddUnits(file_.get(), 0, 10, 304);
  file_.Reset();
  // The 10 units (3040 bytes) were still in memory and are lost; only the header region reserved
  // by Create is there. A caller who wants to keep units has to call Close.
  EXPECT_EQ(ReadFileBytes(Path()).size(), kUnit);
  // The handle is gone: an exclusive open succeeds.
  auto other = NewAudioFile();
  ScopedBstr name(U16(Path()).c_str());
  // KV_E_NOT_VALID_FILE and not KV_E_OPEN_FAILED: the platform open worked and only the contents
  // were refused.
  EXPECT_EQ(other->Open(name.get(), kReadWrite, 0), KV_E_NOT_VALID_FILE);
}

TEST_F(AudioFileTest, ACloseThatFailsInTheWriteBackKeepsTheFileOpen) {
  // The faults hit the first, second and fourth write of the write-back, the first both failing
  // and short, so Close is stopped at different stages.
  for (const auto& fault : {FailNth(Op::kWrite, 1), ShortenNth(Op::kWrite, 1),
                            FailNth(Op::kWrite, 2), FailNth(Op::kWrite, 4)}) {
    auto file = NewAudioFile();
    ASSERT_EQ(Create(file.get()), S_OK);
    ASSERT_EQ(PutMode(file.get(), 4), S_OK);
    AddUnits(file.get(), 0, 60, 304);
    {
      ScopedFault armed(fault);
      EXPECT_EQ(file->Close(), KV_E_WRITE);
    }
    LONG handle = 0;
    file->get_Handle(&handle);
    EXPECT_NE(handle, 0);
    // With the fault gone the second Close does the write-back over again. The size shows that no
    // block was added twice, and the counts are complete: two blocks, last unit index 6 in block 1
    // (60 - 53 = 7 units), and 0x3C = 60 units.
    EXPECT_EQ(file->Close(), S_OK);
    EXPECT_EQ(ReadFileBytes(Path()).size(), 3u * kUnit);
    EXPECT_EQ(HexAt(Path(), 880, 4), "00 02 00 06");
    EXPECT_EQ(HexAt(Path(), 24, 4), "00 00 00 3C");
  }
}

TEST_F(AudioFileTest, APlatformCloseFailureKeepsTheHandle) {
  ASSERT_EQ(Create(), S_OK);
  {
    ScopedFault armed(FailNth(Op::kClose, 1));
    // The handle is cleared only once the platform has closed it; clearing it on failure would
    // leave the caller nothing to close again.
    EXPECT_EQ(file_->Close(), KV_E_CLOSE_FAILED);
  }
  LONG handle = 0;
  file_->get_Handle(&handle);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(file_->Close(), S_OK);
  file_->get_Handle(&handle);
  EXPECT_EQ(handle, 0);
}

TEST_F(AudioFileTest, HandleCanBeReadButNotWritten) {
  LONG handle = 5;
  EXPECT_EQ(file_->get_Handle(&handle), S_OK);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(file_->put_Handle(1234), E_NOTIMPL);
  ASSERT_EQ(Create(), S_OK);
  file_->get_Handle(&handle);
  EXPECT_EQ(file_->put_Handle(0), E_NOTIMPL);
  LONG again = 0;
  file_->get_Handle(&again);
  EXPECT_EQ(again, handle);
  EXPECT_EQ(file_->get_Handle(nullptr), E_POINTER);
  EXPECT_EQ(file_->get_FileName(nullptr), E_POINTER);
}

TEST_F(AudioFileTest, OperationsNeedAnOpenFile) {
  _KVA_FILEHEADER header = {};
  _KVA_FILEHEADER* out = nullptr;
  EXPECT_EQ(file_->GetHeader(&out), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(file_->PutHeader(&header), KV_E_NO_FILE_OPEN);
  // Having no file is an error for the header calls, while Close and Flush have nothing to do and
  // succeed.
  EXPECT_EQ(file_->Close(), S_FALSE);
  EXPECT_EQ(file_->Flush(), S_OK);
  ScopedBstr name;
  ASSERT_EQ(file_->get_FileName(&name), S_OK);
  EXPECT_EQ(name.length(), 0u);
}

TEST_F(AudioHeaderTest, HeaderFieldsRoundTripAndTheSerialIsNeverWritten) {
  ASSERT_EQ(Create(), S_OK);
  ScopedBstr first(u"First");
  ScopedBstr second(u"Second");
  _KVA_FILEHEADER header;
  file_->InitHeader(&header);
  // Each field has bytes of its own, so a swapped field or byte order shows at once.
  header.m_MakerCode = 0xABCD;
  header.m_BlockSerial = 0x11223344;
  header.m_CharCode1 = 0x0001;
  header.m_CharCode2 = 0x0002;
  header.m_InfSize = 0x0102;
  header.m_PartCount = 0x0304;
  header.m_SUCount = 0x05060708;
  header.m_IndexPosition = 0x090A;
  header.m_IndexDuration = 0x0B0C;
  header.m_Name1 = first.get();
  header.m_Name2 = second.get();
  ASSERT_EQ(file_->PutHeader(&header), S_OK);
  // Numbers are stored high byte first: the unit count 0x05060708 sits at 24 as 05 06 07 08. Bytes
  // 8 to 11, the serial, stay 0 although 0x11223344 was given.
  EXPECT_EQ(HexAt(Path(), 0, 40),
            "48 44 2D 30 00 00 AB CD 00 00 00 00 00 00 00 00 00 01 00 02 01 02 03 04 "
            "05 06 07 08 09 0A 0B 0C 46 69 72 73 74 00 00 00");
  EXPECT_EQ(HexAt(Path(), 288, 7), "53 65 63 6F 6E 64 00");
  // The last 16 bytes of the 16384-byte region repeat the first 16.
  EXPECT_EQ(HexAt(Path(), 16368, 16), "48 44 2D 30 00 00 AB CD 00 00 00 00 00 00 00 00");

  ScopedTaskMem<_KVA_FILEHEADER> back;
  ASSERT_EQ(file_->GetHeader(&back), S_OK);
  ScopedBstr name1;
  ScopedBstr name2;
  name1.Reset(back->m_Name1);
  name2.Reset(back->m_Name2);
  EXPECT_EQ(back->m_MakerCode, 0xABCD);
  EXPECT_EQ(back->m_BlockSerial, 0u);
  EXPECT_EQ(back->m_CharCode1, 1);
  EXPECT_EQ(back->m_CharCode2, 2);
  EXPECT_EQ(back->m_InfSize, 0x0102);
  EXPECT_EQ(back->m_PartCount, 0x0304);
  EXPECT_EQ(back->m_SUCount, 0x05060708u);
  EXPECT_EQ(back->m_IndexPosition, 0x090A);
  EXPECT_EQ(back->m_IndexDuration, 0x0B0C);
  EXPECT_EQ(std::u16string(name1.get()), u"First");
  EXPECT_EQ(std::u16string(name2.get()), u"Second");
}

TEST_F(AudioHeaderTest, AWideSecondNameIsStoredAsBigEndianUnits) {
  ASSERT_EQ(Create(), S_OK);
  // The high byte 0x84 selects wide text; with code 0x0002 in the test above, the same field holds
  // one byte per character.
  ASSERT_EQ(PutNames(u"x", 0, u"AB", 0x8400), S_OK);
  EXPECT_EQ(HexAt(Path(), 288, 6), "00 41 00 42 00 00");
  EXPECT_EQ(Names().second, u"AB");
  // Any low byte still selects wide text.
  ASSERT_EQ(PutNames(u"x", 0, u"\u00e9Z", 0x8412), S_OK);
  EXPECT_EQ(HexAt(Path(), 288, 6), "00 E9 00 5A 00 00");
  EXPECT_EQ(Names().second, u"\u00e9Z");
}

TEST_F(AudioHeaderTest, NamesThatAreNotGivenKeepWhatTheFileHolds) {
  ASSERT_EQ(Create(), S_OK);
  ASSERT_EQ(PutNames(u"Old one", 0x0011, u"Old two", 0x0022), S_OK);

  // A name and its code go together: the first name is null, so 0x0099 is dropped and the stored
  // 0x0011 stays.
  ASSERT_EQ(PutNames(nullptr, 0x0099, u"New two", 0x0033), S_OK);
  EXPECT_EQ(HexAt(Path(), 16, 4), "00 11 00 33");
  EXPECT_EQ(Names(), std::make_pair(std::u16string(u"Old one"), std::u16string(u"New two")));

  // An empty name next to a given one counts as not given.
  ASSERT_EQ(PutNames(u"New one", 0x0044, u"", 0x0099), S_OK);
  EXPECT_EQ(HexAt(Path(), 16, 4), "00 44 00 33");
  EXPECT_EQ(Names(), std::make_pair(std::u16string(u"New one"), std::u16string(u"New two")));

  // With neither name given nothing is kept: both names and both codes are cleared.
  ASSERT_EQ(PutNames(u"", 0x0055, nullptr, 0x0066), S_OK);
  EXPECT_EQ(HexAt(Path(), 16, 4), "00 00 00 00");
  EXPECT_EQ(HexAt(Path(), 32, 8), "00 00 00 00 00 00 00 00");
  EXPECT_EQ(HexAt(Path(), 288, 8), "00 00 00 00 00 00 00 00");
}

TEST_F(AudioHeaderTest, LongNamesAreCutToTheirFields) {
  ASSERT_EQ(Create(), S_OK);
  const std::u16string long_text(600, u'n');
  ASSERT_EQ(PutNames(long_text.c_str(), 0, long_text.c_str(), 0), S_OK);
  const Bytes bytes = ReadFileBytes(Path());
  // The first field has 256 bytes at 32: 255 letters and a zero. The second has 512 at 288 and
  // takes 510, since it ends in two zero bytes even for narrow text.
  EXPECT_EQ(bytes[32 + 254], 'n');
  EXPECT_EQ(bytes[32 + 255], 0);
  EXPECT_EQ(bytes[288 + 509], 'n');
  EXPECT_EQ(bytes[288 + 510], 0);
  EXPECT_EQ(bytes[288 + 511], 0);
  EXPECT_EQ(Names(), std::make_pair(long_text.substr(0, 255), long_text.substr(0, 510)));

  ASSERT_EQ(PutNames(u"x", 0, long_text.c_str(), 0x8400), S_OK);
  const Bytes wide = ReadFileBytes(Path());
  // The same 510 bytes hold 255 wide units, the last at 508 and 509, followed by a wide zero.
  EXPECT_EQ(wide[288 + 508], 0x00);
  EXPECT_EQ(wide[288 + 509], 'n');
  EXPECT_EQ(wide[288 + 510], 0);
  EXPECT_EQ(wide[288 + 511], 0);
  EXPECT_EQ(Names().second, long_text.substr(0, 255));
}

TEST_F(AudioHeaderTest, ACutNeverSplitsAMultiByteCharacter) {
  // Copied at once, as a later setlocale may overwrite the returned string.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no UTF-8 locale";
  ASSERT_EQ(Create(), S_OK);
  // 254 ASCII letters and a two-byte character: 256 bytes, one too many for the first field.
  const std::u16string first = std::u16string(254, u'a') + u"\u00e9";
  const std::u16string second = std::u16string(509, u'b') + u"\u00e9";
  ASSERT_EQ(PutNames(first.c_str(), 0, second.c_str(), 0), S_OK);
  const Bytes bytes = ReadFileBytes(Path());
  EXPECT_EQ(bytes[32 + 253], 'a');
  EXPECT_EQ(bytes[32 + 254], 0);  // the whole character went
  EXPECT_EQ(bytes[288 + 509], 0);
  EXPECT_EQ(Names(), std::make_pair(first.substr(0, 254), second.substr(0, 509)));
  // The locale is process-wide and would change how later tests convert names.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(AudioHeaderTest, AShortHeaderReadStillHandsOutTheZeroedRecord) {
  WriteMode4File(1);
  ASSERT_EQ(Open(), S_OK);
  ScopedRecord<_KVA_FILEHEADER> header;
  {
    ScopedFault armed(ShortenNth(Op::kRead, 1));
    EXPECT_EQ(file_->GetHeader(&header), KV_E_READ);
  }
  // The caller has to free this record even though GetHeader failed.
  ASSERT_NE(header.get(), nullptr);
  EXPECT_EQ(header->m_MakerCode, 0);
  EXPECT_EQ(header->m_PartCount, 0);
  EXPECT_EQ(header->m_Name1, nullptr);
  EXPECT_EQ(header->m_Name2, nullptr);

  header.Reset();
  {
    ScopedFault armed(FailNth(Op::kAlloc, 1));
    EXPECT_EQ(file_->GetHeader(&header), E_OUTOFMEMORY);
  }
  EXPECT_EQ(header.get(), nullptr);
  EXPECT_EQ(file_->GetHeader(nullptr), E_POINTER);
  EXPECT_EQ(file_->PutHeader(nullptr), E_POINTER);
}

TEST_F(AudioHeaderTest, PutHeaderFailuresAnswerTheirCodes) {
  ASSERT_EQ(Create(), S_OK);
  _KVA_FILEHEADER header;
  file_->InitHeader(&header);
  struct Row {
    platform::faults::Fault fault;
    HRESULT expected;
  };
  // The numbers count platform calls inside one PutHeader, so a move, read or write added there
  // shifts them.
  const Row rows[] = {
      {FailNth(Op::kMove, 1), KV_E_SEEK},      // before reading the stored code
      {ShortenNth(Op::kRead, 1), KV_E_WRITE},  // the stored code comes back short
      {FailNth(Op::kWrite, 1), KV_E_WRITE},    // the header
      {FailNth(Op::kMove, 4), E_FAIL},         // the move to the trailer
      {ShortenNth(Op::kWrite, 2), KV_E_WRITE}  // the trailer
  };
  for (const Row& row : rows) {
    ScopedFault armed(row.fault);
    EXPECT_EQ(file_->PutHeader(&header), row.expected);
  }
}

TEST_F(AudioHeaderTest, AnUnknownTrackKeepsItsTrailerTag) {
  ASSERT_EQ(Create(), S_OK);
  ASSERT_EQ(file_->Close(), S_OK);
  Bytes bytes = ReadFileBytes(Path());
  const Bytes tag = {'H', 'D', '-', '0', 'Z', 'Z', 'Z', 'Z'};
  std::copy(tag.begin(), tag.end(), bytes.begin());
  bytes[16368] = 'T';
  bytes[16369] = 'A';
  bytes[16370] = 'G';
  bytes[16371] = '!';
  WriteFileBytes(Path(), bytes);
  auto fresh = NewAudioFile();  // mode still unknown
  // The refused Open still leaves the file open, which PutHeader needs.
  ASSERT_EQ(Open(fresh.get()), KV_E_NOT_VALID_FILE);
  _KVA_FILEHEADER header;
  fresh->InitHeader(&header);
  header.m_MakerCode = 0x0102;
  ASSERT_EQ(fresh->PutHeader(&header), S_OK);
  // The four tag bytes in the trailer stay, while the maker code behind them is replaced; on a
  // track created by the object the trailer gets the header's own tag.
  EXPECT_EQ(HexAt(Path(), 16368, 8), "54 41 47 21 00 00 01 02");
}

}  // namespace
}  // namespace testing
}  // namespace korvel
