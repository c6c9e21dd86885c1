/*
 * Tests file access at two levels: the platform calls, which answer with a last error, and
 * FileSlot and the positioned helpers, which turn those answers into HRESULT codes. Each test
 * works in its own temporary directory, so the tests can run in any order. Failures that are hard
 * to produce on a real disk are injected by a ScopedFault for the length of a block, and the code
 * after the block checks what state the failure left. One test also opens a file from a child
 * process, because sharing has to hold between processes too.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_slot.h"
#include "common/positioned_io.h"
#include "korvel/platform.h"
#include "support/test_support.h"

namespace korvel {
namespace {

using platform::Disposition;
using platform::faults::Op;
using testing::FailNth;
using testing::ScopedFault;
using testing::TempDir;

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// FileSlot takes UTF-16 paths while the platform calls take narrow ones, so the same path is
// needed in both forms.
std::u16string Wide(const std::string& path) { return testing::U16(path); }

TEST(Files, OpenErrorsCarryPlatformNumbersAndMapToCodes) {
  TempDir dir;
  // The parent directory is missing here, against just the file in the next path. The platform
  // reports 3 and 2, and FileSlot turns them into E_INVALIDARG and 0x80041001.
  const std::string missing_dir = dir.File("nowhere/QPD00001.KVA");
  const std::string missing_file = dir.File("QPD00001.KVA");

  EXPECT_EQ(platform::OpenFile(missing_dir.c_str(), GENERIC_READ, 0, Disposition::kOpenExisting),
            platform::kNoFile);
  EXPECT_EQ(platform::GetLastError(), 3u);
  EXPECT_EQ(platform::OpenFile(missing_file.c_str(), GENERIC_READ, 0, Disposition::kOpenExisting),
            platform::kNoFile);
  EXPECT_EQ(platform::GetLastError(), 2u);

  FileSlot slot;
  EXPECT_EQ(slot.Open(Wide(missing_dir).c_str(), GENERIC_READ, 0, FileIntent::kOpenExisting),
            E_INVALIDARG);
  EXPECT_EQ(slot.Open(Wide(missing_dir).c_str(), kReadWrite, 0, FileIntent::kCreate), E_INVALIDARG);
  EXPECT_EQ(slot.Open(Wide(missing_file).c_str(), GENERIC_READ, 0, FileIntent::kOpenExisting),
            static_cast<HRESULT>(0x80041001));
  // Three failed opens in a row must leave the slot as empty as it started.
  EXPECT_EQ(slot.handle_value(), 0);
}

TEST(Files, WriteProtectedMediumThroughTheSeam) {
  TempDir dir;
  FileSlot slot;
  {
    // Makes the next open fail once with the given error number. This block and the next differ in
    // that number alone, so they show that it picks the resulting code.
    ScopedFault fault(FailNth(Op::kOpen, 1, false, platform::kErrorWriteProtect));
    EXPECT_EQ(slot.Open(Wide(dir.File("a.KVA")).c_str(), kReadWrite, 0, FileIntent::kCreate),
              static_cast<HRESULT>(0x80041013));
  }
  {
    ScopedFault fault(FailNth(Op::kOpen, 1, false, platform::kErrorAccessDenied));
    EXPECT_EQ(slot.Open(Wide(dir.File("a.KVA")).c_str(), kReadWrite, 0, FileIntent::kCreate),
              static_cast<HRESULT>(0x8004100B));
  }
  EXPECT_FALSE(slot.is_open());
  // The injected failure comes before anything is created, so a refused create leaves no file
  // behind.
  EXPECT_FALSE(platform::FileExists(dir.File("a.KVA").c_str()));
}

TEST(Files, BadNamesAreRefusedWithoutTouchingTheDisk) {
  TempDir dir;
  FileSlot slot;
  EXPECT_EQ(slot.Open(nullptr, kReadWrite, 0, FileIntent::kCreate), E_INVALIDARG);
  // The directory, one slash and the filler add up to 261 characters whatever the directory's
  // length. A directory path longer than 260 would make the unsigned subtraction wrap.
  const std::string long_name = dir.path() + "/" + std::string(260 - dir.path().size(), 'a');
  ASSERT_EQ(long_name.size(), 261u);
  EXPECT_EQ(slot.Open(Wide(long_name).c_str(), kReadWrite, 0, FileIntent::kCreate), E_INVALIDARG);
  EXPECT_EQ(platform::OpenFile(long_name.c_str(), kReadWrite, 0, Disposition::kCreateAlways),
            platform::kNoFile);
  EXPECT_EQ(platform::GetLastError(), 206u);
  std::vector<std::string> names;
  // An empty listing proves that the refused create did not leave a file under a shortened name.
  ASSERT_TRUE(platform::FindFiles(dir.path().c_str(), "*", &names));
  EXPECT_TRUE(names.empty());
}

TEST(Files, ExclusiveOpenKeepsOthersOutInThisProcessAndAnother) {
  TempDir dir;
  const std::string path = dir.File("list.KVP");
  const platform::FileHandle first =
      platform::OpenFile(path.c_str(), kReadWrite, 0, Disposition::kCreateAlways);
  ASSERT_NE(first, platform::kNoFile);

  // Offers full sharing and asks just to read, so the refusal can come from nothing but the first
  // handle's empty share mask.
  EXPECT_EQ(platform::OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               Disposition::kOpenExisting),
            platform::kNoFile);
  EXPECT_EQ(platform::GetLastError(), 32u);

  // The child hands back its last error as the result, with 0 meaning that the open went through.
  // The parent still holds its handle, so 32 is expected.
  const int child = testing::RunInChild([&] {
    const platform::FileHandle h = platform::OpenFile(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, Disposition::kOpenExisting);
    return h == platform::kNoFile ? static_cast<int>(platform::GetLastError()) : 0;
  });
  EXPECT_EQ(child, 32);

  ASSERT_TRUE(platform::CloseFile(first));
  // The restriction ends with the handle: once it is closed, the same file opens again.
  const platform::FileHandle again =
      platform::OpenFile(path.c_str(), GENERIC_READ, 0, Disposition::kOpenExisting);
  EXPECT_NE(again, platform::kNoFile);
  platform::CloseFile(again);
}

// Two opens of one file. The second may succeed when each handle's access is allowed by the
// other's share mask, so all four masks matter.
struct ShareRow {
  DWORD first_access, first_share, second_access, second_share;
  bool second_opens;
};

class ShareModes : public ::testing::TestWithParam<ShareRow> {};

TEST_P(ShareModes, SecondOpenFollowsBothMasks) {
  const ShareRow& row = GetParam();
  TempDir dir;
  const std::string path = dir.File("f");
  // Both opens use kOpenExisting, so the file has to be there before them.
  testing::WriteFileBytes(path, {1, 2, 3});
  const platform::FileHandle a = platform::OpenFile(path.c_str(), row.first_access, row.first_share,
                                                    Disposition::kOpenExisting);
  ASSERT_NE(a, platform::kNoFile);
  const platform::FileHandle b = platform::OpenFile(path.c_str(), row.second_access,
                                                    row.second_share, Disposition::kOpenExisting);
  EXPECT_EQ(b != platform::kNoFile, row.second_opens);
  if (b != platform::kNoFile) platform::CloseFile(b);
  platform::CloseFile(a);
}

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
// In the second row the first handle admits readers alone, so a writer is refused. The third row
// is the mirror case: the newcomer does not tolerate the writer already there. In the last row the
// first handle shares nothing, and even a second reader is refused.
INSTANTIATE_TEST_SUITE_P(Table, ShareModes,
                         ::testing::Values(ShareRow{R, SR, R, SR, true},
                                           ShareRow{R, SR, R | W, SR | SW, false},
                                           ShareRow{R | W, SR | SW, R, SR, false},
                                           ShareRow{R | W, SR | SW, R | W, SR | SW, true},
                                           ShareRow{R, SR | SW, R | W, SR | SW, true},
                                           ShareRow{R, 0, R, SR | SW, false}),
                         [](const ::testing::TestParamInfo<ShareRow>& row) {
                           // Test names come from the position in the table, so a row inserted in
                           // the middle renames those after it.
                           return "row" + std::to_string(row.index);
                         });

TEST(Files, CreateAlwaysDoesNotTruncateAFileItMayNotShare) {
  TempDir dir;
  const std::string path = dir.File("f");
  testing::WriteFileBytes(path, {1, 2, 3, 4});
  const platform::FileHandle holder =
      platform::OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, Disposition::kOpenExisting);
  ASSERT_NE(holder, platform::kNoFile);
  // Sharing must be checked before the file is cut. In the other order the open would still fail,
  // but the holder's four bytes would already be gone.
  EXPECT_EQ(platform::OpenFile(path.c_str(), kReadWrite, 0, Disposition::kCreateAlways),
            platform::kNoFile);
  EXPECT_EQ(testing::ReadFileBytes(path).size(), 4u);
  platform::CloseFile(holder);
}

TEST(Files, StaleAndMadeUpHandlesFail) {
  TempDir dir;
  const platform::FileHandle h =
      platform::OpenFile(dir.File("f").c_str(), kReadWrite, 0, Disposition::kCreateAlways);
  ASSERT_NE(h, platform::kNoFile);
  ASSERT_TRUE(platform::CloseFile(h));
  uint8_t buffer[4] = {};
  DWORD done = 99;
  // Covers a handle that was valid until it was closed, the failure value itself and a number that
  // no open returned here.
  for (platform::FileHandle bad : {h, platform::kNoFile, 0x7FFFFFFFu}) {
    EXPECT_FALSE(platform::ReadFile(bad, buffer, 4, &done));
    EXPECT_EQ(platform::GetLastError(), 6u);
    // Starts at 99, so the zero shows that a failed read resets the count and does not leave an
    // old one to be trusted.
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(platform::WriteFile(bad, buffer, 4, &done));
    EXPECT_EQ(platform::SetFilePointer(bad, 0, platform::MoveMethod::kBegin),
              platform::kInvalidPosition);
    EXPECT_FALSE(platform::CloseFile(bad));
    // ReadAt moves before it reads, so a bad handle shows up as a seek failure and not as a read
    // failure.
    EXPECT_EQ(ReadAt(bad, 0, buffer, 4), KV_E_SEEK);
  }
}

TEST(Files, AccessMaskIsEnforced) {
  TempDir dir;
  const std::string path = dir.File("f");
  testing::WriteFileBytes(path, {1, 2, 3, 4});
  const platform::FileHandle h =
      platform::OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, Disposition::kOpenExisting);
  ASSERT_NE(h, platform::kNoFile);
  // The move is allowed on a read handle and the write is what fails, hence KV_E_WRITE. The
  // platform's 5 can still be read after the helper returns.
  EXPECT_EQ(WriteAt(h, 0, "x", 1), KV_E_WRITE);
  EXPECT_EQ(platform::GetLastError(), 5u);
  EXPECT_EQ(testing::HexAt(path, 0, 4), "01 02 03 04");
  platform::CloseFile(h);
}

TEST(Files, PositionedAccessAndShortTransfers) {
  TempDir dir;
  const std::string path = dir.File("f");
  const platform::FileHandle h =
      platform::OpenFile(path.c_str(), kReadWrite, 0, Disposition::kCreateAlways);
  ASSERT_NE(h, platform::kNoFile);
  // Writes at offset 4 of an empty file, so the four bytes before it have to read as zeros.
  ASSERT_EQ(WriteAt(h, 4, "\x51\x50\x44\x20", 4), S_OK);
  EXPECT_EQ(testing::HexAt(path, 0, 8), "00 00 00 00 51 50 44 20");

  uint8_t buffer[4];
  ASSERT_EQ(ReadAt(h, 4, buffer, 4), S_OK);
  EXPECT_EQ(testing::ToHex(buffer, 4), "51 50 44 20");
  EXPECT_EQ(ReadAt(h, 6, buffer, 4), KV_E_READ);  // only two bytes left: a short read
  {
    // The transfer is cut short instead of failing outright. The helper must compare the count
    // with the request, or a partly filled buffer would pass as success.
    ScopedFault fault(testing::ShortenNth(Op::kRead, 1));
    EXPECT_EQ(ReadAt(h, 0, buffer, 4), KV_E_READ);
  }
  {
    ScopedFault fault(testing::ShortenNth(Op::kWrite, 1));
    EXPECT_EQ(WriteAt(h, 0, "abcd", 4), KV_E_WRITE);
  }
  {
    // ReadAt uses up the single failing move, so the WriteAt after it gets through and puts "abcd"
    // at the start of the file.
    ScopedFault fault(FailNth(Op::kMove, 1));
    EXPECT_EQ(ReadAt(h, 0, buffer, 4), KV_E_SEEK);
    EXPECT_EQ(WriteAt(h, 0, "abcd", 4, KV_E_WRITE), S_OK);  // only the first move failed
  }
  EXPECT_EQ(platform::SetFilePointer(h, -1, platform::MoveMethod::kBegin),
            platform::kInvalidPosition);
  EXPECT_EQ(platform::SetFilePointer(h, 0xFFFFFFFFll, platform::MoveMethod::kBegin),
            platform::kInvalidPosition);
  // Two back from the end of an eight-byte file is 6. The moves themselves leave the size at 8.
  EXPECT_EQ(platform::SetFilePointer(h, -2, platform::MoveMethod::kEnd), 6u);
  EXPECT_EQ(platform::GetFileSize(h), 8u);
  ASSERT_EQ(MoveTo(h, 3), S_OK);
  // Cuts the file at the current position, so the MoveTo before it decides the new size of 3.
  ASSERT_TRUE(platform::SetEndOfFile(h));
  EXPECT_EQ(platform::GetFileSize(h), 3u);
  platform::CloseFile(h);
}

// A view on bytes in memory answers reads at file offsets as a file holding them there would:
// short at its end, a fault before its start; it cannot be written, flushed or cut.
TEST(Files, ByteViewReadsLikeTheFileItStandsFor) {
  const uint8_t bytes[] = {0x69, 0x00, 0x01, 0x02, 0x03, 0x04};
  // The six bytes stand at file offsets 100 to 105, and the position starts at 100, not at 0.
  const platform::FileHandle h = platform::OpenByteView(bytes, sizeof bytes, 100);
  ASSERT_NE(h, platform::kNoFile);
  EXPECT_EQ(CurrentPosition(h), 100u);
  struct Case {
    DWORD offset, count;
    HRESULT result;
    DWORD done;
    const char* hex;
  };
  // Offset 104 holds 03 and 105 holds 04, so asking for four bytes there gives two and a read
  // error. Offset 99 gives nothing, even though the second byte asked for lies inside the view.
  const Case cases[] = {
      {100, 2, S_OK, 2, "69 00"},      {103, 3, S_OK, 3, "02 03 04"},
      {104, 4, KV_E_READ, 2, "03 04"},                             // short at the view's end
      {106, 1, KV_E_READ, 0, ""},      {99, 2, KV_E_READ, 0, ""},  // before the view
  };
  for (const Case& c : cases) {
    uint8_t buffer[8] = {};
    DWORD done = 99;
    // Moving outside the view is allowed, to 99 as well as to 106; it is the read that reports the
    // problem.
    ASSERT_EQ(MoveTo(h, c.offset), S_OK);
    EXPECT_EQ(ReadHere(h, buffer, c.count, &done), c.result) << c.offset;
    EXPECT_EQ(done, c.done) << c.offset;
    EXPECT_EQ(testing::ToHex(buffer, done), c.hex) << c.offset;
  }
  // The size is the end offset, 100 + 6, and not the number of bytes held.
  EXPECT_EQ(platform::GetFileSize(h), 106u);
  EXPECT_EQ(WriteAt(h, 100, "x", 1), KV_E_WRITE);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorAccessDenied);
  EXPECT_FALSE(platform::FlushFileBuffers(h));
  EXPECT_FALSE(platform::SetEndOfFile(h));
  // The refused write must not have reached the caller's array.
  EXPECT_EQ(testing::ToHex(bytes, sizeof bytes), "69 00 01 02 03 04");
  EXPECT_TRUE(platform::CloseFile(h));
  EXPECT_FALSE(platform::CloseFile(h));
  // A null pointer with a non-zero length is refused, with the invalid-parameter error and no
  // handle.
  EXPECT_EQ(platform::OpenByteView(nullptr, 1, 0), platform::kNoFile);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter);
}

// Every write and end-of-file change through a handle counts, failed and refused ones
// included where they reached the file; reads and moves do not; a new open starts at zero.
TEST(Files, WriteCountFollowsTheWritesOfOneHandle) {
  TempDir dir;
  const std::string path = dir.File("f");
  const platform::FileHandle h =
      platform::OpenFile(path.c_str(), kReadWrite, 0, Disposition::kCreateAlways);
  ASSERT_NE(h, platform::kNoFile);
  uint64_t count = 99;
  ASSERT_TRUE(platform::GetFileWriteCount(h, &count));
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(WriteAt(h, 0, "abcd", 4), S_OK);
  uint8_t buffer[4];
  ASSERT_EQ(ReadAt(h, 0, buffer, 4), S_OK);
  ASSERT_TRUE(platform::GetFileWriteCount(h, &count));
  // The successful write counts 1, and the read after it adds nothing.
  EXPECT_EQ(count, 1u);
  {
    ScopedFault fault(FailNth(Op::kWrite, 1));
    EXPECT_EQ(WriteAt(h, 0, "wxyz", 4), KV_E_WRITE);
  }
  ASSERT_EQ(MoveTo(h, 2), S_OK);
  ASSERT_TRUE(platform::SetEndOfFile(h));
  ASSERT_TRUE(platform::GetFileWriteCount(h, &count));
  // The injected failure brings the count to 2 and the end-of-file change to 3. The MoveTo between
  // them is not counted.
  EXPECT_EQ(count, 3u);
  platform::CloseFile(h);
  count = 99;
  EXPECT_FALSE(platform::GetFileWriteCount(h, &count));
  EXPECT_EQ(platform::GetLastError(), 6u);
  // With a closed handle the output keeps its old value, unlike the transfer count of ReadFile,
  // which is set to 0.
  EXPECT_EQ(count, 99u);

  const platform::FileHandle again =
      platform::OpenFile(path.c_str(), GENERIC_READ, 0, Disposition::kOpenExisting);
  ASSERT_NE(again, platform::kNoFile);
  DWORD done = 0;
  EXPECT_FALSE(platform::WriteFile(again, "q", 1, &done));  // refused: read-only handle
  ASSERT_TRUE(platform::GetFileWriteCount(again, &count));
  // The access check stops this write before it reaches the file, so it does not count, whereas
  // the injected failure above did.
  EXPECT_EQ(count, 0u);
  platform::CloseFile(again);
}

TEST(Files, EnumerationByPatternIgnoresCaseAndDirectories) {
  TempDir dir;
  for (const char* name :
       {"QPD00001.KVA", "qpd0000a.kva", "QPD000001.KVA", "QPD0001.KVA", "PBLIST.KVP"}) {
    testing::WriteFileBytes(dir.File(name), {});
  }
  // A directory whose name fits the pattern, to show that listings hold files alone. Two of the
  // file names miss the pattern by one digit, with six and with four where five are wanted.
  ASSERT_EQ(::mkdir(dir.File("QPD00002.KVA").c_str(), 0700), 0);
  std::vector<std::string> names;
  ASSERT_TRUE(platform::FindFiles(dir.path().c_str(), "QPD?????.KVA", &names));
  EXPECT_EQ(names, (std::vector<std::string>{"QPD00001.KVA", "qpd0000a.kva"}));
  EXPECT_FALSE(platform::FindFiles(dir.File("none").c_str(), "*", &names));
  EXPECT_EQ(platform::GetLastError(), 3u);

  // The same files visited in one pass, in the directory's order.
  std::vector<std::string> visited;
  // Captures nothing and gets the vector through the context pointer. The name is copied into a
  // string, so the result does not depend on how long the pointer stays valid.
  const auto collect = [](void* context, const char* name) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(name);
  };
  ASSERT_TRUE(platform::VisitFiles(dir.path().c_str(), "QPD?????.KVA", collect, &visited));
  // VisitFiles promises no order, so the names are sorted before comparing. The FindFiles result
  // above is compared as it comes.
  std::sort(visited.begin(), visited.end());
  EXPECT_EQ(visited, (std::vector<std::string>{"QPD00001.KVA", "qpd0000a.kva"}));
  EXPECT_FALSE(platform::VisitFiles(dir.File("none").c_str(), "*", collect, &visited));
  EXPECT_EQ(platform::GetLastError(), 3u);
  {
    ScopedFault fault(FailNth(Op::kFind, 1));
    EXPECT_FALSE(platform::VisitFiles(dir.path().c_str(), "*", collect, &visited));
  }
  // Neither failed visit called the callback, so the two names from the successful pass are still
  // the whole list.
  EXPECT_EQ(visited.size(), 2u);
}

TEST(Files, DeleteAndExists) {
  TempDir dir;
  const std::string path = dir.File("f");
  testing::WriteFileBytes(path, {});
  EXPECT_TRUE(platform::FileExists(path.c_str()));
  // A directory exists but is not a file, so the two questions have to give different answers for
  // it.
  EXPECT_FALSE(platform::FileExists(dir.path().c_str()));
  EXPECT_TRUE(platform::DirectoryExists(dir.path().c_str()));
  ASSERT_TRUE(platform::DeleteFile(path.c_str()));
  EXPECT_FALSE(platform::DeleteFile(path.c_str()));
  EXPECT_EQ(platform::GetLastError(), 2u);
}

TEST(Files, RenameReplacesTheTargetAndHonoursTheFaultSeam) {
  TempDir dir;
  const std::string from = dir.File("new");
  const std::string to = dir.File("old");
  testing::WriteFileBytes(from, {1, 2});
  testing::WriteFileBytes(to, {9});
  {
    // Renaming answers to the delete fault, so that is the operation to fail here. The target must
    // keep its old content when the rename does not happen.
    ScopedFault fault(FailNth(Op::kDelete, 1));
    EXPECT_FALSE(platform::RenameFile(from.c_str(), to.c_str()));
  }
  EXPECT_EQ(testing::ReadFileBytes(to), (testing::Bytes{9}));
  ASSERT_TRUE(platform::RenameFile(from.c_str(), to.c_str()));
  EXPECT_EQ(testing::ReadFileBytes(to), (testing::Bytes{1, 2}));
  EXPECT_FALSE(platform::FileExists(from.c_str()));
  // The source went away with the successful rename, so repeating it gives 2. A source whose
  // directory is missing gives 3.
  EXPECT_FALSE(platform::RenameFile(from.c_str(), to.c_str()));
  EXPECT_EQ(platform::GetLastError(), 2u);
  EXPECT_FALSE(platform::RenameFile(dir.File("none/x").c_str(), to.c_str()));
  EXPECT_EQ(platform::GetLastError(), 3u);
}

TEST(Files, SlotClosesAndReportsNothingOpen) {
  TempDir dir;
  FileSlot slot;
  // Closing an empty slot is not an error, but S_FALSE lets the caller tell it from a real close.
  EXPECT_EQ(slot.Close(), S_FALSE);
  ASSERT_EQ(slot.Open(Wide(dir.File("f")).c_str(), kReadWrite, 0, FileIntent::kCreate), S_OK);
  EXPECT_NE(slot.handle_value(), 0);
  {
    ScopedFault fault(FailNth(Op::kClose, 1));
    EXPECT_EQ(slot.Close(), static_cast<HRESULT>(0x80041003));
    // A failed close leaves the slot holding its handle, so the caller can try again, as the next
    // Close does. Forgetting the handle here would leave the file open with nothing to close it
    // by.
    EXPECT_TRUE(slot.is_open());
  }
  EXPECT_EQ(slot.Close(), S_OK);
  EXPECT_EQ(slot.handle_value(), 0);
}

}  // namespace
}  // namespace korvel
