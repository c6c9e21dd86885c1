// The handle table: positions kept per handle, stale handles across slot reuse, and a close
// racing transfers on other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "korvel/platform.h"
#include "platform/forwarding_env.h"
#include "platform/handle_table.h"
#include "support/test_support.h"

namespace korvel {
namespace {

using platform::Disposition;
using platform::FileHandle;
using platform::MoveMethod;
using testing::TempDir;

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Two handles of one file keep positions of their own; a transfer advances its handle's
// position by the bytes done, a short read at the end by what was there.
TEST(HandleTable, EachHandleKeepsItsOwnPosition) {
  TempDir dir;
  const std::string path = dir.File("f");
  testing::WriteFileBytes(path, testing::FromHex("10 11 12 13 14 15"));
  const FileHandle a =
      platform::OpenFile(path.c_str(), kReadWrite, kShareAll, Disposition::kOpenExisting);
  const FileHandle b =
      platform::OpenFile(path.c_str(), GENERIC_READ, kShareAll, Disposition::kOpenExisting);
  ASSERT_NE(a, platform::kNoFile);
  ASSERT_NE(b, platform::kNoFile);
  uint8_t bytes[4] = {};
  DWORD done = 0;
  ASSERT_TRUE(platform::ReadFile(a, bytes, 2, &done));
  EXPECT_EQ(testing::ToHex(bytes, done), "10 11");
  EXPECT_EQ(platform::SetFilePointer(a, 0, MoveMethod::kCurrent), 2u);
  EXPECT_EQ(platform::SetFilePointer(b, 0, MoveMethod::kCurrent), 0u);
  ASSERT_TRUE(platform::WriteFile(a, "\xAA", 1, &done));
  EXPECT_EQ(platform::SetFilePointer(a, 0, MoveMethod::kCurrent), 3u);
  ASSERT_TRUE(platform::ReadFile(b, bytes, 4, &done));
  EXPECT_EQ(testing::ToHex(bytes, done), "10 11 AA 13");

  EXPECT_EQ(platform::SetFilePointer(b, -1, MoveMethod::kEnd), 5u);
  ASSERT_TRUE(platform::ReadFile(b, bytes, 4, &done));
  EXPECT_EQ(testing::ToHex(bytes, done), "15");
  EXPECT_EQ(platform::SetFilePointer(b, 0, MoveMethod::kCurrent), 6u);
  // Past the end is allowed; the read there finds nothing and leaves the position.
  EXPECT_EQ(platform::SetFilePointer(b, 10, MoveMethod::kCurrent), 16u);
  ASSERT_TRUE(platform::ReadFile(b, bytes, 4, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(platform::SetFilePointer(b, 0, MoveMethod::kCurrent), 16u);
  platform::CloseFile(a);
  platform::CloseFile(b);
}

// A file closed through a test's wrapper environment is freed when the wrapper goes away, not
// later through the gone wrapper when its slot is reused.
TEST(HandleTable, AClosedFileOutlivesNoWrapperThatOpenedIt) {
  TempDir dir;
  const std::string path = dir.File("f");
  testing::WriteFileBytes(path, testing::FromHex("01"));
  auto wrapper = std::make_unique<platform::ForwardingEnv>(&platform::CurrentEnv());
  {
    platform::ScopedEnv scoped(wrapper.get());
    const FileHandle file =
        platform::OpenFile(path.c_str(), GENERIC_READ, kShareAll, Disposition::kOpenExisting);
    ASSERT_NE(file, platform::kNoFile);
    platform::CloseFile(file);
  }
  wrapper.reset();
  // Enough closes after it that every slot held back then is freed or reused.
  for (size_t n = 0; n < 2 * platform::HandleTable::kQuarantine + 2; ++n) {
    const FileHandle file =
        platform::OpenFile(path.c_str(), GENERIC_READ, kShareAll, Disposition::kOpenExisting);
    ASSERT_NE(file, platform::kNoFile);
    platform::CloseFile(file);
  }
}

struct MoveRow {
  int64_t distance;
  MoveMethod method;
  DWORD result;         // kInvalidPosition: the move fails
  uint32_t last_error;  // after the call
};

class HandleTableMoves : public ::testing::TestWithParam<MoveRow> {};

// From position 4 of an 8-byte file. A failed move leaves the position at 4.
TEST_P(HandleTableMoves, ArithmeticOnThePosition) {
  const MoveRow& row = GetParam();
  TempDir dir;
  const std::string path = dir.File("f");
  testing::WriteFileBytes(path, testing::Bytes(8, 0));
  const FileHandle h =
      platform::OpenFile(path.c_str(), GENERIC_READ, 0, Disposition::kOpenExisting);
  ASSERT_NE(h, platform::kNoFile);
  ASSERT_EQ(platform::SetFilePointer(h, 4, MoveMethod::kBegin), 4u);
  EXPECT_EQ(platform::SetFilePointer(h, row.distance, row.method), row.result);
  EXPECT_EQ(platform::GetLastError(), row.last_error);
  const DWORD expected = row.result == platform::kInvalidPosition ? 4u : row.result;
  EXPECT_EQ(platform::SetFilePointer(h, 0, MoveMethod::kCurrent), expected);
  platform::CloseFile(h);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, HandleTableMoves,
    ::testing::Values(MoveRow{-4, MoveMethod::kCurrent, 0u, 0u},
                      MoveRow{-5, MoveMethod::kCurrent, platform::kInvalidPosition, 131u},
                      MoveRow{-9, MoveMethod::kEnd, platform::kInvalidPosition, 131u},
                      MoveRow{100, MoveMethod::kEnd, 108u, 0u},
                      MoveRow{0xFFFFFFFEll, MoveMethod::kBegin, 0xFFFFFFFEu, 0u},
                      MoveRow{0xFFFFFFFBll, MoveMethod::kCurrent, platform::kInvalidPosition, 87u},
                      MoveRow{int64_t{1} << 41, MoveMethod::kBegin, platform::kInvalidPosition,
                              131u},
                      MoveRow{0, static_cast<MoveMethod>(7), platform::kInvalidPosition, 87u}));

// A slot freed and used again gives a new handle; the old one stays dead and never reaches
// the file that now holds its slot.
TEST(HandleTable, StaleHandlesStayDeadAcrossSlotReuse) {
  TempDir dir;
  const std::string path = dir.File("f");
  testing::WriteFileBytes(path, testing::FromHex("5A"));
  std::set<FileHandle> seen;
  std::vector<FileHandle> closed;
  for (int i = 0; i < 300; ++i) {  // several times round the slots freed before reuse
    const FileHandle h =
        platform::OpenFile(path.c_str(), GENERIC_READ, kShareAll, Disposition::kOpenExisting);
    ASSERT_NE(h, platform::kNoFile);
    EXPECT_TRUE(seen.insert(h).second) << "handle " << h << " given twice";
    ASSERT_TRUE(platform::CloseFile(h));
    closed.push_back(h);
  }
  const FileHandle live =
      platform::OpenFile(path.c_str(), GENERIC_READ, kShareAll, Disposition::kOpenExisting);
  ASSERT_NE(live, platform::kNoFile);
  uint8_t byte = 0;
  DWORD done = 9;
  for (FileHandle stale : closed) {
    ASSERT_FALSE(platform::ReadFile(stale, &byte, 1, &done));
    EXPECT_EQ(platform::GetLastError(), 6u);
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(platform::CloseFile(stale));
  }
  ASSERT_TRUE(platform::ReadFile(live, &byte, 1, &done));
  EXPECT_EQ(byte, 0x5A);
  platform::CloseFile(live);
}

// Threads read and move through one handle while another closes it: every call either works
// on the file or fails with the invalid-handle error; none crashes or reaches freed memory
// (this test runs under ThreadSanitizer and AddressSanitizer too).
TEST(HandleTable, ClosingWhileOtherThreadsTransferIsSafe) {
  TempDir dir;
  const std::string path = dir.File("f");
  testing::WriteFileBytes(path, testing::Bytes(4096, 0x33));
  for (int round = 0; round < 50; ++round) {
    const FileHandle h =
        platform::OpenFile(path.c_str(), kReadWrite, kShareAll, Disposition::kOpenExisting);
    ASSERT_NE(h, platform::kNoFile);
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t) {
      users.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        uint8_t bytes[64];
        for (int i = 0; i < 200; ++i) {
          DWORD done = 0;
          platform::SetFilePointer(h, (i * 64) % 4096, MoveMethod::kBegin);
          if (platform::ReadFile(h, bytes, sizeof bytes, &done)) {
            for (DWORD k = 0; k < done; ++k) {
              if (bytes[k] != 0x33) ++wrong;
            }
          } else if (platform::GetLastError() != 6u) {
            ++wrong;
          }
        }
      });
    }
    go = true;
    std::this_thread::yield();
    EXPECT_TRUE(platform::CloseFile(h));
    for (std::thread& user : users) user.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(platform::CloseFile(h));
  }
}

}  // namespace
}  // namespace korvel
