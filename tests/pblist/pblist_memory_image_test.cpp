// The memory image: entering and leaving memory mode, sharing between objects and processes,
// the attached and detached states, groups in memory, raw access, names, and how long an image
// lives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pblist/pblist_image_fixture.h"

namespace korvel {
namespace testing {
namespace {

using Entries = std::vector<uint16_t>;
using platform::SharedMemory;

TEST_F(PbListImageTest, CreateInMemoryGivesAnEmptyImageThatAnotherProcessOpens) {
  // An image that exists already is emptied, also for the objects that use it.
  auto earlier = NewList();
  ASSERT_EQ(CreateInMemory(earlier.get()), S_OK);
  ASSERT_EQ(earlier->AddTrack(9), S_OK);

  ASSERT_EQ(CreateInMemory(), S_OK);
  EXPECT_EQ(Image(), Bytes(kListBytes, 0));
  USHORT count = 7;
  ASSERT_EQ(earlier->GetTrackCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  earlier.Reset();
  EXPECT_FALSE(ListFileExists());
  LONG handle = 1;
  list_->get_Handle(&handle);
  EXPECT_EQ(handle, 0);

  ASSERT_EQ(list_->AddTrack(5), S_OK);
  ASSERT_EQ(list_->AddTrack(6), S_OK);
  const std::string path = ListPath();
  const int child = RunInChild([&] {
    auto other = NewList();
    ScopedBstr name(U16(path).c_str());
    if (other->Open(name.get(), kReadWrite, 0) != S_OK) return 1;  // the file is missing
    USHORT seen = 0;
    USHORT second = 0;
    if (other->GetTrackCount(&seen) != S_OK || seen != 2) return 2;
    if (other->GetTrackFileNumber(2, &second) != S_OK || second != 6) return 3;
    if (other->AddTrack(7) != S_OK) return 4;  // seen by the parent
    return 0;
  });
  EXPECT_EQ(child, 0);
  EXPECT_EQ(ImageTable(), (Entries{5, 6, 7}));
  USHORT third = 0;
  ASSERT_EQ(list_->GetTrackFileNumber(3, &third), S_OK);
  EXPECT_EQ(third, 7);

  // The header comes from the image, without a file.
  ScopedRecord<_KVA_PBLISTHEADER> header;
  ASSERT_EQ(list_->GetHeader(&header), S_OK);
  EXPECT_EQ(header->m_TrackCount, 3);
  EXPECT_FALSE(ListFileExists());
}

TEST_F(PbListImageTest, SaveToFileWritesTheImageAndReturnsToFileMode) {
  ASSERT_EQ(CreateInMemory(), S_OK);
  ASSERT_EQ(list_->AddTrack(5), S_OK);
  ASSERT_EQ(list_->SaveToFile(), S_OK);
  const Bytes bytes = ReadFileBytes(ListPath());
  ASSERT_EQ(bytes.size(), kListBytes);
  EXPECT_EQ(HexAt(ListPath(), 848, 2), "00 05");
  EXPECT_EQ(HexAt(ListPath(), 22, 2), "00 01");
  EXPECT_EQ(HexAt(ListPath(), 8, 4), "00 00 00 01");
  EXPECT_EQ(HexAt(ListPath(), 16376, 4), "00 00 00 01");
  // The image is let go; the object edits its new file.
  EXPECT_FALSE(SharedMemory::Exists(ImageNameOf(ListPath())));
  LONG handle = 0;
  list_->get_Handle(&handle);
  EXPECT_NE(handle, 0);
  ASSERT_EQ(list_->AddTrack(6), S_OK);
  EXPECT_EQ(Table(), (Entries{5, 6}));
  EXPECT_EQ(list_->SaveToFile(), KV_E_CREATE_FAILED);  // no image to write
  EXPECT_EQ(list_->Close(), S_OK);
}

TEST_F(PbListImageTest, LoadToMemoryEditsTheImageAndLeavesTheFile) {
  MakeList({3, 4});
  const Bytes file = ReadFileBytes(ListPath());
  ASSERT_EQ(LoadToMemory(), S_OK);
  EXPECT_EQ(Image(), file);
  ASSERT_EQ(list_->AddTrack(5), S_OK);
  EXPECT_EQ(ReadFileBytes(ListPath()), file);
  EXPECT_EQ(ImageTable(), (Entries{3, 4, 5}));
  EXPECT_EQ(Be32At(Image(), 8), 3u);  // the counter goes on where it was
  LONG handle = 0;
  list_->get_Handle(&handle);
  EXPECT_NE(handle, 0);  // the file stays open

  // Writing the image back while that handle (shared with no one) is still open: the object
  // lets go of it first, so the file can be replaced.
  ASSERT_EQ(list_->SaveToFile(), S_OK);
  EXPECT_EQ(Table(), (Entries{3, 4, 5}));
  LONG new_handle = 0;
  list_->get_Handle(&new_handle);
  EXPECT_NE(new_handle, 0);
  EXPECT_NE(new_handle, handle);
  EXPECT_EQ(list_->Close(), S_OK);

  // Without an open file there is nothing to load, and no image is attached.
  auto empty = NewList();
  EXPECT_EQ(LoadToMemory(empty.get()), KV_E_NO_FILE_OPEN);
  USHORT count = 0;
  EXPECT_EQ(empty->GetTrackCount(&count), KV_E_NO_FILE_OPEN);
}

TEST_F(PbListImageTest, CloseDetachesAndOpenAttachesTheSameImageAgain) {
  ASSERT_EQ(CreateInMemory(), S_OK);
  ASSERT_EQ(list_->AddTrack(5), S_OK);
  EXPECT_EQ(list_->Close(), S_OK);
  EXPECT_TRUE(SharedMemory::Exists(ImageNameOf(ListPath())));  // held while detached

  // Detached, the image cannot be read or written.
  USHORT count = 0;
  EXPECT_EQ(list_->GetTrackCount(&count), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(list_->AddTrack(6), KV_E_NO_FILE_OPEN);
  _KVA_PBLISTHEADER* header = nullptr;
  EXPECT_EQ(list_->GetHeader(&header), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(header, nullptr);
  BYTE data[2] = {};
  LONG actual = 2;
  EXPECT_EQ(list_->GetRawData(848, 2, &actual, data), KV_E_NO_FILE_OPEN);
  ScopedBstr name;
  EXPECT_EQ(list_->GetName1(&name), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(list_->SaveToFile(), KV_E_CREATE_FAILED);
  EXPECT_FALSE(ListFileExists());
  EXPECT_EQ(list_->Close(), S_FALSE);  // nothing left to close

  // Whatever name Open is given, it attaches the image the object holds.
  ScopedBstr other(U16(dir_.File("OTHER-NAME.DAT")).c_str());
  ASSERT_EQ(list_->Open(other.get(), kReadWrite, 0), S_OK);
  EXPECT_EQ(ImageTable(), (Entries{5}));
  ASSERT_EQ(list_->GetTrackCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(list_->Open(nullptr, kReadWrite, 0), E_INVALIDARG);  // detaches first
  EXPECT_EQ(list_->GetTrackCount(&count), KV_E_NO_FILE_OPEN);
}

TEST_F(PbListImageTest, CreateInMemoryModeMakesTheFileAndStaysInMemory) {
  ASSERT_EQ(CreateInMemory(), S_OK);
  ASSERT_EQ(list_->AddTrack(5), S_OK);
  ASSERT_EQ(CreateList(), S_OK);
  EXPECT_EQ(ReadFileBytes(ListPath()), Bytes(kListBytes, 0));
  ASSERT_EQ(list_->AddTrack(6), S_OK);  // on the image still
  EXPECT_EQ(Table(), Entries{});
  EXPECT_EQ(ImageTable(), (Entries{5, 6}));
  USHORT numbers[] = {9};
  ASSERT_EQ(list_->AddTrackList(1, numbers), S_OK);  // on the file
  EXPECT_EQ(Table(), (Entries{9}));
}

TEST_F(PbListImageTest, GroupsInMemory) {
  ASSERT_EQ(CreateInMemory(), S_OK);
  for (int n : {1, 2, 4}) ASSERT_EQ(list_->AddTrack(static_cast<USHORT>(n)), S_OK);
  ComPtr<IKorvelAudioPbList3> group;
  ASSERT_EQ(list_->CreateGroupInMemory(IidPtr(group), group.out()), S_OK);
  ASSERT_TRUE(group);
  EXPECT_EQ(ImageTable(), (Entries{1, 2, 4, 5}));  // one above the largest
  USHORT parent_number = 0;
  USHORT group_number = 0;
  ASSERT_EQ(list_->GetGroupNumber(&parent_number), S_OK);
  ASSERT_EQ(group->GetGroupNumber(&group_number), S_OK);
  EXPECT_EQ(parent_number, 5);
  EXPECT_EQ(group_number, 5);
  // The group lives as an image named after its group file until it saves itself.
  EXPECT_FALSE(platform::FileExists(GroupPath(5).c_str()));
  EXPECT_EQ(ImageBytesOf(GroupPath(5)), Bytes(kListBytes, 0));
  ASSERT_EQ(group->AddTrack(0x30), S_OK);
  ASSERT_EQ(group->SaveToFile(), S_OK);
  EXPECT_EQ(TableOf(GroupPath(5)), (Entries{0x30}));
  group.Reset();

  // CreateGroupFile in memory mode: one above the largest too, the file on the card.
  ComPtr<IKorvelAudioPbList3> file_group;
  ASSERT_EQ(list_->CreateGroupFile(IidPtr(file_group), file_group.out()), S_OK);
  EXPECT_EQ(ImageTable(), (Entries{1, 2, 4, 5, 6}));
  EXPECT_EQ(ReadFileBytes(GroupPath(6)), Bytes(kListBytes, 0));
  ASSERT_EQ(list_->PutGroupNumber(0x77), S_OK);
  ASSERT_EQ(list_->GetGroupNumber(&parent_number), S_OK);
  EXPECT_EQ(parent_number, 0x77);
}

TEST_F(PbListImageTest, CreateGroupInMemoryInFileModeTakesTheSmallestFreeNumber) {
  MakeList({1, 2, 4});
  ComPtr<IKorvelAudioPbList3> group;
  ASSERT_EQ(list_->CreateGroupInMemory(IidPtr(group), group.out()), S_OK);
  EXPECT_EQ(Table(), (Entries{1, 2, 4, 3}));
  USHORT number = 0;
  ASSERT_EQ(group->GetGroupNumber(&number), S_OK);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(list_->CreateGroupInMemory(&IID_IKorvelAudioPbList3, nullptr), E_POINTER);
  group.Reset();
  EXPECT_FALSE(SharedMemory::Exists(ImageNameOf(GroupPath(3))));
}

TEST_F(PbListImageTest, RawAccessInMemoryMode) {
  ASSERT_EQ(CreateInMemory(), S_OK);
  BYTE data[4] = {0x00, 0x09, 0xEE, 0xEE};
  LONG actual = 2;
  EXPECT_EQ(list_->PutRawData(848, 1, &actual, data), E_INVALIDARG);  // cMax below the count
  EXPECT_EQ(Image(), Bytes(kListBytes, 0));

  ASSERT_EQ(list_->PutRawData(848, 4, &actual, data), S_OK);
  EXPECT_EQ(actual, 2);  // kept as it came
  Bytes image = Image();
  EXPECT_EQ(ToHex(image.data() + 848, 4), "00 09 00 00");
  EXPECT_EQ(Be32At(image, 8), 1u);  // stamped

  // Nothing is copied past the image's 16384 bytes.
  actual = 8;
  EXPECT_EQ(list_->PutRawData(16380, 8, &actual, data), E_INVALIDARG);
  EXPECT_EQ(list_->PutRawData(-1, 8, &actual, data), E_INVALIDARG);
  BYTE read[8] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
  actual = 0;
  EXPECT_EQ(list_->GetRawData(16380, 8, &actual, read), E_INVALIDARG);
  EXPECT_EQ(read[0], 0x55);
  EXPECT_EQ(Image(), image);
  EXPECT_EQ(list_->GetRawData(0, 4, &actual, nullptr), E_POINTER);
  EXPECT_EQ(list_->PutRawData(0, 4, &actual, nullptr), E_POINTER);

  ASSERT_EQ(list_->GetRawData(846, 4, &actual, read), S_OK);
  EXPECT_EQ(actual, 4);
  EXPECT_EQ(ToHex(read, 4), "00 00 00 09");
}

TEST_F(PbListImageTest, NamesThatCannotNameAnImage) {
  // Eight characters or fewer leave no image name.
  MakeList({3});
  for (const char* short_name : {"/a/b.DAT", "PB.DAT", "12345678"}) {
    SCOPED_TRACE(short_name);
    ScopedBstr name(U16(short_name).c_str());
    EXPECT_EQ(list_->LoadToMemory(name.get(), 0), E_INVALIDARG);
    EXPECT_EQ(Table(), (Entries{3}));
    ASSERT_EQ(list_->AddTrack(4), S_OK);  // still on the file
    ASSERT_EQ(list_->RemoveTrack(2), S_OK);
  }
  ASSERT_EQ(list_->Close(), S_OK);
  for (const char* short_name : {"/a/b.DAT", "PB.DAT", "12345678"}) {
    SCOPED_TRACE(short_name);
    ScopedBstr name(U16(short_name).c_str());
    EXPECT_EQ(list_->CreateInMemory(name.get(), kPageReadWrite), E_INVALIDARG);
  }
  EXPECT_EQ(list_->CreateInMemory(nullptr, kPageReadWrite), E_INVALIDARG);
  // Longer than a shared-memory name may be: the image is named by a hash of the path.
  {
    const std::string long_path = dir_.File(std::string(220, 'L'));
    ScopedBstr long_name(U16(long_path).c_str());
    auto other = NewList();
    ASSERT_EQ(other->CreateInMemory(long_name.get(), kPageReadWrite), S_OK);
    EXPECT_TRUE(SharedMemory::Exists(ImageNameOf(long_path)));
  }
  // A protection without a writable view.
  EXPECT_EQ(CreateInMemory(nullptr, 2), KV_E_CREATE_FAILED);
  USHORT count = 0;
  EXPECT_EQ(list_->GetTrackCount(&count), KV_E_NO_FILE_OPEN);  // still nothing attached

  // Separators and dots in the image name stay inside the shared-memory namespace.
  const std::string escape_target = "/tmp/korvel-escape-" + std::to_string(::getpid());
  ScopedBstr tricky(U16("12345678/../../.." + escape_target).c_str());
  ASSERT_EQ(list_->CreateInMemory(tricky.get(), kPageReadWrite), S_OK);
  ASSERT_EQ(list_->AddTrack(5), S_OK);
  EXPECT_FALSE(platform::FileExists(escape_target.c_str()));
  EXPECT_TRUE(SharedMemory::Exists(ImageNameOf("12345678/../../.." + escape_target)));
  list_.Reset();
  EXPECT_FALSE(SharedMemory::Exists(ImageNameOf("12345678/../../.." + escape_target)));
}

TEST_F(PbListImageTest, AttachingAnotherImageLetsGoOfTheFirst) {
  const std::string second_path = dir_.File("SECOND.DAT");
  ScopedBstr second(U16(second_path).c_str());
  ASSERT_EQ(CreateInMemory(), S_OK);
  ASSERT_EQ(list_->AddTrack(5), S_OK);
  ASSERT_EQ(list_->CreateInMemory(second.get(), kPageReadWrite), S_OK);
  EXPECT_FALSE(SharedMemory::Exists(ImageNameOf(ListPath())));  // its only holder let go
  USHORT count = 9;
  ASSERT_EQ(list_->GetTrackCount(&count), S_OK);
  EXPECT_EQ(count, 0);

  // With another holder the first image lives on.
  auto keeper = NewList();
  ASSERT_EQ(CreateInMemory(keeper.get()), S_OK);
  ASSERT_EQ(keeper->AddTrack(7), S_OK);
  ASSERT_EQ(CreateInMemory(), S_OK);  // back to the first image, emptied again
  ASSERT_EQ(keeper->AddTrack(8), S_OK);
  ASSERT_EQ(list_->CreateInMemory(second.get(), kPageReadWrite), S_OK);
  EXPECT_EQ(ImageTable(), (Entries{8}));
  keeper.Reset();
  list_.Reset();
  EXPECT_FALSE(SharedMemory::Exists(ImageNameOf(second_path)));

  // LoadToMemory twice replaces the image by a fresh copy of the file.
  list_ = NewList();
  MakeList({3});
  ASSERT_EQ(LoadToMemory(), S_OK);
  ASSERT_EQ(list_->AddTrack(4), S_OK);
  ASSERT_EQ(LoadToMemory(), S_OK);
  EXPECT_EQ(ImageTable(), (Entries{3}));
}

// After the last holder in every process has let go the image is gone, and no shared-memory
// object is left behind.
TEST_F(PbListImageTest, TheImageEndsWithItsLastHolderInAnyProcess) {
  ASSERT_EQ(CreateInMemory(), S_OK);
  ASSERT_EQ(list_->AddTrack(5), S_OK);
  const std::string path = ListPath();
  const int child = RunInChild([&] {
    auto other = NewList();
    ScopedBstr name(U16(path).c_str());
    USHORT count = 0;
    if (other->Open(name.get(), kReadWrite, 0) != S_OK) return 1;
    if (other->GetTrackCount(&count) != S_OK || count != 1) return 2;
    other.Reset();  // lets go, as a holder should
    return 0;
  });
  EXPECT_EQ(child, 0);
  EXPECT_TRUE(SharedMemory::Exists(ImageNameOf(path)));  // the parent holds it still
  list_.Reset();
  EXPECT_FALSE(SharedMemory::Exists(ImageNameOf(path)));

  list_ = NewList();
  ASSERT_EQ(OpenList(), S_OK);
  EXPECT_EQ(Image(), Bytes(kListBytes, 0));
}

TEST_F(PbListImageTest, AnImageLeftByAKilledHolderStartsFromZeros) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto list = NewList();
    const bool ok = list && CreateInMemory(list.get()) == S_OK && list->AddTrack(5) == S_OK;
    const char answer = ok ? 'y' : 'n';
    if (::write(ready[1], &answer, 1) != 1) std::_Exit(1);
    ::pause();
    std::_Exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(answer, 'y');
  EXPECT_EQ(ImageTable(), (Entries{5}));
  ::kill(holder, SIGKILL);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);

  ASSERT_EQ(OpenList(), S_OK);  // no live holder: a new, empty image
  USHORT count = 9;
  ASSERT_EQ(list_->GetTrackCount(&count), S_OK);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
