// A failed edit leaves the card as it was, byte for byte: every write of each edit fails in
// turn (as on a full disk) through the fault seam.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "attributes/picture_fixtures.h"
#include "card/card_test_fixture.h"
#include "korvel/platform.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Op;

constexpr uint64_t kMaxWrites = 2000;

class CardRollbackTest : public CardTest {
 protected:
  // Two tracks of 60 units and an album with one track.
  void MakeCard() {
    std::filesystem::remove_all(card_dir());
    Card card = Card::Create(card_dir(), "KORVEL");
    Add(card, 4, 60, "One", 1);
    Add(card, 4, 60, "Two", 2);
    card.Close();
    Album album = Album::Create(CardFile("ALBUM1.KAL"), 1, "A");
    album.AddTrack({Attribute::Title("T")});
    album.Close();
  }

  // Fails the Nth write and every one after it, for N = 1, 2, ... until the edit makes no
  // more. A run that fails must throw KV_E_WRITE and change no byte; a run
  // whose failing writes the component lets pass (the list's revision stamp) must leave a card
  // that checks. Returns the runs that failed.
  uint64_t FailEachWrite(const std::function<void()>& edit) {
    uint64_t failures = 0;
    for (uint64_t n = 1; n <= kMaxWrites; ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + " fails");
      MakeCard();
      const auto before = Snapshot();
      bool failed = false;
      uint64_t fired = 0;
      {
        ScopedFault fault(FailNth(Op::kWrite, n, true, platform::kErrorDiskFull));
        try {
          edit();
        } catch (const Error& error) {
          failed = true;
          EXPECT_EQ(error.code(), KV_E_WRITE) << error.what();
        }
        fired = fault.fired();
      }
      if (fired == 0) {
        EXPECT_FALSE(failed);
        break;
      }
      if (failed) {
        EXPECT_TRUE(Snapshot() == before);
        ++failures;
      } else {
        EXPECT_TRUE(CheckCard(card_dir()).ok());
      }
    }
    return failures;
  }

  Card Writer() { return Card::Open(card_dir(), Access::kReadWrite); }
};

TEST_F(CardRollbackTest, AFailedEditOnAFullDiskChangesNoByte) {
  WriteFileBytes(dir_.File("cover.jpg"), TinyJpeg(8, 8));
  const std::string cover = dir_.File("cover.jpg");
  struct Row {
    const char* name;
    std::function<void()> edit;
    bool needs_extras;
  };
  const std::vector<Row> rows = {
      {"add",
       [&] {
         Card card = Writer();
         Add(card, 4, 90, "Three", 3);
       },
       false},
      {"add with a thumbnail",
       [&] {
         Card card = Writer();
         TrackWriter writer = card.AddTrack({4, "Three", cover});
         const Bytes units = Units(4, 10);
         writer.WriteUnits(units.data(), units.size());
         writer.Commit();
       },
       true},
      {"rm", [&] { Writer().Remove({1}); }, false},
      {"mv", [&] { Writer().Move(1, 2); }, false},
      {"divide", [&] { Writer().Divide(1, 20); }, true},
      {"combine", [&] { Writer().Combine(1, 2); }, true},
      {"title", [&] { Writer().SetTitle(1, "Renamed"); }, true},
      {"thumbnail", [&] { Writer().SetThumbnail(2, cover); }, true},
      {"album add",
       [&] {
         Album album = Album::Open(CardFile("ALBUM1.KAL"), Access::kReadWrite);
         album.AddTrack({Attribute::Title("U")});
       },
       false},
      {"album compact", [&] { Album::Compact(CardFile("ALBUM1.KAL")); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needs_extras && !AudioExtrasAvailable()) continue;
    EXPECT_GT(FailEachWrite(row.edit), 0u);
  }
}

TEST_F(CardRollbackTest, AThumbnailThatCannotBeStoredLeavesTheCardAsItWas) {
  if (!AudioExtrasAvailable()) GTEST_SKIP() << "track attributes are not in this build";
  MakeCard();
  // A picture cut short: any size is scaled to fit, but this one cannot be decoded.
  Bytes picture = TinyJpeg(8, 8);
  picture.resize(picture.size() / 2);
  WriteFileBytes(dir_.File("big.jpg"), picture);
  const auto before = Snapshot();
  Card card = Writer();
  EXPECT_THROW(card.SetThumbnail(1, dir_.File("big.jpg")), Error);
  TrackWriter writer = card.AddTrack({4, "Big", dir_.File("big.jpg")});
  const Bytes units = Units(4, 10);
  writer.WriteUnits(units.data(), units.size());
  EXPECT_THROW(writer.Commit(), Error);
  card.Close();
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(CardRollbackTest, AFileAnotherProcessHoldsIsReportedBusy) {
  MakeCard();
  int go[2], ready[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(ready), 0);
  const std::string list = CardFile("PBLIST.KVL"), album = CardFile("ALBUM1.KAL");
  const pid_t holder = Spawn([&] {
    const platform::FileHandle held_list = platform::OpenFile(
        list.c_str(), GENERIC_READ | GENERIC_WRITE, 0, platform::Disposition::kOpenExisting);
    const platform::FileHandle held_album = platform::OpenFile(
        album.c_str(), GENERIC_READ | GENERIC_WRITE, 0, platform::Disposition::kOpenExisting);
    char byte = held_list != platform::kNoFile && held_album != platform::kNoFile ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) return 2;
    return 0;
  });
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  const CheckReport report = CheckCard(card_dir());
  std::vector<ProblemKind> kinds;
  for (const Problem& problem : report.problems) {
    kinds.push_back(problem.kind);
    EXPECT_NE(problem.message.find("busy"), std::string::npos) << problem.message;
    EXPECT_EQ(problem.message.find("bytes, not"), std::string::npos) << problem.message;
  }
  EXPECT_EQ(kinds, (std::vector<ProblemKind>{ProblemKind::kBusy, ProblemKind::kBusy}));
  ASSERT_EQ(write(go[1], "x", 1), 1);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_TRUE(CheckCard(card_dir()).ok());
}

}  // namespace
}  // namespace testing
}  // namespace korvel
