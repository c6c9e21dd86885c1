/*
 * Checks how a version record becomes a numeric code, how that bears on the name of the creation
 * mutex, and how the two kinds of lock behave. The version tests install a record that the query
 * and the name builder both see, so each has to clear it again before other tests run. The lock
 * tests cover re-entry on one thread and exclusion between threads. The mutex tests check that a
 * step's result is handed back and that steps under one name do not overlap.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/creation_mutex.h"
#include "common/cx_lock.h"
#include "common/cx_os_version.h"
#include "platform/version_info.h"

namespace korvel {
namespace {

// `query` is what Query() must return for the record and `code` what code() gives after it; in the
// failing row the code of the fresh object is 0.
struct VersionRow {
  uint32_t platform_id, major, minor;
  HRESULT query;
  int32_t code;
  const char* mutex_name;
};

class VersionTest : public ::testing::TestWithParam<VersionRow> {
 protected:
  // The installed record outlives the test body; left in place, it would still decide the mutex
  // name in later tests.
  void TearDown() override { platform::SetVersionRecordForTesting(nullptr, false); }
};

TEST_P(VersionTest, CodeAndMutexName) {
  const VersionRow& row = GetParam();
  const platform::VersionRecord record = {row.platform_id, row.major, row.minor};
  platform::SetVersionRecordForTesting(&record, false);
  CXOsVersion version;
  EXPECT_EQ(version.Query(), row.query);
  EXPECT_EQ(version.code(), row.code);
  EXPECT_EQ(BuildCreationMutexName(), row.mutex_name);
}

// Within platform 1 the major number alone does not order the codes: 3.1 gives 3 while 4.0 gives
// 2. In these rows the prefix comes with code 7 alone, so 6.0 with code 6 gets the plain name, as
// does the failed query.
INSTANTIATE_TEST_SUITE_P(Table, VersionTest,
                         ::testing::Values(VersionRow{2, 5, 1, S_OK, 7,
                                                      "Global\\KorvelAudioFileCreate"},
                                           VersionRow{2, 6, 0, S_OK, 6, "KorvelAudioFileCreate"},
                                           VersionRow{2, 4, 9, S_OK, 5, "KorvelAudioFileCreate"},
                                           VersionRow{1, 4, 90, S_OK, 4, "KorvelAudioFileCreate"},
                                           VersionRow{1, 5, 3, S_OK, 4, "KorvelAudioFileCreate"},
                                           VersionRow{1, 4, 10, S_OK, 3, "KorvelAudioFileCreate"},
                                           VersionRow{1, 3, 1, S_OK, 3, "KorvelAudioFileCreate"},
                                           VersionRow{1, 4, 0, S_OK, 2, "KorvelAudioFileCreate"},
                                           VersionRow{0, 9, 9, S_OK, 1, "KorvelAudioFileCreate"},
                                           VersionRow{3, 5, 1, E_FAIL, 0, "KorvelAudioFileCreate"}),
                         [](const ::testing::TestParamInfo<VersionRow>& row) {
                           return "id" + std::to_string(row.param.platform_id) + "_" +
                                  std::to_string(row.param.major) + "_" +
                                  std::to_string(row.param.minor);
                         });

// BuildCreationMutexName is given no version object, so the 7 that `version` still holds does not
// reach it: while queries fail it falls back to the plain name.
TEST(Version, FailedQueryKeepsCodeAndDropsPrefix) {
  const platform::VersionRecord newest = {2, 5, 1};
  platform::SetVersionRecordForTesting(&newest, false);
  CXOsVersion version;
  ASSERT_EQ(version.Query(), S_OK);
  platform::SetVersionRecordForTesting(nullptr, /*fail=*/true);
  EXPECT_EQ(version.Query(), E_FAIL);
  EXPECT_EQ(version.code(), 7);  // the code stays as it was
  EXPECT_EQ(BuildCreationMutexName(), "KorvelAudioFileCreate");
  platform::SetVersionRecordForTesting(nullptr, false);
  EXPECT_EQ(BuildCreationMutexName(), "Global\\KorvelAudioFileCreate");  // this system: code 7
}

class Counter {
 public:
  int Outer() {
    CXLock lock(&section_);
    // The section must let its owner enter again, or this call would wait for itself. Inner gives
    // 1 on a new counter, so Outer gives 2.
    return Inner() + 1;  // a locked operation calling another on the same thread
  }
  int Inner() {
    CXLock lock(&section_);
    return ++value_;
  }

 private:
  CXCriticalSection section_;
  int value_ = 0;
};

TEST(Locks, NestedLockOnOneThreadDoesNotBlock) {
  Counter counter;
  EXPECT_EQ(counter.Outer(), 2);
}

TEST(Locks, ExcludesOtherThreads) {
  CXCriticalSection section;
  // A plain int, so the total depends on the section keeping increments apart: 4 threads of 10000
  // make 40000, and a lost update would leave less.
  int shared = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        CXLock lock(&section);
        ++shared;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared, 40000);
}

TEST(CreationMutex, RunsTheStepAndPassesItsResult) {
  // Counts the steps run, since the returned code alone would not show a step run twice: two calls
  // must make two runs.
  int runs = 0;
  EXPECT_EQ(WithCreationMutex("KorvelTestCreate",
                              [&] {
                                ++runs;
                                return static_cast<HRESULT>(0x8004100B);
                              }),
            static_cast<HRESULT>(0x8004100B));
  // Released after a failing step: the next use gets it at once.
  EXPECT_EQ(WithCreationMutex("KorvelTestCreate",
                              [&] {
                                ++runs;
                                return S_OK;
                              }),
            S_OK);
  EXPECT_EQ(runs, 2);
}

TEST(CreationMutex, SerialisesThreads) {
  // Both counters are atomic so that they still count correctly if steps do overlap. A step that
  // raises `inside` above 1 has found another one running.
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        WithCreationMutex("KorvelTestSerial", [&] {
          if (++inside > 1) ++overlaps;
          // Gives the other threads a chance to run while this one is inside, so that missing
          // exclusion is likelier to show.
          std::this_thread::yield();
          --inside;
          return S_OK;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
}  // namespace korvel
