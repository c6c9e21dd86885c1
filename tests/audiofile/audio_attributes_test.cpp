// The audio file's attribute list: loading once, writing back at Close, the region as raw
// bytes.
#include <string>

#include "audio_fixture.h"

namespace korvel {
namespace testing {
namespace {

// A title "AB" as its 16-byte record: tag, kind 1, length 16, value padded to 4 bytes.
constexpr char kTitleRecord[] = "69 00 01 00 00 10 00 00 00 00 00 00 41 42 00 00";

class AudioAttributeTest : public AudioFileTest {
 protected:
  void SetUp() override {
    AudioFileTest::SetUp();
    WriteMode4File(3);  // one part: the region starts at 904
  }
  // Adds a title "AB" through the list of an opened file and closes it.
  void AddTitleAndClose() {
    ASSERT_EQ(Open(), S_OK);
    ComPtr<IKorvelAttributeList2> list = ListOf(file_.get());
    ASSERT_TRUE(list);
    ComPtr<IKorvelAttribute> title = NewAttribute(0x01, {'A', 'B'});
    ASSERT_EQ(list->AddItem(title.get()), S_OK);
    ASSERT_EQ(file_->Close(), S_OK);
  }
};

TEST_F(AudioAttributeTest, TheListIsLoadedOnceAndKeptUntilClose) {
  EXPECT_FALSE(ListOf(file_.get(), KV_E_NO_FILE_OPEN));  // nothing open: nothing to load
  ASSERT_EQ(Open(), S_OK);
  ComPtr<IKorvelAttributeList2> first = ListOf(file_.get());
  ComPtr<IKorvelAttributeList2> second = ListOf(file_.get());
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(file_->GetAttributeList(IidPtr(unknown), unknown.out()), S_OK);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(file_->GetAttributeList(&IID_IKorvelAudioFile, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(file_->GetAttributeList(nullptr, &none), E_POINTER);
  ASSERT_EQ(file_->Close(), S_OK);
  // A new file gets a new list.
  ASSERT_EQ(Open(), S_OK);
  ComPtr<IKorvelAttributeList2> third = ListOf(file_.get());
  EXPECT_NE(third.get(), first.get());
}

TEST_F(AudioAttributeTest, ATitleAddedThroughTheListReachesTheFileAtClose) {
  AddTitleAndClose();
  EXPECT_EQ(HexAt(Path(), 904, 17), std::string(kTitleRecord) + " 00");
  EXPECT_EQ(HexAt(Path(), 20, 2), "00 01");
  EXPECT_EQ(HexAt(Path(), 16368, 4), "48 44 2D 30");  // the trailer is untouched

  ASSERT_EQ(Open(), S_OK);
  ComPtr<IKorvelAttributeList2> list = ListOf(file_.get());
  LONG count = 0;
  ASSERT_EQ(list->GetCount(&count), S_OK);
  ASSERT_EQ(count, 1);
  ComPtr<IKorvelAttribute> title;
  ASSERT_EQ(list->GetItemById(0x01, IidPtr(title), title.out()), S_OK);
  ScopedTaskMem<BYTE> value;
  LONG length = 0;
  ASSERT_EQ(title->GetValue(&value, &length), S_OK);
  EXPECT_EQ(ToHex(value.get(), static_cast<size_t>(length)), "41 42 00 00");  // as padded
  ASSERT_EQ(file_->Close(), S_OK);
}

TEST_F(AudioAttributeTest, AFileOpenedForReadingIsNotWrittenBack) {
  const Bytes before = ReadFileBytes(Path());
  ASSERT_EQ(Open(file_.get(), "QPD00001.KVA", GENERIC_READ), S_OK);
  ComPtr<IKorvelAttributeList2> list = ListOf(file_.get());
  ASSERT_EQ(list->AddItem(NewAttribute(0x01, {'A', 'B'}).get()), S_OK);
  EXPECT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(ReadFileBytes(Path()), before);
  LONG count = -1;
  EXPECT_EQ(list->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0);  // unloaded at Close even without the write-back
}

TEST_F(AudioAttributeTest, AListThatDoesNotFitLeavesTheRegionAsItWasAndFails) {
  AddTitleAndClose();
  const Bytes before = ReadFileBytes(Path());
  ASSERT_EQ(Open(), S_OK);
  ComPtr<IKorvelAttributeList2> list = ListOf(file_.get());
  // 904 + 16 + (12 + 15436) = 16368: no zero byte would be left before the trailer.
  ASSERT_EQ(list->AddItem(NewAttribute(0x02, Bytes(15436, 0x5A)).get()), S_OK);
  EXPECT_EQ(file_->Close(), E_FAIL);
  LONG handle = -1;
  file_->get_Handle(&handle);
  EXPECT_EQ(handle, 0);  // closed all the same
  EXPECT_EQ(ReadFileBytes(Path()), before);

  // Four bytes less fit.
  ASSERT_EQ(Open(), S_OK);
  list = ListOf(file_.get());
  ASSERT_EQ(list->AddItem(NewAttribute(0x02, Bytes(15432, 0x5A)).get()), S_OK);
  EXPECT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(HexAt(Path(), 20, 2), "03 C7");  // (16 + 15444 - 1) / 16 + 1 = 967
  EXPECT_EQ(HexAt(Path(), 16362, 10), "5A 5A 00 00 00 00 48 44 2D 30");
}

TEST_F(AudioAttributeTest, AListThatFailedToLoadIsNotKeptNorWrittenBack) {
  AddTitleAndClose();
  const Bytes before = ReadFileBytes(Path());
  ASSERT_EQ(Open(), S_OK);
  {
    ScopedFault fault(FailNth(platform::faults::Op::kRead, 2));  // inside the region
    ComPtr<IKorvelAttributeList2> list;
    EXPECT_EQ(file_->GetAttributeList(IidPtr(list), list.out()), KV_E_READ);
    EXPECT_FALSE(list);
  }
  ComPtr<IKorvelAttributeList2> list = ListOf(file_.get());
  LONG count = 0;
  ASSERT_EQ(list->GetCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  list.Reset();
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(ReadFileBytes(Path()), before);
}

TEST_F(AudioAttributeTest, WriteBackFailuresAreTheResultOfClose) {
  for (platform::faults::Op op : {platform::faults::Op::kWrite, platform::faults::Op::kAlloc}) {
    SCOPED_TRACE(static_cast<int>(op));
    ASSERT_EQ(Open(), S_OK);
    ComPtr<IKorvelAttributeList2> list = ListOf(file_.get());
    ASSERT_EQ(list->AddItem(NewAttribute(0x01, {'A', 'B'}).get()), S_OK);
    ScopedFault fault(FailNth(op, 1));
    EXPECT_EQ(file_->Close(), op == platform::faults::Op::kWrite ? KV_E_WRITE : E_OUTOFMEMORY);
    EXPECT_EQ(fault.fired(), 1u);
  }
}

TEST_F(AudioAttributeTest, ListDataIsTheRegionAsTheFileHoldsIt) {
  AddTitleAndClose();
  ASSERT_EQ(Open(), S_OK);
  ScopedTaskMem<BYTE> data;
  LONG length = -1;
  ASSERT_EQ(file_->GetAttributeListData(&data, &length), S_OK);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(ToHex(data.get(), 16), kTitleRecord);

  // 17 bytes take two units; the rest of the region is cleared, so no earlier record shows.
  Bytes seventeen(17, 0x11);
  ASSERT_EQ(file_->PutAttributeListData(seventeen.data(), 17), S_OK);
  EXPECT_EQ(HexAt(Path(), 20, 2), "00 02");
  EXPECT_EQ(HexAt(Path(), 904 + 16, 2), "11 00");
  ASSERT_EQ(file_->PutAttributeListData(nullptr, 0), S_OK);
  EXPECT_EQ(HexAt(Path(), 20, 2), "00 01");
  EXPECT_EQ(HexAt(Path(), 904, 4), "00 00 00 00");
  data.Reset();
  ASSERT_EQ(file_->GetAttributeListData(&data, &length), S_OK);
  EXPECT_EQ(length, 16);

  // Data that would reach the trailer are refused before anything is written.
  const Bytes before = ReadFileBytes(Path());
  Bytes too_long(16368 - 904 + 1, 0x22);
  EXPECT_EQ(file_->PutAttributeListData(too_long.data(), static_cast<LONG>(too_long.size())),
            E_INVALIDARG);
  EXPECT_EQ(file_->PutAttributeListData(too_long.data(), -1), E_INVALIDARG);
  EXPECT_EQ(ReadFileBytes(Path()), before);
  ASSERT_EQ(file_->PutAttributeListData(too_long.data(), 16368 - 904), S_OK);
  EXPECT_EQ(HexAt(Path(), 16366, 4), "22 22 48 44");
  ASSERT_EQ(file_->Close(), S_OK);
}

TEST_F(AudioAttributeTest, ListDataNeverReachesBeyondTheHeaderRegion) {
  Bytes bytes = ReadFileBytes(Path());
  bytes[20] = 0xFF;  // m_InfSize 0xFFxx: about 1 MB
  WriteFileBytes(Path(), bytes);
  ASSERT_EQ(Open(), S_OK);
  ScopedTaskMem<BYTE> data;
  LONG length = 0;
  ASSERT_EQ(file_->GetAttributeListData(&data, &length), S_OK);
  EXPECT_EQ(length, 16368 - 904);
  EXPECT_EQ(file_->GetAttributeListData(nullptr, &length), E_POINTER);
  ASSERT_EQ(file_->Close(), S_OK);
  data.Reset();
  EXPECT_EQ(file_->GetAttributeListData(&data, &length), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(file_->PutAttributeListData(bytes.data(), 4), KV_E_NO_FILE_OPEN);
}

// A new file's list goes behind the part record that Close writes.
TEST_F(AudioAttributeTest, ANewFileGetsItsListBehindItsPartRecord) {
  ASSERT_EQ(Create(file_.get(), "QPD00002.KVA"), S_OK);  // header still says 0 parts
  ComPtr<IKorvelAttributeList2> list = ListOf(file_.get());
  ASSERT_EQ(list->AddItem(NewAttribute(0x01, {'A', 'B'}).get()), S_OK);
  AddUnits(file_.get(), 0, 2, 304);
  ASSERT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 880, 4), "00 01 00 01");
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 904, 16), kTitleRecord);
}

// A new track with a title in its list, put together as a client does; `share` decides whether
// Close may write the header region from what it kept (share modes that deny write sharing).
struct NewTrackCase {
  const char* name;
  uint32_t units;        // 60: two blocks; 230: a full buffer written before Close
  bool raw_write;        // a PutRawData into the header between the steps
  const char* counts;    // at 880: blocks, start and end unit of the last block
  const char* su_count;  // at 24
};

class NewTrackWriteBackTest : public AudioFileTest,
                              public ::testing::WithParamInterface<NewTrackCase> {
 protected:
  Bytes WriteTrack(const std::string& leaf, DWORD share) {
    const NewTrackCase& c = GetParam();
    auto file = NewAudioFile();
    ScopedBstr name(U16(Path(leaf)).c_str());
    EXPECT_EQ(file->Create(name.get(), kReadWrite, share), S_OK);
    PutMode4Start(file.get(), [](_KVA_PARTINF* part) {
      part->m_ConNum0 = 0x0A0B0C0D;
      for (int i = 0; i < 8; ++i) part->m_PartKey[i] = static_cast<BYTE>(0xE0 + i);
    });
    if (c.raw_write) {
      BYTE byte = 0x77;
      LONG done = 1;
      EXPECT_EQ(file->PutRawData(40, 1, &done, &byte), S_OK);
    }
    AddUnits(file.get(), 0, c.units, 304);
    ComPtr<IKorvelAttributeList2> list = ListOf(file.get());
    EXPECT_EQ(list->AddItem(NewAttribute(0x01, {'A', 'B'}).get()), S_OK);
    list.Reset();
    EXPECT_EQ(file->Close(), S_OK);
    return ReadFileBytes(Path(leaf));
  }
};

TEST_P(NewTrackWriteBackTest, TheBytesAreTheSameWhateverTheShareMode) {
  const Bytes kept = WriteTrack("QPD00002.KVA", 0);
  const Bytes apart = WriteTrack("QPD00003.KVA", FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(kept, apart);
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 880, 4), GetParam().counts);
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 24, 4), GetParam().su_count);
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 884, 8), "E0 E1 E2 E3 E4 E5 E6 E7");
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 900, 4), "0A 0B 0C 0D");
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 20, 2), "00 01");
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 904, 16), kTitleRecord);
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 16368, 8), "48 44 2D 30 00 00 12 34");
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 40, 1), GetParam().raw_write ? "77" : "00");
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, NewTrackWriteBackTest,
    ::testing::Values(NewTrackCase{"TwoBlocks", 60, false, "00 02 00 06", "00 00 00 3C"},
                      NewTrackCase{"AFullBufferWrittenEarlier", 230, false, "00 05 00 11",
                                   "00 00 00 E6"},
                      NewTrackCase{"ARawWriteInBetween", 60, true, "00 02 00 06", "00 00 00 3C"}),
    [](const ::testing::TestParamInfo<NewTrackCase>& row) { return std::string(row.param.name); });

// The fields and the list go to the header region in one write: when it fails, nothing of
// either is lost, the file stays open and the next Close writes both.
TEST_F(AudioAttributeTest, AFailedHeaderWriteAtCloseKeepsTheFileOpenAndItsList) {
  ASSERT_EQ(Create(file_.get(), "QPD00002.KVA"), S_OK);
  ASSERT_EQ(PutMode(file_.get(), 4), S_OK);
  AddUnits(file_.get(), 0, 60, 304);
  ComPtr<IKorvelAttributeList2> list = ListOf(file_.get());
  ASSERT_EQ(list->AddItem(NewAttribute(0x01, {'A', 'B'}).get()), S_OK);
  list.Reset();
  {
    ScopedFault fault(FailNth(platform::faults::Op::kWrite, 2));  // the blocks, then the header
    EXPECT_EQ(file_->Close(), KV_E_WRITE);
    EXPECT_EQ(fault.fired(), 1u);
  }
  LONG handle = 0;
  file_->get_Handle(&handle);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 20, 8), "00 00 00 00 00 00 00 00");
  EXPECT_EQ(file_->Close(), S_OK);
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 20, 8), "00 01 00 00 00 00 00 3C");
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 880, 4), "00 02 00 06");
  EXPECT_EQ(HexAt(Path("QPD00002.KVA"), 904, 16), kTitleRecord);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
