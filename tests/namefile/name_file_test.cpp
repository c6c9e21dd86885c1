/*
 * Drives a KorvelNameFile object through its COM interface and compares the bytes in the file with
 * what the object hands back. The fixture creates the object without a file; one has to be opened
 * or created before headers and properties can go through. The 816 bytes hold big-endian fields:
 * maker at 6, day number at 8, code 1 at 16, name 1 at 32, code 2 at 288 and name 2 at 304.
 * Several tests rewrite the file under the open object or make platform calls fail, which shows
 * when it reads and writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "support/test_support.h"

namespace korvel {
namespace {

using platform::faults::Op;
using testing::Bytes;
using testing::FailNth;
using testing::FromHex;
using testing::HexAt;
using testing::ScopedFault;
using testing::ShortenNth;
using testing::ToHex;

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

std::u16string Text(BSTR text) { return text == nullptr ? u"<null>" : std::u16string(text); }

class NameFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("NAME.KVN");
    name_.Reset(SysAllocString(testing::U16(path_).c_str()));
    ASSERT_EQ(CoCreateInstance(CLSID_KorvelNameFile, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IKorvelNameFile, file_.out()),
              S_OK);
  }

  // A record that borrows the given texts (the test keeps them).
  static _KVN_FILEHEADER Record(USHORT maker, DATE date, USHORT code1, BSTR name1, USHORT code2,
                                BSTR name2) {
    _KVN_FILEHEADER r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.m_MakerCode = maker;
    r.m_UpdateDate = date;
    r.m_CharCode1 = code1;
    r.m_Name1 = name1;
    r.m_CharCode2 = code2;
    r.m_Name2 = name2;
    return r;
  }

  // Writes `bytes` over a fresh 816-byte file at `offset` and opens it.
  void OpenWith(const std::string& hex, size_t offset) {
    // No signature is written unless the patch holds one; Open accepts such a file all the same.
    // The patch has to end within the 816 bytes.
    Bytes image(816, 0);
    const Bytes patch = FromHex(hex);
    std::copy(patch.begin(), patch.end(), image.begin() + static_cast<long>(offset));
    testing::WriteFileBytes(path_, image);
    ASSERT_EQ(file_->Open(name_.get(), kReadWrite, 0), S_OK);
  }

  // PutHeader takes a pointer to non-const, so it gets a shallow copy: the caller's record stays
  // as it was while the texts are shared.
  HRESULT Put(const _KVN_FILEHEADER& record) {
    _KVN_FILEHEADER copy = record;
    return file_->PutHeader(&copy);
  }

  std::string FileHex() { return ToHex(testing::ReadFileBytes(path_)); }

  testing::TempDir dir_;
  std::string path_;
  ScopedBstr name_;
  ComPtr<IKorvelNameFile> file_;
};

TEST_F(NameFileTest, CreateWritesAnEmptyFileThatReadsAsZero) {
  // Longer than 816 bytes and nonzero, so both a missing truncation and leftover content would
  // show.
  testing::WriteFileBytes(path_, Bytes(1000, 0xAA));  // replaced, not kept
  ASSERT_EQ(file_->Create(name_.get(), kReadWrite, 0), S_OK);
  EXPECT_EQ(FileHex(), ToHex(Bytes(816, 0)));

  ScopedRecord<_KVN_FILEHEADER> header;
  ASSERT_EQ(file_->GetHeader(&header), S_OK);
  EXPECT_EQ(header->m_MakerCode, 0);
  EXPECT_EQ(header->m_UpdateDate, 0.0);
  EXPECT_EQ(header->m_CharCode1, 0);
  EXPECT_EQ(header->m_CharCode2, 0);
  // A read that succeeds gives empty strings for empty names; null names come with a failed read.
  ASSERT_NE(header->m_Name1, nullptr);
  ASSERT_NE(header->m_Name2, nullptr);
  EXPECT_EQ(SysStringLen(header->m_Name1), 0u);
  EXPECT_EQ(SysStringLen(header->m_Name2), 0u);
}

TEST_F(NameFileTest, DatesAreStoredAsWholeDaysTruncatedTowardZero) {
  // Dropping the fraction moves negative dates up: -1.5 becomes -1 (FF FF FF FF), where rounding
  // down would give -2. 40000 is 0x9C40, stored big-endian as 00 00 9C 40. The fraction goes
  // first, so 2147483647.99 still fits.
  struct Case {
    DATE date;
    const char* stored;
    DATE read_back;
  };
  const Case cases[] = {
      {40000.75, "00 00 9C 40", 40000.0},
      {-1.5, "FF FF FF FF", -1.0},
      {-0.75, "00 00 00 00", 0.0},
      {2147483647.99, "7F FF FF FF", 2147483647.0},
      {-2147483648.99, "80 00 00 00", -2147483648.0},
  };
  ASSERT_EQ(file_->Create(name_.get(), kReadWrite, 0), S_OK);
  for (const Case& c : cases) {
    ASSERT_EQ(Put(Record(0x0102, c.date, 0, nullptr, 0, nullptr)), S_OK) << c.date;
    // Create left zeros here, so the signature 4E 4D 2D 30 comes from PutHeader. The maker follows
    // at 6 and the day at 8.
    EXPECT_EQ(HexAt(path_, 0, 16),
              std::string("4E 4D 2D 30 00 00 01 02 ") + c.stored + " 00 00 00 00")
        << c.date;
    ScopedRecord<_KVN_FILEHEADER> header;
    ASSERT_EQ(file_->GetHeader(&header), S_OK);
    EXPECT_EQ(header->m_UpdateDate, c.read_back) << c.date;
    EXPECT_EQ(header->m_MakerCode, 0x0102);
  }
}

TEST_F(NameFileTest, DatesWithoutADayNumberAreRefused) {
  ASSERT_EQ(file_->Create(name_.get(), kReadWrite, 0), S_OK);
  const DATE dates[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        2147483648.0,
                        -2147483649.0,
                        1e300};
  ScopedBstr name(u"A");
  for (DATE date : dates) {
    EXPECT_EQ(Put(Record(1, date, 1, name.get(), 1, name.get())), E_INVALIDARG) << date;
  }
  // The date is judged before anything is written: even the signature is absent.
  EXPECT_EQ(FileHex(), ToHex(Bytes(816, 0)));
}

TEST_F(NameFileTest, Name2FollowsItsCharacterCode) {
  // The high byte of the code decides: 0x84 stores big-endian UTF-16, with 00 or 01 as the low
  // byte, and the other codes here store one byte a character. 0x8501 shows that the top bit alone
  // is not enough.
  struct Case {
    USHORT code2;
    const char* stored;  // from offset 304
  };
  const Case cases[] = {
      {0x8401, "00 41 00 42 00 00 00 00"},
      {0x8400, "00 41 00 42 00 00 00 00"},
      {0x0001, "41 42 00 00 00 00 00 00"},
      {0x8501, "41 42 00 00 00 00 00 00"},
  };
  ScopedBstr one(u"N"), ab(u"AB");
  for (const Case& c : cases) {
    ASSERT_EQ(file_->Create(name_.get(), kReadWrite, 0), S_OK);
    ASSERT_EQ(Put(Record(0, 0, 0x0001, one.get(), c.code2, ab.get())), S_OK);
    EXPECT_EQ(HexAt(path_, 304, 8), c.stored) << c.code2;
    EXPECT_EQ(HexAt(path_, 16, 2), "00 01");
    EXPECT_EQ(HexAt(path_, 32, 2), "4E 00");
    ScopedRecord<_KVN_FILEHEADER> header;
    ASSERT_EQ(file_->GetHeader(&header), S_OK);
    EXPECT_EQ(header->m_CharCode2, c.code2);
    EXPECT_EQ(Text(header->m_Name2), u"AB");
    EXPECT_EQ(Text(header->m_Name1), u"N");
  }
}

TEST_F(NameFileTest, AnEmptyNameKeepsTheStoredOneByteForByte) {
  // Name 1 "OLD" (code 0x0005), name 2 "XYZ" in UTF-16 (code 0x8402).
  OpenWith("00 05", 16);
  Bytes image = testing::ReadFileBytes(path_);
  const Bytes name1 = FromHex("4F 4C 44");
  const Bytes name2 = FromHex("00 58 00 59 00 5A 00 00");
  std::copy(name1.begin(), name1.end(), image.begin() + 32);
  image[288] = 0x84;
  image[289] = 0x02;
  std::copy(name2.begin(), name2.end(), image.begin() + 304);
  image[700] = 0x77;  // stray bytes after the text are kept too
  // The file is rewritten under the open object. That takes effect because PutHeader reads the
  // stored codes and names from the file when it is called, not from an earlier copy.
  testing::WriteFileBytes(path_, image);

  ScopedBstr empty(u""), fresh(u"NEW");
  for (BSTR none : {static_cast<BSTR>(nullptr), empty.get()}) {
    testing::WriteFileBytes(path_, image);
    ASSERT_EQ(Put(Record(0, 0, 0x0009, fresh.get(), 0x0001, none)), S_OK);
    const Bytes after = testing::ReadFileBytes(path_);
    EXPECT_EQ(HexAt(path_, 16, 2), "00 09");
    EXPECT_EQ(HexAt(path_, 32, 4), "4E 45 57 00");
    // The code goes with the text it describes: since name 2 is kept, the record's 0x0001 is
    // dropped and the stored 0x8402 stays.
    EXPECT_EQ(ToHex(after.data() + 288, 2), "84 02");
    EXPECT_EQ(ToHex(after.data() + 304, 512), ToHex(image.data() + 304, 512));

    testing::WriteFileBytes(path_, image);
    ASSERT_EQ(Put(Record(0, 0, 0x0009, none, 0x0001, fresh.get())), S_OK);
    const Bytes kept = testing::ReadFileBytes(path_);
    EXPECT_EQ(ToHex(kept.data() + 16, 2), "00 05");
    EXPECT_EQ(ToHex(kept.data() + 32, 256), ToHex(image.data() + 32, 256));
    EXPECT_EQ(HexAt(path_, 288, 2), "00 01");
    EXPECT_EQ(HexAt(path_, 304, 4), "4E 45 57 00");
    // A new name fills its whole field, zeros after the text, so the stray 0x77 is gone.
    EXPECT_EQ(HexAt(path_, 700, 1), "00");
  }

  testing::WriteFileBytes(path_, image);
  // With neither name given nothing is kept: both codes and both fields become zero, and just the
  // signature and the maker 0x0102 remain.
  ASSERT_EQ(Put(Record(0x0102, 0, 0x0009, empty.get(), 0x0001, nullptr)), S_OK);
  Bytes cleared(816, 0);
  std::memcpy(cleared.data(), "NM-0", 4);
  cleared[7] = 0x02;
  cleared[6] = 0x01;
  EXPECT_EQ(FileHex(), ToHex(cleared));
}

TEST_F(NameFileTest, AStoredTextUnderAZeroCodeIsNotRead) {
  OpenWith("47 48 4F 53 54", 32);  // "GHOST" in name 1, whose code is 0
  ScopedBstr name2(u"B");
  // A zero stored code means that there is no name 1 to keep, so the field is written as zeros
  // over GHOST, and the code stays 0 instead of taking the record's 0x0007.
  ASSERT_EQ(Put(Record(0, 0, 0x0007, nullptr, 0x0001, name2.get())), S_OK);
  EXPECT_EQ(HexAt(path_, 16, 2), "00 00");
  EXPECT_EQ(ToHex(testing::ReadFileBytes(path_).data() + 32, 256), ToHex(Bytes(256, 0)));
  EXPECT_EQ(HexAt(path_, 304, 2), "42 00");
}

TEST_F(NameFileTest, LongNamesAreCut) {
  ASSERT_EQ(file_->Create(name_.get(), kReadWrite, 0), S_OK);
  // Each text is longer than its field. Name 1 has 256 bytes, 255 for text and one zero. Name 2
  // has 512 and leaves two for the end mark, so it holds 510 single bytes or 255 UTF-16 units.
  ScopedBstr long1(std::u16string(300, u'a').c_str());
  ScopedBstr long2(std::u16string(600, u'b').c_str());
  ASSERT_EQ(Put(Record(0, 0, 1, long1.get(), 1, long2.get())), S_OK);
  const Bytes image = testing::ReadFileBytes(path_);
  ASSERT_EQ(image.size(), 816u);
  EXPECT_EQ(ToHex(image.data() + 32, 256), ToHex(Bytes(255, 'a')) + " 00");
  EXPECT_EQ(ToHex(image.data() + 304, 512), ToHex(Bytes(510, 'b')) + " 00 00");
  ScopedRecord<_KVN_FILEHEADER> header;
  ASSERT_EQ(file_->GetHeader(&header), S_OK);
  EXPECT_EQ(SysStringLen(header->m_Name1), 255u);
  EXPECT_EQ(SysStringLen(header->m_Name2), 510u);

  ASSERT_EQ(Put(Record(0, 0, 1, long1.get(), 0x8400, long2.get())), S_OK);
  Bytes units;
  for (int i = 0; i < 255; ++i) units.insert(units.end(), {0x00, 'b'});
  units.insert(units.end(), {0x00, 0x00});
  EXPECT_EQ(ToHex(testing::ReadFileBytes(path_).data() + 304, 512), ToHex(units));
  header.Reset();
  ASSERT_EQ(file_->GetHeader(&header), S_OK);
  EXPECT_EQ(SysStringLen(header->m_Name2), 255u);
}

TEST_F(NameFileTest, PropertiesGoThroughTheNameFileTable) {
  ASSERT_EQ(file_->Create(name_.get(), kReadWrite, 0), S_OK);
  ScopedBstr ab(u"AB");
  ASSERT_EQ(Put(Record(0x0102, 40000.5, 0, nullptr, 0x8401, ab.get())), S_OK);

  // The index plays no part: 0, 7 and 0xFFFF read the same day.
  for (USHORT index : {USHORT{0}, USHORT{7}, USHORT{0xFFFF}}) {
    USHORT type = 0, length = 0;
    ULONG day = 0;
    ASSERT_EQ(file_->GetProperty(2, index, &type, reinterpret_cast<BYTE*>(&day), &length), S_OK);
    EXPECT_EQ(day, 40000u);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(length, 4);
  }
  USHORT type = 0xEEEE, length = 0xEEEE;
  BYTE data[4] = {};
  EXPECT_EQ(file_->GetProperty(7, 0, &type, data, &length), static_cast<HRESULT>(0x8004100F));
  EXPECT_EQ(file_->PutProperty(7, 0, 2, data, 2), static_cast<HRESULT>(0x8004100F));
  EXPECT_EQ(type, 0xEEEE);

  // The table's type decides, not the caller's.
  USHORT maker = 0xA1B2;
  // The caller claims type 6 and 6 bytes, but the table gives the maker 2 bytes at offset 6. The
  // 00 00 after A1 B2 is the upper half of the day 0x00009C40, untouched.
  ASSERT_EQ(file_->PutProperty(1, 3, 6, reinterpret_cast<BYTE*>(&maker), 6), S_OK);
  EXPECT_EQ(HexAt(path_, 4, 6), "00 00 A1 B2 00 00");

  // Name 2 as a property is multi-byte text, whatever its character code says.
  char16_t text[512];
  ASSERT_EQ(file_->GetProperty(6, 0, &type, reinterpret_cast<BYTE*>(text), &length), S_OK);
  EXPECT_EQ(std::u16string(text), u"");  // the UTF-16 text starts with a zero byte
  EXPECT_EQ(length, 512);
  const char16_t name1[] = u"CARD";
  ASSERT_EQ(file_->PutProperty(4, 0, 4, reinterpret_cast<BYTE*>(const_cast<char16_t*>(name1)), 5),
            S_OK);
  ASSERT_EQ(file_->GetProperty(4, 0, &type, reinterpret_cast<BYTE*>(text), &length), S_OK);
  EXPECT_EQ(std::u16string(text), u"CARD");
  EXPECT_EQ(type, 4);
  EXPECT_EQ(length, 256);
}

TEST_F(NameFileTest, PropertiesWithoutAFileFailTheTransfer) {
  USHORT type = 0xEEEE, length = 0xEEEE;
  BYTE data[4] = {};
  // Without a file the property calls end in the codes of a failed read and a failed write,
  // whereas GetHeader and PutHeader answer 0x80041006.
  EXPECT_EQ(file_->GetProperty(1, 0, &type, data, &length), static_cast<HRESULT>(0x80041005));
  EXPECT_EQ(file_->PutProperty(1, 0, 2, data, 2), static_cast<HRESULT>(0x80041008));
  EXPECT_EQ(type, 0xEEEE);
}

TEST_F(NameFileTest, GetHeaderFailuresStillHandOutTheZeroedRecord) {
  OpenWith("00 00 00 00 00 00 01 02 00 00 9C 40 00 00 00 00 00 01", 0);
  struct Case {
    platform::faults::Fault fault;
    HRESULT expected;
  };
  const Case cases[] = {
      {ShortenNth(Op::kRead, 1), static_cast<HRESULT>(0x80041005)},
      {FailNth(Op::kRead, 1), static_cast<HRESULT>(0x80041005)},
      {FailNth(Op::kMove, 1), static_cast<HRESULT>(0x80041007)},
  };
  for (const Case& c : cases) {
    ScopedRecord<_KVN_FILEHEADER> header;
    ScopedFault fault(c.fault);
    EXPECT_EQ(file_->GetHeader(&header), c.expected);
    // Proves that the planned call was reached, so the code above comes from this fault.
    EXPECT_EQ(fault.fired(), 1u);
    ASSERT_NE(header.get(), nullptr);
    EXPECT_EQ(header->m_MakerCode, 0);
    EXPECT_EQ(header->m_UpdateDate, 0.0);
    EXPECT_EQ(header->m_CharCode1, 0);
    EXPECT_EQ(header->m_Name1, nullptr);
    EXPECT_EQ(header->m_Name2, nullptr);
  }
  // A value that is plainly not a record, so the null below must have been stored by GetHeader
  // when its allocation failed.
  _KVN_FILEHEADER* record = reinterpret_cast<_KVN_FILEHEADER*>(0x1);
  ScopedFault fault(FailNth(Op::kAlloc, 1));
  EXPECT_EQ(file_->GetHeader(&record), E_OUTOFMEMORY);
  EXPECT_EQ(record, nullptr);
}

TEST_F(NameFileTest, PutHeaderFailuresReturnTheirCodes) {
  OpenWith("00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 4F 4C 44", 16);
  const Bytes before = testing::ReadFileBytes(path_);
  ScopedBstr name(u"NEW");
  // Name 2 is null, so PutHeader has to look at what is stored. Here it reads code 1, name 1 and
  // code 2; code 2 is zero, so no text follows, and the write is the fourth transfer. Each
  // transfer moves the position first, hence move 4 for the write.
  const _KVN_FILEHEADER record = Record(1, 2, 3, name.get(), 4, nullptr);
  struct Case {
    platform::faults::Fault fault;
    HRESULT expected;
  };
  const Case cases[] = {
      {FailNth(Op::kRead, 1), static_cast<HRESULT>(0x80041008)},     // stored code 1
      {ShortenNth(Op::kRead, 2), static_cast<HRESULT>(0x80041008)},  // stored name 1
      {FailNth(Op::kRead, 3), static_cast<HRESULT>(0x80041008)},     // stored code 2
      {FailNth(Op::kMove, 1), static_cast<HRESULT>(0x80041007)},
      {FailNth(Op::kMove, 4), static_cast<HRESULT>(0x80041007)},  // before the write
      {FailNth(Op::kWrite, 1), static_cast<HRESULT>(0x80041008)},
  };
  // A failed read inside PutHeader returns the write code 0x80041008, not GetHeader's 0x80041005.
  for (const Case& c : cases) {
    ScopedFault fault(c.fault);
    EXPECT_EQ(Put(record), c.expected);
    EXPECT_EQ(fault.fired(), 1u);
    // The reads come before the write, so a failure in any of them leaves the file as it was.
    EXPECT_EQ(ToHex(testing::ReadFileBytes(path_)), ToHex(before));
  }
  // Stands outside the loop because a short write may have changed part of the file, which the
  // loop's last check would reject.
  ScopedFault fault(ShortenNth(Op::kWrite, 1));
  EXPECT_EQ(Put(record), static_cast<HRESULT>(0x80041008));
}

TEST_F(NameFileTest, CreateAndCloseFailures) {
  {
    ScopedFault fault(FailNth(Op::kWrite, 1));
    // The file is open by the time its zeros are written, so a failed write does not undo the
    // open.
    EXPECT_EQ(file_->Create(name_.get(), kReadWrite, 0), static_cast<HRESULT>(0x80041008));
  }
  LONG handle = 0;
  ASSERT_EQ(file_->get_Handle(&handle), S_OK);
  EXPECT_NE(handle, 0);  // the file stays open
  {
    ScopedFault fault(FailNth(Op::kClose, 1));
    EXPECT_EQ(file_->Close(), static_cast<HRESULT>(0x80041003));
  }
  LONG kept = 0;
  ASSERT_EQ(file_->get_Handle(&kept), S_OK);
  // A failed close keeps the handle, so the caller can try Close again; that second try succeeds.
  EXPECT_EQ(kept, handle);
  EXPECT_EQ(file_->Close(), S_OK);

  ScopedBstr missing_dir(testing::U16(dir_.File("no/such/NAME.KVN")).c_str());
  ScopedBstr missing(testing::U16(dir_.File("MISSING.KVN")).c_str());
  // A missing folder is an invalid argument, whereas a missing file in an existing folder has its
  // own code, 0x80041001.
  EXPECT_EQ(file_->Open(missing_dir.get(), kReadWrite, 0), E_INVALIDARG);
  EXPECT_EQ(file_->Create(missing_dir.get(), kReadWrite, 0), E_INVALIDARG);
  EXPECT_EQ(file_->Open(missing.get(), kReadWrite, 0), static_cast<HRESULT>(0x80041001));
  {
    ScopedFault fault(FailNth(Op::kOpen, 1));
    EXPECT_EQ(file_->Create(name_.get(), kReadWrite, 0), static_cast<HRESULT>(0x8004100B));
  }
  ASSERT_EQ(file_->get_Handle(&handle), S_OK);
  EXPECT_EQ(handle, 0);
}

TEST_F(NameFileTest, BadInputAndStaleStateWriteNothing) {
  // No file has been opened yet. GetHeader then leaves the output null, unlike a failed read,
  // which still hands out a zeroed record.
  ScopedRecord<_KVN_FILEHEADER> header;
  _KVN_FILEHEADER record = Record(1, 1, 1, nullptr, 1, nullptr);
  EXPECT_EQ(file_->GetHeader(&header), static_cast<HRESULT>(0x80041006));
  EXPECT_EQ(header.get(), nullptr);
  EXPECT_EQ(file_->PutHeader(&record), static_cast<HRESULT>(0x80041006));
  EXPECT_EQ(file_->Close(), S_FALSE);
  EXPECT_EQ(file_->Flush(), S_OK);
  EXPECT_EQ(file_->Open(nullptr, kReadWrite, 0), E_INVALIDARG);
  EXPECT_EQ(file_->Create(nullptr, kReadWrite, 0), E_INVALIDARG);

  ASSERT_EQ(file_->Create(name_.get(), kReadWrite, 0), S_OK);
  EXPECT_EQ(file_->GetHeader(nullptr), E_POINTER);
  EXPECT_EQ(file_->PutHeader(nullptr), E_POINTER);
  EXPECT_EQ(file_->InitHeader(nullptr), E_POINTER);
  EXPECT_EQ(file_->get_Handle(nullptr), E_POINTER);
  LONG handle = 0;
  ASSERT_EQ(file_->get_Handle(&handle), S_OK);
  EXPECT_EQ(file_->put_Handle(handle + 1), E_NOTIMPL);
  LONG same = 0;
  ASSERT_EQ(file_->get_Handle(&same), S_OK);
  EXPECT_EQ(same, handle);
  EXPECT_EQ(file_->Flush(), S_OK);
  EXPECT_EQ(FileHex(), ToHex(Bytes(816, 0)));

  // After Close the object is stale: nothing reaches the file any more.
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(file_->PutHeader(&record), static_cast<HRESULT>(0x80041006));
  EXPECT_EQ(file_->GetHeader(&header), static_cast<HRESULT>(0x80041006));
  ASSERT_EQ(file_->get_Handle(&handle), S_OK);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(FileHex(), ToHex(Bytes(816, 0)));
}

TEST_F(NameFileTest, InitHeaderZeroesWithoutFreeing) {
  ScopedBstr kept(u"kept");
  // Both fields share one text. Freeing either would leave kept with a dangling pointer; the
  // fields are just set to null, so a caller must free names it owns beforehand.
  _KVN_FILEHEADER record = Record(9, 9.5, 9, kept.get(), 9, kept.get());
  EXPECT_EQ(file_->InitHeader(&record), S_OK);
  EXPECT_EQ(record.m_MakerCode, 0);
  EXPECT_EQ(record.m_UpdateDate, 0.0);
  EXPECT_EQ(record.m_CharCode1, 0);
  EXPECT_EQ(record.m_Name1, nullptr);
  EXPECT_EQ(record.m_CharCode2, 0);
  EXPECT_EQ(record.m_Name2, nullptr);
  EXPECT_EQ(Text(kept.get()), u"kept");  // still the caller's
}

TEST_F(NameFileTest, OpenReadsAnExistingFileAndReplacesTheOneHeld) {
  ASSERT_EQ(file_->Create(name_.get(), kReadWrite, 0), S_OK);
  LONG first = 0;
  ASSERT_EQ(file_->get_Handle(&first), S_OK);
  ScopedBstr n1(u"One"), n2(u"Two");
  ASSERT_EQ(Put(Record(7, 3.0, 0x11, n1.get(), 0x22, n2.get())), S_OK);

  // The exclusive share mode of the first open would refuse a second one that is kept.
  ASSERT_EQ(file_->Open(name_.get(), GENERIC_READ, 0), S_OK);
  LONG second = 0;
  ASSERT_EQ(file_->get_Handle(&second), S_OK);
  // A different number shows that a new open took place, not that the first handle was carried on.
  EXPECT_NE(second, first);
  ScopedRecord<_KVN_FILEHEADER> header;
  ASSERT_EQ(file_->GetHeader(&header), S_OK);
  EXPECT_EQ(header->m_MakerCode, 7);
  EXPECT_EQ(header->m_UpdateDate, 3.0);
  EXPECT_EQ(header->m_CharCode1, 0x11);
  EXPECT_EQ(Text(header->m_Name1), u"One");
  EXPECT_EQ(header->m_CharCode2, 0x22);
  EXPECT_EQ(Text(header->m_Name2), u"Two");
}

}  // namespace
}  // namespace korvel
