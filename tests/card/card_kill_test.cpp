// Every editing operation killed at every step: the process is sent SIGKILL just before its
// Nth call that changes or opens a file (N = 1, 2, ... until it finishes), and the card it
// leaves is read, repaired and checked. No track that was there before may be lost.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "card/card_test_fixture.h"
#include "platform/fault_env.h"

namespace korvel {
namespace testing {
namespace {

// Kills its own process just before the Nth open, write, flush, truncation, delete or rename.
class KillAtNthStep : public platform::FaultEnv {
 public:
  KillAtNthStep(Env* target, uint64_t n) : FaultEnv(target), n_(n) {}
  File* Open(const char* path, DWORD access, DWORD share,
             platform::Disposition disposition) override {
    Step();
    return FaultEnv::Open(path, access, share, disposition);
  }
  bool Write(File& file, uint64_t offset, const void* buffer, DWORD count, DWORD* done) override {
    Step();
    return FaultEnv::Write(file, offset, buffer, count, done);
  }
  bool Flush(File& file) override {
    Step();
    return FaultEnv::Flush(file);
  }
  bool Truncate(File& file, uint64_t size) override {
    Step();
    return FaultEnv::Truncate(file, size);
  }
  bool Delete(const char* path) override {
    Step();
    return FaultEnv::Delete(path);
  }
  bool Rename(const char* from, const char* to) override {
    Step();
    return FaultEnv::Rename(from, to);
  }

 private:
  void Step() {
    if (++seen_ == n_) ::raise(SIGKILL);
  }
  uint64_t n_, seen_ = 0;
};

constexpr uint64_t kMaxSteps = 5000;

struct Figures {
  uint64_t points = 0, kills = 0, lost = 0;
};

// The units of each listed track, by file number.
std::map<uint16_t, uint32_t> ListedUnits(const std::string& card) {
  std::map<uint16_t, uint32_t> units;
  for (const Track& track : Card::Open(card).tracks()) {
    units[track.file_number] = track.info ? track.info->unit_count : 0;
  }
  return units;
}

class CardKillTest : public CardTest {
 protected:
  // Three tracks of 60 units (files 1 to 3) and an album.
  void MakeCard() {
    std::filesystem::remove_all(card_dir());
    Card card = Card::Create(card_dir(), "KORVEL");
    for (uint8_t i = 1; i <= 3; ++i) Add(card, 4, 60, "T", i);
    card.Close();
    Album album = Album::Create(CardFile("ALBUM1.KAL"), 1, "A");
    album.AddTrack({Attribute::Title("One")});
    album.AddTrack({Attribute::Title("Two")});
    album.DeleteTrack(1);
    album.Close();
    album_before_ = Album::Open(CardFile("ALBUM1.KAL")).Read();
  }

  // Runs `operation` killed at step 1, 2, ... After each run `lost` counts the tracks of
  // before that the card no longer holds (from the units listed); the card must then open,
  // and repair must leave it consistent (entering the sound files no entry names).
  Figures KillEverywhere(const std::string& name, const std::function<void(Card&)>& operation,
                         const std::function<uint64_t(const std::map<uint16_t, uint32_t>&)>& lost) {
    Figures figures;
    for (uint64_t n = 1; n <= kMaxSteps; ++n) {
      SCOPED_TRACE(name + " killed at step " + std::to_string(n));
      MakeCard();
      std::fflush(nullptr);
      const pid_t child = ::fork();
      if (child == 0) {
        platform::InstallEnv(new KillAtNthStep(&platform::CurrentEnv(), n));
        int code = 0;
        try {
          Card card = Card::Open(card_dir(), Access::kReadWrite);
          operation(card);
          card.Close();
        } catch (...) {
          code = 3;
        }
        std::_Exit(code);
      }
      int status = 0;
      EXPECT_EQ(::waitpid(child, &status, 0), child);
      ++figures.points;
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
      if (killed) ++figures.kills;

      const auto units = ListedUnits(card_dir());  // the card reads
      const uint64_t gone = lost(units);
      EXPECT_EQ(gone, 0u);
      figures.lost += gone;
      EXPECT_TRUE(Card::Repair(card_dir(), {false, true}).ok());
      EXPECT_TRUE(CheckCard(card_dir()).ok());
      const AlbumInfo album = Album::Open(CardFile("ALBUM1.KAL")).Read();
      EXPECT_EQ(album.track_count, album_before_.track_count);
      if (!killed) break;
    }
    std::printf("kill %s: %llu points tried, %llu kills, %llu tracks lost\n", name.c_str(),
                static_cast<unsigned long long>(figures.points),
                static_cast<unsigned long long>(figures.kills),
                static_cast<unsigned long long>(figures.lost));
    return figures;
  }

  AlbumInfo album_before_;
};

// How many of the files 1 to 3 (60 units each) are no longer listed whole, but for those a
// case allows to go.
uint64_t Missing(const std::map<uint16_t, uint32_t>& units, std::vector<uint16_t> may_go = {}) {
  uint64_t lost = 0;
  for (uint16_t number = 1; number <= 3; ++number) {
    if (std::find(may_go.begin(), may_go.end(), number) != may_go.end()) continue;
    const auto found = units.find(number);
    if (found == units.end() || found->second != 60) ++lost;
  }
  return lost;
}

TEST_F(CardKillTest, AddKilledAnywhereLosesNoTrack) {
  const Figures figures = KillEverywhere(
      "add", [](Card& card) { Add(card, 4, 120, "New", 9); },
      [](const std::map<uint16_t, uint32_t>& units) {
        const auto added = units.find(4);
        return Missing(units) + (added != units.end() && added->second != 120 ? 1 : 0);
      });
  EXPECT_GT(figures.kills, 5u);
}

TEST_F(CardKillTest, RemoveKilledAnywhereLosesNoOtherTrack) {
  const Figures figures = KillEverywhere(
      "rm", [](Card& card) { card.Remove({2}); },
      [](const std::map<uint16_t, uint32_t>& units) { return Missing(units, {2}); });
  EXPECT_GT(figures.kills, 2u);
}

TEST_F(CardKillTest, MoveKilledAnywhereLosesNoTrack) {
  const Figures figures = KillEverywhere(
      "mv", [](Card& card) { card.Move(1, 3); },
      [](const std::map<uint16_t, uint32_t>& units) { return Missing(units); });
  EXPECT_GT(figures.kills, 2u);
}

TEST_F(CardKillTest, DivideKilledAnywhereLosesNoUnit) {
  if (!AudioExtrasAvailable()) GTEST_SKIP() << "divide is not in this build";
  const Figures figures = KillEverywhere(
      "divide", [](Card& card) { card.Divide(1, 20); },
      [](const std::map<uint16_t, uint32_t>& units) {
        // Track 1 whole, or its first 20 units with the other 40 listed as file 4.
        const auto first = units.find(1), second = units.find(4);
        const bool cut = first != units.end() && first->second == 20;
        const bool whole = first != units.end() && first->second == 60;
        const bool rest = second != units.end() && second->second == 40;
        return Missing(units, {1}) + ((whole || (cut && rest)) ? 0 : 1);
      });
  EXPECT_GT(figures.kills, 5u);
}

TEST_F(CardKillTest, CombineKilledAnywhereLosesNoUnit) {
  if (!AudioExtrasAvailable()) GTEST_SKIP() << "combine is not in this build";
  const Figures figures = KillEverywhere(
      "combine", [](Card& card) { card.Combine(1, 2); },
      [](const std::map<uint16_t, uint32_t>& units) {
        // Track 2 stays listed until track 1 holds its units.
        const auto first = units.find(1), second = units.find(2);
        const bool grown = first != units.end() && first->second == 120;
        const bool both = first != units.end() && first->second == 60 && second != units.end() &&
                          second->second == 60;
        return Missing(units, {1, 2}) + ((grown || both) ? 0 : 1);
      });
  EXPECT_GT(figures.kills, 5u);
}

TEST_F(CardKillTest, AlbumCompactKilledAnywhereKeepsTheAlbum) {
  const Figures figures = KillEverywhere(
      "album compact", [this](Card&) { Album::Compact(CardFile("ALBUM1.KAL")); },
      [](const std::map<uint16_t, uint32_t>& units) { return Missing(units); });
  EXPECT_GT(figures.kills, 2u);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
