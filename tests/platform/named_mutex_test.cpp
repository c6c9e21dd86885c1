/*
 * Checks a named mutex within one thread and between processes: nesting, exclusion, passing on
 * after a holder's death, and the names it takes. The tests that need a second process fork it and
 * judge it by its exit code, since a failed expectation in a child would not reach the parent's
 * results. Where order matters, a byte through a pipe tells the parent how far a child has got.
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

using platform::NamedMutex;

// The process id keeps runs going on at the same time off each other's mutexes. A child must be
// given the parent's string, because calling this after the fork would yield another name.
std::string UniqueName(const char* what) {
  return std::string("Global\\KorvelTest-") + what + "-" + std::to_string(::getpid());
}

// Create with true takes the first level and Wait the second, so two releases succeed and the
// third fails.
TEST(NamedMutex, OwnershipNestsOnOneThread) {
  auto mutex = NamedMutex::Create(UniqueName("nest"), true);
  ASSERT_TRUE(mutex);
  EXPECT_EQ(platform::GetLastError(), 0u);
  EXPECT_TRUE(mutex->owned());
  EXPECT_TRUE(mutex->Wait());  // a second level, no blocking
  EXPECT_TRUE(mutex->Release());
  EXPECT_TRUE(mutex->Release());
  EXPECT_FALSE(mutex->Release());  // not owned any more
}

TEST(NamedMutex, SecondProcessFindsItTaken) {
  const std::string name = UniqueName("exclude");
  auto mutex = NamedMutex::Create(name, true);
  ASSERT_TRUE(mutex && mutex->owned());
  // Each exit code names the step that failed: 1 no object, 2 ownership wrongly granted, 3 the
  // wrong last error.
  const int child = testing::RunInChild([&] {
    auto other = NamedMutex::Create(name, true);
    if (!other) return 1;
    if (other->owned()) return 2;
    return platform::GetLastError() == platform::kErrorAlreadyExists ? 0 : 3;
  });
  EXPECT_EQ(child, 0);
  mutex->Release();
  const int after = testing::RunInChild([&] {
    auto other = NamedMutex::Create(name, true);
    return other && other->owned() ? 0 : 1;
  });
  EXPECT_EQ(after, 0);
}

TEST(NamedMutex, PassesToWaiterWhenHolderIsKilled) {
  const std::string name = UniqueName("abandon");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto mutex = NamedMutex::Create(name, true);
    const char ok = mutex && mutex->owned() ? 'y' : 'n';
    // Sent only after Create, so the waiter forked later is sure to meet a mutex already held.
    if (::write(ready[1], &ok, 1) != 1) std::_Exit(1);
    ::pause();  // holds the mutex until killed
    std::_Exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  int waiting[2];
  ASSERT_EQ(::pipe(waiting), 0);
  const pid_t waiter = ::fork();
  ASSERT_GE(waiter, 0);
  if (waiter == 0) {
    ::alarm(30);  // a hang ends the child, and the test fails
    auto mutex = NamedMutex::Create(name, true);
    if (!mutex || mutex->owned()) std::_Exit(2);
    const char w = 'w';
    if (::write(waiting[1], &w, 1) != 1) std::_Exit(1);
    // _Exit skips destructors and the test runner's exit handlers, which belong to the parent.
    std::_Exit(mutex->Wait() && mutex->owned() ? 0 : 3);
  }
  char w = 0;
  ASSERT_EQ(::read(waiting[0], &w, 1), 1);
  ::usleep(100 * 1000);  // let the waiter block
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  int status = 0;
  ::waitpid(holder, &status, 0);
  ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
  // False if the alarm's signal ended the waiter, so a hang is told apart from exit codes 1 to 3.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {ready[0], ready[1], waiting[0], waiting[1]}) ::close(fd);
}

TEST(NamedMutex, BadNamesAreRefused) {
  EXPECT_FALSE(NamedMutex::Create("", true));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter);
  EXPECT_FALSE(NamedMutex::Create(std::string(260, 'x'), true));
  // Separators and dots cannot reach outside the lock directory: the name is escaped.
  auto odd = NamedMutex::Create("../../etc/KorvelTest", true);
  ASSERT_TRUE(odd);
  EXPECT_TRUE(odd->owned());
}

}  // namespace
}  // namespace korvel
