/*
 * Checks named shared memory by attaching to one name several times, in this process and in
 * children, and looking at the bytes and at the created flag. Together the tests follow a block
 * through its life: zeroed when new, shared while anyone holds it, gone after the last holder
 * detaches or is killed. The last test covers refused arguments and a mapping that fails.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "korvel/platform.h"
#include "support/test_support.h"

namespace korvel {
namespace {

using platform::SharedMemory;
constexpr size_t kImageSize = 16384;

// The slashes are part of the name, so every test using this also exercises names with separators.
std::string UniqueName(const char* what) {
  return std::string("KorvelTest/") + what + "/" + std::to_string(::getpid());
}

// The byte at 848 goes from the first holder to the second and to the child; the one at 849 comes
// back from the child, so writes are seen in both directions.
TEST(SharedMemory, NewMemoryIsZeroAndSharedBetweenHolders) {
  const std::string name = UniqueName("share");
  bool created = false;
  auto first = SharedMemory::Attach(name, kImageSize, &created);
  ASSERT_TRUE(first);
  EXPECT_TRUE(created);
  for (size_t i = 0; i < kImageSize; ++i) ASSERT_EQ(first->data()[i], 0) << i;
  first->data()[848] = 0x05;

  auto second = SharedMemory::Attach(name, kImageSize, &created);
  ASSERT_TRUE(second);
  EXPECT_FALSE(created);
  EXPECT_EQ(second->data()[848], 0x05);

  const int child = testing::RunInChild([&] {
    // Starts as true so that an Attach that never wrote the flag would fail the check below.
    bool fresh = true;
    auto other = SharedMemory::Attach(name, kImageSize, &fresh);
    if (!other || fresh || other->data()[848] != 0x05) return 1;
    other->data()[849] = 0x06;  // seen by the parent
    return 0;
  });
  EXPECT_EQ(child, 0);
  EXPECT_EQ(first->data()[849], 0x06);
}

// Letting go is tried both ways, by destroying the first object and by calling Detach on the
// second. The 0x54 written at offset 0 must not show up in the block made afterwards under the
// same name.
TEST(SharedMemory, GoneWhenTheLastHolderLetsGo) {
  const std::string name = UniqueName("gone");
  bool created = false;
  auto first = SharedMemory::Attach(name, kImageSize, &created);
  auto second = SharedMemory::Attach(name, kImageSize, &created);
  ASSERT_TRUE(first && second);
  first->data()[0] = 0x54;
  first.reset();
  EXPECT_TRUE(SharedMemory::Exists(name));  // one holder left
  EXPECT_EQ(second->data()[0], 0x54);
  ASSERT_TRUE(second->Detach());
  EXPECT_FALSE(SharedMemory::Exists(name));  // nothing left behind

  auto again = SharedMemory::Attach(name, kImageSize, &created);
  ASSERT_TRUE(again);
  EXPECT_TRUE(created);
  EXPECT_EQ(again->data()[0], 0);
}

// A killed holder runs no cleanup of its own, so the next Attach has to count as the creator and
// hand out zeros, not the 0x77 left at offset 100.
TEST(SharedMemory, KilledLastHolderLeavesNoLiveHolder) {
  const std::string name = UniqueName("killed");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    bool created = false;
    auto memory = SharedMemory::Attach(name, kImageSize, &created);
    if (memory) memory->data()[100] = 0x77;
    const char ok = memory ? 'y' : 'n';
    // The parent waits for this byte, so the kill cannot come before the memory is attached and
    // written.
    if (::write(ready[1], &ok, 1) != 1) std::_Exit(1);
    ::pause();
    std::_Exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);

  bool created = false;
  auto memory = SharedMemory::Attach(name, kImageSize, &created);
  ASSERT_TRUE(memory);
  EXPECT_TRUE(created);
  EXPECT_EQ(memory->data()[100], 0);
  memory.reset();
  EXPECT_FALSE(SharedMemory::Exists(name));
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(SharedMemory, BadNamesAndFaults) {
  // Starts as true to show that a refused Attach sets it to false.
  bool created = true;
  EXPECT_FALSE(SharedMemory::Attach("", kImageSize, &created));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter);
  EXPECT_FALSE(created);
  EXPECT_FALSE(SharedMemory::Attach(std::string(201, 'x'), kImageSize, &created));
  EXPECT_FALSE(SharedMemory::Attach("x", 0, &created));
  // Separators and dots stay inside the name: they are escaped, not followed.
  auto odd = SharedMemory::Attach("../../etc/" + UniqueName("odd"), 16, &created);
  ASSERT_TRUE(odd);
  odd.reset();
  // Set up only after the attach above, which needs its mapping to succeed; the name used next is
  // valid, so the failure comes from the mapping alone.
  testing::ScopedFault fault(testing::FailNth(platform::faults::Op::kMap, 1));
  EXPECT_FALSE(SharedMemory::Attach(UniqueName("fault"), kImageSize, &created));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorNotEnoughMemory);
}

}  // namespace
}  // namespace korvel
