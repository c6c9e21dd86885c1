// The audio files of the list's entries: creating, opening, dividing and combining them through
// the list, and the list's raw bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pblist/pblist_fixture.h"
#include "shell/class_creators.h"
#include "shell/com_object.h"

namespace korvel {
namespace testing {
namespace {

using PbListAudioFilesTest = PbListTest;
using Entries = std::vector<uint16_t>;

constexpr char kAudioDivideMissing[] =
    "the audio file's Divide answers E_NOTIMPL: the list's Divide runs once it is built";
constexpr char kAudioCombineMissing[] =
    "the audio file's Combine answers E_NOTIMPL: the list's Combine runs once it is built";

TEST_F(PbListAudioFilesTest, CreateAudioFileNumbersOneAboveTheLargestEntry) {
  struct Case {
    Entries before;
    uint16_t number;
  };
  const Case cases[] = {{{3, 9, 4}, 0x0A}, {{}, 1}, {{0xFFFE}, 0xFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    MakeList(c.before);
    const uint32_t revision = Revision();
    ComPtr<IKorvelAudioFile> file;
    ASSERT_EQ(list_->CreateAudioFile(IidPtr(file), file.out()), S_OK);
    Entries after = c.before;
    after.push_back(c.number);
    EXPECT_EQ(Table(), after);
    EXPECT_EQ(Revision() - revision, 1u);
    // The file is open for writing in the returned object.
    ASSERT_EQ(WriteTrack(file.get(), c.number, 3), S_OK);
    ASSERT_EQ(file->Close(), S_OK);
    ComPtr<IKorvelAudioFile> reread;
    ASSERT_EQ(list_->OpenAudioFile(static_cast<USHORT>(after.size()), GENERIC_READ, 0,
                                   IidPtr(reread), reread.out()),
              S_OK);
    EXPECT_TRUE(HoldsUnitsOf(reread.get(), c.number, 3));
    reread.Reset();
    ASSERT_EQ(list_->Close(), S_OK);
    platform::DeleteFile(AudioPath(c.number).c_str());
  }
}

// Another writer of the card may have made the file one above this list's largest entry:
// the list moves past it instead of truncating that track.
TEST_F(PbListAudioFilesTest, CreateAudioFileNeverReplacesAnExistingFile) {
  MakeList({3});
  PlaceAudioFile(4);
  PlaceAudioFile(5);
  ComPtr<IKorvelAudioFile2> file;
  ASSERT_EQ(list_->CreateAudioFile(IidPtr(file), file.out()), S_OK);
  EXPECT_EQ(Table(), (Entries{3, 6}));
  EXPECT_EQ(ReadFileBytes(AudioPath(4)), Bytes(16, 0xAA));
  EXPECT_EQ(ReadFileBytes(AudioPath(5)), Bytes(16, 0xAA));
  EXPECT_TRUE(AudioFileExists(6));
  ASSERT_EQ(file->Close(), S_OK);

  // No number is left above the largest entry.
  ASSERT_EQ(list_->AddTrack(0xFFFF), S_OK);
  int marker = 0;
  void* none = &marker;
  EXPECT_EQ(list_->CreateAudioFile(&IID_IKorvelAudioFile, &none), KV_E_CREATE_FAILED);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(Table(), (Entries{3, 6, 0xFFFF}));
}

TEST_F(PbListAudioFilesTest, CreateAudioFileFailuresLeaveTheListAsItWas) {
  MakeList({3});
  const uint32_t revision = Revision();
  EXPECT_EQ(list_->CreateAudioFile(&IID_IKorvelAudioFile, nullptr), E_POINTER);
  int marker = 0;
  void* file = &marker;
  EXPECT_EQ(list_->CreateAudioFile(nullptr, &file), E_POINTER);
  EXPECT_EQ(file, nullptr);
  // An interface the audio file does not have: asked before anything is created.
  EXPECT_EQ(list_->CreateAudioFile(&IID_IKorvelAudioPbList, &file), E_NOINTERFACE);
  EXPECT_FALSE(AudioFileExists(4));
  {
    ScopedFault armed(FailNth(platform::faults::Op::kOpen, 1, false, platform::kErrorWriteProtect));
    EXPECT_EQ(list_->CreateAudioFile(&IID_IKorvelAudioFile, &file), KV_E_WRITE_PROTECTED);
  }
  {
    // The file is made but its header region cannot be written: it goes again.
    ScopedFault armed(FailNth(platform::faults::Op::kWrite, 1));
    EXPECT_EQ(list_->CreateAudioFile(&IID_IKorvelAudioFile, &file), KV_E_WRITE);
  }
  EXPECT_FALSE(AudioFileExists(4));
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(Table(), (Entries{3}));
  EXPECT_EQ(Revision(), revision);

  // A full list: the file is made, then the entry is refused and the object released.
  ASSERT_EQ(list_->Close(), S_OK);
  std::vector<uint16_t> full;
  for (uint16_t n = 1; n <= 400; ++n) full.push_back(n);
  MakeList(full);
  EXPECT_EQ(list_->CreateAudioFile(&IID_IKorvelAudioFile, &file), KV_E_LIST_FULL);
  EXPECT_EQ(file, nullptr);
  EXPECT_TRUE(AudioFileExists(401));
}

// An audio file class that a client registered in the library's place and that has only the
// published interfaces: here the library's own object, aggregated behind them.
class PublishedOnlyAudioFile : public ComObject<IUnknown> {
 public:
  explicit PublishedOnlyAudioFile(IUnknown* outer) : ComObject(outer) {}
  ~PublishedOnlyAudioFile() override {
    if (inner_ != nullptr) inner_->Release();
  }
  HRESULT FinalConstruct() override {
    return CreateKorvelAudioFile(ControllingUnknown(), IID_IUnknown,
                                 reinterpret_cast<void**>(&inner_));
  }

 protected:
  void* FindInterface(REFIID) override { return nullptr; }
  HRESULT QueryInnerInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IKorvelAudioFile) || IsEqualIID(riid, IID_IKorvelAudioFile2)) {
      return inner_->QueryInterface(riid, ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

 private:
  IUnknown* inner_ = nullptr;  // the library object's non-delegating unknown
};

// Registered in the library's place for the scope of a test.
class PublishedOnlyAudioFileClass final : public IClassFactory {
 public:
  PublishedOnlyAudioFileClass() {
    EXPECT_EQ(CoRegisterClassObject(CLSID_KorvelAudioFile, this, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }
  ~PublishedOnlyAudioFileClass() { EXPECT_EQ(CoRevokeClassObject(cookie_), S_OK); }
  PublishedOnlyAudioFileClass(const PublishedOnlyAudioFileClass&) = delete;
  PublishedOnlyAudioFileClass& operator=(const PublishedOnlyAudioFileClass&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)
               ? static_cast<IClassFactory*>(this)
               : nullptr;
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  // Lives on the test's stack.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return CreateComObject<PublishedOnlyAudioFile>(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  DWORD cookie_ = 0;
};

// The library's own class makes a new track in one exclusive create; another class, which has
// only the published steps, gets the name reserved first and then creates over it.
TEST_F(PbListAudioFilesTest, CreateAudioFileWithAnotherAudioFileClassReservesTheNameFirst) {
  PublishedOnlyAudioFileClass registered;
  MakeList({3});
  PlaceAudioFile(4);
  ComPtr<IKorvelAudioFile> file;
  ASSERT_EQ(list_->CreateAudioFile(IidPtr(file), file.out()), S_OK);
  EXPECT_EQ(Table(), (Entries{3, 5}));
  EXPECT_EQ(ReadFileBytes(AudioPath(4)), Bytes(16, 0xAA));
  ASSERT_EQ(WriteTrack(file.get(), 5, 3), S_OK);
  ASSERT_EQ(file->Close(), S_OK);
  file.Reset();

  // The reserved name's file cannot be closed: the name is given up again.
  int marker = 0;
  void* none = &marker;
  {
    ScopedFault armed(FailNth(platform::faults::Op::kClose, 1));
    EXPECT_EQ(list_->CreateAudioFile(&IID_IKorvelAudioFile, &none), KV_E_CLOSE_FAILED);
  }
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(AudioFileExists(6));
  EXPECT_EQ(Table(), (Entries{3, 5}));
}

TEST_F(PbListAudioFilesTest, OpenAudioFileOpensTheFileOfAnEntry) {
  MakeList({7, 8});
  MakeTrack(8, 5);
  ComPtr<IKorvelAudioFile2> file;
  ASSERT_EQ(list_->OpenAudioFile(2, GENERIC_READ, FILE_SHARE_READ, IidPtr(file), file.out()), S_OK);
  EXPECT_TRUE(HoldsUnitsOf(file.get(), 8, 5));
  file.Reset();
  int marker = 0;
  void* other = &marker;
  EXPECT_EQ(list_->OpenAudioFile(0, GENERIC_READ, 0, &IID_IKorvelAudioFile, &other), E_INVALIDARG);
  EXPECT_EQ(list_->OpenAudioFile(3, GENERIC_READ, 0, &IID_IKorvelAudioFile, &other), E_INVALIDARG);
  EXPECT_EQ(list_->OpenAudioFile(1, GENERIC_READ, 0, &IID_IKorvelAudioFile, &other),
            KV_E_OPEN_FAILED);  // entry 7 has no file
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(list_->OpenAudioFile(2, GENERIC_READ, 0, &IID_IKorvelAudioPbList, &other),
            E_NOINTERFACE);
  EXPECT_EQ(list_->OpenAudioFile(2, GENERIC_READ, 0, &IID_IKorvelAudioFile, nullptr), E_POINTER);
}

TEST_F(PbListAudioFilesTest, DivideSplitsTheTrackIntoANewFileThatIsNotEntered) {
  MakeList({1});
  MakeTrack(1, 150);
  const uint32_t revision = Revision();
  const HRESULT hr = list_->Divide(1, 100);
  if (hr == E_NOTIMPL) GTEST_SKIP() << kAudioDivideMissing;
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(Table(), (Entries{1}));
  EXPECT_EQ(Revision() - revision, 1u);
  ASSERT_TRUE(AudioFileExists(2));
  auto second = NewAudio();
  ScopedBstr name(U16(AudioPath(2)).c_str());
  ASSERT_EQ(second->Open(name.get(), GENERIC_READ, 0), S_OK);
  ScopedRecord<_KVA_FILEHEADER> header;
  ASSERT_EQ(second->GetHeader(&header), S_OK);
  EXPECT_EQ(header->m_SUCount, 50u);
}

TEST_F(PbListAudioFilesTest, DivideNeverReplacesAnExistingFile) {
  MakeList({1});
  MakeTrack(1, 150);
  PlaceAudioFile(2);
  const HRESULT hr = list_->Divide(1, 100);
  if (hr == E_NOTIMPL) GTEST_SKIP() << kAudioDivideMissing;
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(ReadFileBytes(AudioPath(2)), Bytes(16, 0xAA));
  EXPECT_TRUE(AudioFileExists(3));
}

TEST_F(PbListAudioFilesTest, CombineJoinsTheSecondTrackAndRemovesItsEntry) {
  MakeList({3, 4});
  MakeTrack(3, 60);
  MakeTrack(4, 60);
  const uint32_t revision = Revision();
  const HRESULT hr = list_->Combine(1, 2);
  if (hr == E_NOTIMPL) GTEST_SKIP() << kAudioCombineMissing;
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(Table(), (Entries{3}));
  EXPECT_EQ(Revision() - revision, 1u);
  EXPECT_FALSE(AudioFileExists(4));
}

TEST_F(PbListAudioFilesTest, FailuresOfTheAudioFileLeaveTheListAsItWas) {
  MakeList({3, 4});  // no audio files at all
  const uint32_t revision = Revision();
  EXPECT_EQ(list_->Divide(1, 10), KV_E_OPEN_FAILED);
  EXPECT_EQ(list_->Combine(1, 2), KV_E_OPEN_FAILED);
  EXPECT_EQ(Table(), (Entries{3, 4}));
  EXPECT_EQ(Revision(), revision);
}

TEST_F(PbListAudioFilesTest, RawDataReachesTheListsBytesAndRestoresThePosition) {
  MakeList({3, 4});
  const uint32_t revision = Revision();
  BYTE nine[2] = {0x00, 0x09};
  LONG actual = 2;
  ASSERT_EQ(list_->PutRawData(848, 2, &actual, nine), S_OK);
  EXPECT_EQ(actual, 2);
  EXPECT_EQ(Table(), (Entries{9, 4}));
  EXPECT_EQ(Revision() - revision, 1u);

  // A raw write over the revision is overwritten by the stamp that follows it.
  BYTE ones[6] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
  actual = 6;
  ASSERT_EQ(list_->PutRawData(6, 6, &actual, ones), S_OK);
  EXPECT_EQ(HexAt(ListPath(), 6, 6), "00 03 00 00 00 04");

  LONG handle = 0;
  ASSERT_EQ(list_->get_Handle(&handle), S_OK);
  const auto file = static_cast<platform::FileHandle>(handle);
  ASSERT_EQ(platform::SetFilePointer(file, 123, platform::MoveMethod::kBegin), 123u);
  std::vector<BYTE> all(kListBytes + 8, 0xEE);
  actual = -1;
  ASSERT_EQ(list_->GetRawData(0, static_cast<LONG>(kListBytes), &actual, all.data()), S_OK);
  EXPECT_EQ(actual, static_cast<LONG>(kListBytes));
  EXPECT_EQ(Bytes(all.begin(), all.begin() + kListBytes), ReadFileBytes(ListPath()));
  EXPECT_EQ(all[kListBytes], 0xEE);  // nothing beyond what was asked
  EXPECT_EQ(platform::SetFilePointer(file, 0, platform::MoveMethod::kCurrent), 123u);
  ASSERT_EQ(list_->PutRawData(848, 2, &(actual = 2), nine), S_OK);
  EXPECT_EQ(platform::SetFilePointer(file, 0, platform::MoveMethod::kCurrent), 123u);
}

TEST_F(PbListAudioFilesTest, RawDataOutsideTheListsBytesIsRefused) {
  MakeList({3});
  const uint32_t revision = Revision();
  std::vector<BYTE> buffer(32, 0);
  struct Case {
    LONG address;
    LONG length;
  };
  const Case outside[] = {{-1, 2}, {16383, 2}, {0, 16385}, {16384, 1}, {0, -1}, {0x7FFFFFFF, 4}};
  for (const Case& c : outside) {
    SCOPED_TRACE(c.address);
    LONG actual = c.length;
    EXPECT_EQ(list_->GetRawData(c.address, c.length, &actual, buffer.data()), E_INVALIDARG);
    actual = c.length;
    EXPECT_EQ(list_->PutRawData(c.address, c.length, &actual, buffer.data()), E_INVALIDARG);
  }
  LONG actual = 4;
  EXPECT_EQ(list_->GetRawData(16380, 4, &actual, buffer.data()), S_OK);  // the last bytes
  EXPECT_EQ(actual, 4);
  actual = 2;
  EXPECT_EQ(list_->PutRawData(848, 1, &actual, buffer.data()), E_INVALIDARG);  // cMax below
  EXPECT_EQ(list_->GetRawData(0, 2, &actual, nullptr), E_POINTER);
  EXPECT_EQ(list_->PutRawData(0, 2, &actual, nullptr), E_POINTER);
  EXPECT_EQ(list_->GetRawData(0, 2, nullptr, buffer.data()), E_POINTER);
  EXPECT_EQ(Table(), (Entries{3}));
  EXPECT_EQ(Revision(), revision);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
