// The list's two stores and its track table over them, without a list object.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "common/file_slot.h"
#include "korvel/result_codes.h"
#include "pblist/list_store.h"
#include "pblist/list_table.h"
#include "pblist/pblist_layout.h"
#include "support/test_support.h"

namespace korvel {
namespace testing {
namespace {

using namespace pblist_layout;

// An image store holding a fresh image of its own, attached.
class ListStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bool created = false;
    // The process id in the name keeps test processes that run at the same time off each other's
    // image.
    auto image = platform::SharedMemory::Attach(
        "korvel-list-store-test-" + std::to_string(::getpid()), kListSize, &created);
    ASSERT_TRUE(image);
    image_.Hold(std::move(image));
    // Tests in one process reuse the name, so the image may still hold an earlier test's bytes;
    // the tests count on a zero count and table.
    image_.Clear();
  }

  // Asking for one entry more than the count shows whether the slot behind the last entry was
  // cleared.
  std::string TableHex(uint32_t entries) const {
    return ToHex(image_.data() + kTrackCountOffset, 2) + " | " +
           ToHex(image_.data() + kTableOffset, kEntrySize * entries);
  }
  // Stores a count directly, high byte first, past the limits that ListTable keeps.
  void PutCount(uint16_t count) {
    uint8_t bytes[2] = {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    ASSERT_EQ(image_.Write(kTrackCountOffset, bytes, 2), S_OK);
  }

  ImageListStore image_;
};

TEST_F(ListStoreTest, TableEditsWriteTheEntriesAndTheCount) {
  ListTable table(image_);
  ASSERT_EQ(table.Append(0x0102), S_OK);
  ASSERT_EQ(table.Append(0x0304), S_OK);
  EXPECT_EQ(TableHex(3), "00 02 | 01 02 03 04 00 00");
  // Entries 1 and 2 move to 2 and 3, and the new number lands in 1.
  ASSERT_EQ(table.ShiftUp(1, 2, 0x0A0B), S_OK);  // the count is the caller's to write
  EXPECT_EQ(TableHex(3), "00 02 | 0A 0B 01 02 03 04");
  ASSERT_EQ(table.WriteCount(3), S_OK);
  // Entry 3 closes the gap at 2, its old slot becomes zero and the count drops to 2, which puts
  // position 3 out of range below.
  ASSERT_EQ(table.Remove(2), S_OK);
  EXPECT_EQ(TableHex(3), "00 02 | 0A 0B 03 04 00 00");
  EXPECT_EQ(table.Remove(3), E_INVALIDARG);
  EXPECT_EQ(table.Remove(0), E_INVALIDARG);

  uint16_t number = 0;
  ASSERT_EQ(table.ReadEnd(kFirstEntry, &number), S_OK);
  EXPECT_EQ(number, 0x0A0B);
  // The last entry is found through the count, 2 here, so 0x0505 replaces 0x0304.
  ASSERT_EQ(table.WriteEnd(kLastEntry, 0x0505), S_OK);
  EXPECT_EQ(TableHex(3), "00 02 | 0A 0B 05 05 00 00");
  EXPECT_EQ(table.ReadEnd(kLastEntry + 1, &number), E_INVALIDARG);
  uint32_t next = 0;
  // One above the largest number, wherever it stands: 0x0A0B is in entry 1, and the 0x0505 behind
  // it does not lower the result.
  ASSERT_EQ(table.NextFileNumber(&next), S_OK);
  EXPECT_EQ(next, 0x0A0Cu);
}

TEST_F(ListStoreTest, ADamagedCountReachesNoByteBeyondTheTable) {
  ListTable table(image_);
  uint16_t number = 0;
  EXPECT_EQ(table.ReadEnd(kLastEntry, &number), E_INVALIDARG);  // empty: no last entry
  EXPECT_EQ(table.WriteEnd(kFirstEntry, 1), E_INVALIDARG);
  EXPECT_EQ(TableHex(1), "00 00 | 00 00");

  PutCount(0xFFFF);
  uint32_t count = 0;
  ASSERT_EQ(table.Count(&count), S_OK);
  // The stored 0xFFFF comes back limited to the table's size, and Entries and the last-entry
  // position follow that limit.
  EXPECT_EQ(count, kMaxTracks);
  std::vector<uint16_t> entries;
  ASSERT_EQ(table.Entries(&entries), S_OK);
  EXPECT_EQ(entries.size(), kMaxTracks);
  EXPECT_EQ(table.Entry(kMaxTracks + 1, &number), E_INVALIDARG);
  EXPECT_EQ(table.Append(7), KV_E_LIST_FULL);
  ASSERT_EQ(table.WriteEnd(kLastEntry, 0x0707), S_OK);  // entry 400, the table's last bytes
  EXPECT_EQ(ToHex(image_.data() + EntryOffset(kMaxTracks), 4), "07 07 00 00");
}

TEST_F(ListStoreTest, EachFormAnswersWhereItCannotGo) {
  uint8_t bytes[8] = {};
  EXPECT_EQ(image_.Read(kListSize - 4, bytes, 8), E_INVALIDARG);
  // A start beyond the end is refused even for a length of zero.
  EXPECT_EQ(image_.Write(kListSize + 1, bytes, 0), E_INVALIDARG);
  EXPECT_EQ(image_.Read(kListSize - 8, bytes, 8), S_OK);

  // Detach keeps the image held, so Attach can reach it again; Release gives it up.
  image_.Detach();
  EXPECT_FALSE(image_.reachable());
  EXPECT_EQ(image_.Read(0, bytes, 1), KV_E_NO_FILE_OPEN);
  LONG actual = 1;
  EXPECT_EQ(image_.WriteRaw(0, &actual, bytes, [] {}), KV_E_NO_FILE_OPEN);
  image_.Attach();
  EXPECT_EQ(image_.Read(0, bytes, 1), S_OK);
  image_.Release();
  image_.Attach();  // nothing held: stays unreachable
  EXPECT_EQ(image_.Read(0, bytes, 1), KV_E_NO_FILE_OPEN);

  FileSlot closed;
  FileListStore file(closed);
  EXPECT_FALSE(file.reachable());
  EXPECT_EQ(file.Read(0, bytes, 1), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(file.Write(0, bytes, 1), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(file.ReadRaw(0, 1, &actual, bytes), KV_E_NO_FILE_OPEN);
  EXPECT_EQ(file.WriteRaw(0, &actual, bytes, [] {}), KV_E_NO_FILE_OPEN);
}

TEST_F(ListStoreTest, RawAccessOnTheImageCountsInFullAndRunsTheStepAfterAWrite) {
  const uint8_t data[3] = {0xA1, 0xA2, 0xA3};
  LONG actual = 3;
  int after = 0;
  ASSERT_EQ(image_.WriteRaw(100, &actual, data, [&] { ++after; }), S_OK);
  EXPECT_EQ(actual, 3);
  EXPECT_EQ(after, 1);
  uint8_t back[4] = {};
  actual = 0;
  // Reading from 99 takes in the byte before the write, so a write that landed one byte off would
  // show.
  ASSERT_EQ(image_.ReadRaw(99, 4, &actual, back), S_OK);
  EXPECT_EQ(actual, 4);
  EXPECT_EQ(ToHex(back, 4), "00 A1 A2 A3");
}

}  // namespace
}  // namespace testing
}  // namespace korvel
