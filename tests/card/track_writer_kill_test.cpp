// A writer killed at any point: the list names only complete tracks. What a killed writer
// leaves is an audio file that no entry names.
#include <algorithm>
#include <chrono>
#include <thread>

#include "card/card_test_fixture.h"

namespace korvel {
namespace testing {
namespace {

constexpr int kRounds = 24;
constexpr size_t kUnitsPerTrack = 120;  // three data blocks of mode 4

TEST_F(CardTest, AWriterKilledAnywhereLeavesOnlyCompleteTracksInTheList) {
  Card::Create(card_dir(), "KORVEL").Close();
  const std::string card = card_dir();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t child = Spawn([card] {
      try {
        Card writer = Card::Open(card, Access::kReadWrite);
        for (;;) {
          TrackWriter track = writer.AddTrack({4, "T", {}});
          const Bytes units = Units(4, kUnitsPerTrack);
          for (size_t at = 0; at < units.size(); at += track.unit_size()) {
            track.WriteUnit(units.data() + at, track.unit_size());
          }
          track.Commit();
        }
      } catch (const Error& error) {
        // The list is full: wait to be killed.
        if (error.code() != KV_E_LIST_FULL) return 3;
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    });
    ASSERT_GT(child, 0);
    // Kill points spread over adding, writing and committing tracks.
    std::this_thread::sleep_for(std::chrono::microseconds(300 + 1700 * (round % 7) + 97 * round));
    KillNow(child);

    Card reader = Card::Open(card);
    std::vector<std::string> listed;
    for (const Track& track : reader.tracks()) {
      ASSERT_TRUE(track.info.has_value()) << track.problem;
      EXPECT_EQ(track.info->unit_count, kUnitsPerTrack) << track.file_name;
      listed.push_back(track.file_name);
    }
    for (const Problem& problem : reader.Check().problems) {
      // A killed writer's file is never entered; the list's revision is stamped in its header
      // and trailer by two writes, which a kill may come between.
      const bool leftover =
          std::find(listed.begin(), listed.end(), problem.file) == listed.end() &&
          (problem.kind == ProblemKind::kUnlistedFile || problem.kind == ProblemKind::kAudioFile ||
           problem.kind == ProblemKind::kDataBlock);
      const bool stamp = problem.kind == ProblemKind::kList &&
                         problem.message.find("in the trailer") != std::string::npos;
      EXPECT_TRUE(leftover || stamp) << problem.message;
    }
    reader.Close();
    // The unlisted leftovers go, as a repair would take them.
    for (const auto& entry : std::filesystem::directory_iterator(card)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("QPD", 0) == 0 &&
          std::find(listed.begin(), listed.end(), name) == listed.end()) {
        std::filesystem::remove(entry.path());
      }
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
