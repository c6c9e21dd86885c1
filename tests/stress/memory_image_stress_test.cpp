// Processes sharing one playback list memory image: writers add entries (ordering their edits
// with a mutex of their own, as sharers of an image must), readers attach, read and let go,
// and some of them are killed at random points. No entry is lost or doubled, the image is
// never started afresh while a live process holds it, and no shared memory is left behind.
#include <random>
#include <set>

#include "pblist/image_name.h"
#include "stress/stress_support.h"

namespace korvel {
namespace testing {
namespace {

constexpr int kWriters = 3;
constexpr int kEntriesEach = 40;
constexpr int kKills = 12;

USHORT EntryOf(int writer, int i) { return static_cast<USHORT>(100 * (writer + 1) + i); }

std::string ImageNameFor(const std::string& path) {
  std::string name;
  EXPECT_EQ(ImageNameOf(U16(path).c_str(), &name), S_OK);
  return name;
}

// Attaches the image (the list file does not exist) and adds its entries, one at a time under
// the writers' own mutex.
int Writer(const std::string& path, const std::string& mutex_name, int writer) {
  auto list = NewPbList();
  ScopedBstr name(U16(path).c_str());
  if (!list || list->Open(name.get(), kReadWrite, 0) != S_OK) return 40;
  auto mutex = platform::NamedMutex::Create(mutex_name, false);
  if (!mutex) return 41;
  for (int i = 0; i < kEntriesEach; ++i) {
    if (!mutex->Wait()) return 42;
    const HRESULT hr = list->AddTrack(EntryOf(writer, i));
    mutex->Release();
    if (hr != S_OK) return 43;
    USHORT count = 0;
    if (list->GetTrackCount(&count) != S_OK || count > 400) return 44;
  }
  return list->Close() == S_OK ? 0 : 45;
}

// Attaches, reads every entry, detaches, again and again, until it is killed.
int Reader(const std::string& path) {
  for (;;) {
    auto list = NewPbList();
    ScopedBstr name(U16(path).c_str());
    if (!list || list->Open(name.get(), kReadWrite, 0) != S_OK) return 50;
    USHORT count = 0;
    if (list->GetTrackCount(&count) != S_OK) return 51;
    for (USHORT t = 1; t <= count && t <= 400; ++t) {
      USHORT number = 0;
      list->GetTrackFileNumber(t, &number);
    }
    list->Close();
  }
}

TEST(MemoryImageStressTest, SharersKilledAtRandomLoseNoEntryAndLeaveNoMemory) {
  TempDir dir;
  const std::string path = dir.File("PB.DAT");
  const std::string image = ImageNameFor(path);
  const std::string mutex_name = "korvel-stress-image-" + std::to_string(::getpid());
  ASSERT_FALSE(platform::SharedMemory::Exists(image));

  // This process holds the image throughout, so it must keep every entry made.
  auto owner = NewPbList();
  ScopedBstr name(U16(path).c_str());
  ASSERT_EQ(owner->CreateInMemory(name.get(), 4), S_OK);
  ASSERT_TRUE(platform::SharedMemory::Exists(image));

  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(Spawn([&, w] { return Writer(path, mutex_name, w); }));
    ASSERT_GT(writers.back(), 0);
  }
  std::mt19937 random(7);
  for (int k = 0; k < kKills; ++k) {
    const pid_t reader = Spawn([&] { return Reader(path); });
    ASSERT_GT(reader, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 15));
    KillNow(reader);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (pid_t pid : writers) {
    const int status = WaitUntil(pid, deadline);
    EXPECT_TRUE(ExitedCleanly(status)) << "writer status " << status;
  }

  // Every entry once, each writer's in its own order.
  USHORT count = 0;
  ASSERT_EQ(owner->GetTrackCount(&count), S_OK);
  EXPECT_EQ(count, kWriters * kEntriesEach);
  std::set<USHORT> seen;
  std::vector<int> next(kWriters, 0);
  for (USHORT t = 1; t <= count; ++t) {
    USHORT number = 0;
    ASSERT_EQ(owner->GetTrackFileNumber(t, &number), S_OK);
    EXPECT_TRUE(seen.insert(number).second) << number << " twice";
    const int writer = number / 100 - 1;
    ASSERT_TRUE(writer >= 0 && writer < kWriters) << number;
    EXPECT_EQ(number, EntryOf(writer, next[static_cast<size_t>(writer)]++));
  }
  std::printf("memory image stress: %d writers x %d entries, %d readers killed\n", kWriters,
              kEntriesEach, kKills);

  // Written to the card, the list holds the same table; then nobody holds the image.
  ASSERT_EQ(owner->SaveToFile(), S_OK);
  ASSERT_EQ(owner->Close(), S_OK);
  owner.Reset();
  EXPECT_EQ(HexAt(path, 22, 2), "00 78");
  EXPECT_FALSE(platform::SharedMemory::Exists(image));
}

TEST(MemoryImageStressTest, AnImageWhoseHoldersAllDiedStartsFromZerosAndIsRemoved) {
  TempDir dir;
  const std::string path = dir.File("PB.DAT");
  const std::string image = ImageNameFor(path);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = Spawn([&] {
      auto list = NewPbList();
      ScopedBstr name(U16(path).c_str());
      if (list->CreateInMemory(name.get(), 4) != S_OK || list->AddTrack(7) != S_OK) return 1;
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) return 2;
      for (;;) ::pause();
    });
    ASSERT_GT(holder, 0);
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    KillNow(holder);
    // Left behind by the dead holder, until someone attaches and lets go again.
    EXPECT_TRUE(platform::SharedMemory::Exists(image));
    {
      auto list = NewPbList();
      ScopedBstr name(U16(path).c_str());
      ASSERT_EQ(list->Open(name.get(), kReadWrite, 0), S_OK);
      USHORT count = 99;
      ASSERT_EQ(list->GetTrackCount(&count), S_OK);
      EXPECT_EQ(count, 0);
    }
    EXPECT_FALSE(platform::SharedMemory::Exists(image));
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
