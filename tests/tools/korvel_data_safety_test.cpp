// The korvel tool on damaged, busy and half-edited cards, as a person meets it: edits that
// refuse to touch a damaged card, repair, replacing only when asked, one writer at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tool_runner.h"

namespace korvel {
namespace testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs the korvel tool as a child process against a card directory made anew in a temporary
// directory, and judges it by exit code, printed text and the bytes left on disk. The usual path
// is to build a sound card through the tool, damage or fill its files directly, take a snapshot,
// run a command and compare. Runs are split into a start and a finish, so that several can
// overlap; output files are told apart by tag.
constexpr size_t kListSize = 16384;

class DataSafetyTest : public ::testing::Test {
 public:  // the damage tables reach the card through these
  std::string card() const { return dir_.File("card"); }
  std::string At(const std::string& leaf) const { return card() + "/" + leaf; }

  ToolStreams Streams(const std::string& tag) const {
    return {dir_.File(tag + ".out"), dir_.File(tag + ".err"), {}};
  }

  // Starts the tool; its output goes to files named after `tag`.
  pid_t Start(const std::vector<std::string>& args, const std::string& tag = "run") {
    return StartTool(args, Streams(tag));
  }

  // The tag must be the one given to Start, since the output is read back from files named after
  // it. Runs that overlap need different tags, or they would write to the same files.
  Outcome Finish(pid_t pid, const std::string& tag = "run") {
    return FinishTool(pid, Streams(tag));
  }

  // Runs the tool and expects exit code `code`.
  Outcome Korvel(int code, const std::vector<std::string>& args) {
    // Uses the default tag, so only one such run can be under way at a time. A wrong exit code is
    // recorded without stopping the test, and the outcome still goes back for checks on its text.
    Outcome outcome = Finish(Start(args));
    EXPECT_EQ(outcome.code, code) << DescribeRun(args, outcome);
    return outcome;
  }

  // A card holding `tracks` tracks of 60 mode-4 units (files 1, 2, ...).
  void MakeCard(int tracks) {
    Korvel(0, {"init", card()});
    for (int i = 0; i < tracks; ++i) {
      // The loop index is the seed, so track 1 is filled from seed 0, track 2 from seed 1, and
      // their contents differ.
      Korvel(0, {"add", card(), "--units", UnitFile(60, static_cast<uint8_t>(i)), "--mode", "4"});
    }
  }

  std::string UnitFile(size_t count, uint8_t seed = 0) {
    Bytes bytes(count * kMode4Unit);
    // The sum wraps at 256. With seed 1, byte 5 is 1 + 35 / 5 = 8, while byte 4 is 1 + 28 / 5 = 6
    // after integer division.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 / 5);
    // The name carries count and seed, the only inputs to the bytes, so a second call with the
    // same pair rewrites the same file with the same content. It lies beside the card directory,
    // not in it, and so stays out of Snapshot.
    const std::string path =
        dir_.File("units" + std::to_string(count) + "_" + std::to_string(seed));
    WriteFileBytes(path, bytes);
    return path;
  }

  // Every file of the card and its bytes.
  std::map<std::string, Bytes> Snapshot() const {
    // Keyed by file name, so two snapshots compare equal whatever order the directory is read in.
    // An added, removed, renamed or changed file makes them differ.
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(card())) {
      files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    }
    return files;
  }

  // File numbers in the order ls prints them. The listing has to exit with 0, so this suits cards
  // whose entries can all be read.
  std::vector<unsigned> Listed() {
    std::vector<unsigned> numbers;
    const json listing = json::parse(Korvel(0, {"ls", "--json", card()}).out);
    for (const json& track : listing["tracks"]) numbers.push_back(track["file_number"]);
    return numbers;
  }

  // Overwrites two bytes, high byte first: 401 is 0x0191 and is stored as 01 91. The file must
  // already reach past at + 1; nothing here extends it.
  void PutBig16(const std::string& path, size_t at, uint16_t value) {
    Bytes bytes = ReadFileBytes(path);
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
    WriteFileBytes(path, bytes);
  }

 protected:
  TempDir dir_;
};

// Random bytes that do not pass as a list.
Bytes RandomList() {
  Bytes bytes(kListSize);
  uint32_t state = 0x2545F491;
  for (uint8_t& b : bytes) {
    // The fixed start value gives the same bytes in every run, so a failure can be repeated. The
    // state wraps at 32 bits, and bits 16 to 23 are taken because the lowest bits of such a
    // generator repeat after short cycles.
    state = state * 1103515245 + 12345;
    b = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

// One way to spoil a card: the name labels failures, and apply edits the files of a card that
// already holds five tracks.
struct Damage {
  const char* name;
  std::function<void(DataSafetyTest*)> apply;
};

// Supplies the shared damage table. It is built anew and returned by value, so a test can append
// cases of its own without affecting another.
class DamagedListTest : public DataSafetyTest {
 protected:
  std::vector<Damage> Damages() {
    return {
        {"random bytes",
         [](DataSafetyTest* t) { WriteFileBytes(t->At("PBLIST.KVL"), RandomList()); }},
        {"count 401", [](DataSafetyTest* t) { t->PutBig16(t->At("PBLIST.KVL"), 22, 401); }},
        {"cut to 8000 bytes",
         [](DataSafetyTest* t) {
           Bytes bytes = ReadFileBytes(t->At("PBLIST.KVL"));
           // The count at byte 22 and the entries from byte 848 lie inside the first 8000 bytes,
           // so they survive and only the length of the list is wrong.
           bytes.resize(8000);
           WriteFileBytes(t->At("PBLIST.KVL"), bytes);
         }},
        {"an entry naming a missing file",
         [](DataSafetyTest* t) { fs::remove(t->At("QPD00004.KVA")); }},
    };
  }
};

// Every edit refuses a damaged card before it writes a byte, and says how to mend it; the
// reading commands still show what they can.
TEST_F(DamagedListTest, EditsRefuseADamagedCardAndChangeNothing) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.name);
    // Each case needs an empty place to start from: init without --force refuses a card that
    // already has a list, and MakeCard expects it to succeed.
    fs::remove_all(card());
    MakeCard(5);
    damage.apply(this);
    // Taken after the damage, so the comparison below asks that the damaged bytes stay exactly as
    // they are, not that they be mended.
    const auto before = Snapshot();
    const std::string units = UnitFile(10);
    const std::vector<std::vector<std::string>> edits = {
        {"rm", card(), "1"},           {"rm", card(), "5"},
        {"mv", card(), "1", "2"},      {"add", card(), "--units", units, "--mode", "4"},
        {"divide", card(), "1", "10"}, {"combine", card(), "1", "2"},
    };
    for (const auto& edit : edits) {
      SCOPED_TRACE(edit[0]);
      const Outcome refused = Korvel(1, edit);
      EXPECT_NE(refused.err.find("korvel repair"), std::string::npos) << refused.err;
      EXPECT_EQ(refused.out, "");
      EXPECT_EQ(Snapshot(), before);
    }
    // The refused edits must not have mended anything in passing, so the card still fails its
    // check.
    Korvel(1, {"check", card()});
  }
}

// The damaged cards of the table, each repaired: check passes and every sound track is
// listed; the old list is kept beside the new one.
TEST_F(DamagedListTest, RepairMakesEveryDamagedCardConsistentAndKeepsEverySoundTrack) {
  std::vector<Damage> damages = Damages();
  damages.push_back({"orphan files", [](DataSafetyTest* t) {
                       t->PutBig16(t->At("PBLIST.KVL"), 22, 2);  // tracks 3 to 5 unlisted
                     }});
  damages.push_back({"a track with 0 units", [](DataSafetyTest* t) {
                       // What a writer killed after the header leaves: the header block alone.
                       Bytes bytes = ReadFileBytes(t->At("QPD00002.KVA"));
                       bytes.resize(16384);
                       // Bytes 24 to 27 of a track file hold its unit count.
                       std::memset(&bytes[24], 0, 4);
                       WriteFileBytes(t->At("QPD00002.KVA"), bytes);
                     }});
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    fs::remove_all(card());
    MakeCard(5);
    damage.apply(this);
    // Must be read before the repair, which puts a new list in its place; the backup is compared
    // with these bytes, damage included.
    const Bytes old_list = ReadFileBytes(At("PBLIST.KVL"));
    const auto before = Snapshot();
    const Outcome plan = Korvel(0, {"repair", "--dry-run", "--adopt", card()});
    EXPECT_NE(plan.out.find("would: "), std::string::npos) << plan.out;
    EXPECT_EQ(Snapshot(), before);  // a dry run writes nothing

    const Outcome repaired = Korvel(0, {"repair", "--adopt", card()});
    EXPECT_NE(repaired.out.find("consistent"), std::string::npos) << repaired.out;
    Korvel(0, {"check", card()});
    // What should be listed is worked out from the files left after the repair. With file 4
    // missing, the set is 1, 2, 3 and 5.
    std::set<unsigned> sound;
    for (unsigned number = 1; number <= 5; ++number) {
      char leaf[16];
      std::snprintf(leaf, sizeof leaf, "QPD%05X.KVA", number);
      if (fs::exists(At(leaf))) sound.insert(number);
    }
    const std::vector<unsigned> listed = Listed();
    // Compared as sets, so the order in which repair enters the tracks does not matter; a list of
    // random bytes keeps no order to restore.
    EXPECT_EQ(std::set<unsigned>(listed.begin(), listed.end()), sound);
    EXPECT_EQ(ReadFileBytes(At("PBLIST.KVL.bak")), old_list);
    EXPECT_EQ(ReadFileBytes(At("PBLIST.KVL")).size(), kListSize);
    // A consistent card needs nothing, and an older backup is never replaced.
    const Outcome again = Korvel(0, {"repair", card()});
    EXPECT_NE(again.out.find("nothing to repair"), std::string::npos) << again.out;
    EXPECT_EQ(ReadFileBytes(At("PBLIST.KVL.bak")), old_list);
  }
}

TEST_F(DataSafetyTest, RepairWithoutAdoptNamesTheUnlistedSoundTracksAndExitsOne) {
  MakeCard(3);
  // Lowers the count from 3 to 1, so files 2 and 3 are sound but no counted entry names them.
  // Repair leaves them on the card and exits with 1 until --adopt enters them.
  PutBig16(At("PBLIST.KVL"), 22, 1);
  const Outcome repaired = Korvel(1, {"repair", card()});
  EXPECT_NE(repaired.out.find("QPD00002.KVA: a sound track that no entry names; --adopt enters it"),
            std::string::npos)
      << repaired.out;
  EXPECT_TRUE(fs::exists(At("QPD00002.KVA")));
  EXPECT_TRUE(fs::exists(At("QPD00003.KVA")));
  Korvel(0, {"repair", "--adopt", card()});
  EXPECT_EQ(Listed(), (std::vector<unsigned>{1, 2, 3}));
}

TEST_F(DataSafetyTest, AnIncompleteTrackIsMarkedByLsAndTakenOutByRepair) {
  MakeCard(3);
  // A header that counts no units in front of a data block, and a header block alone: what
  // writers killed before their last step leave.
  Bytes no_count = ReadFileBytes(At("QPD00002.KVA"));
  std::memset(&no_count[24], 0, 4);
  WriteFileBytes(At("QPD00002.KVA"), no_count);
  Bytes header_only = ReadFileBytes(At("QPD00003.KVA"));
  header_only.resize(16384);
  WriteFileBytes(At("QPD00003.KVA"), header_only);
  // One bad track does not stop the listing: ls notes both in its output and reports them through
  // exit code 1.
  const Outcome listing = Korvel(1, {"ls", card()});
  EXPECT_NE(listing.out.find("(track 2: QPD00002.KVA is incomplete: it holds no sound units)"),
            std::string::npos)
      << listing.out;
  EXPECT_NE(listing.out.find("(track 3: QPD00003.KVA: opening"), std::string::npos) << listing.out;
  // Exits with 0 even without --adopt, because broken files are dealt with at once. The one with
  // data blocks is set aside under a new name, and the one without any is deleted.
  const Outcome repaired = Korvel(0, {"repair", card()});
  EXPECT_NE(repaired.out.find("QPD00002.KVA: broken, with data blocks: renamed "
                              "QPD00002.KVA.damaged"),
            std::string::npos)
      << repaired.out;
  EXPECT_NE(repaired.out.find("QPD00003.KVA: broken, without a data block: deleted"),
            std::string::npos)
      << repaired.out;
  EXPECT_EQ(Listed(), (std::vector<unsigned>{1}));
  EXPECT_EQ(ReadFileBytes(At("QPD00002.KVA.damaged")), no_count);  // its bytes are kept
  EXPECT_FALSE(fs::exists(At("QPD00003.KVA")));
}

TEST_F(DataSafetyTest, TheFourHundredAndFirstAddLeavesNoFileBehind) {
  MakeCard(1);
  // 400 entries, each naming a copy of track 1.
  Bytes list = ReadFileBytes(At("PBLIST.KVL"));
  for (unsigned number = 1; number <= 400; ++number) {
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "QPD%05X.KVA", number);
    if (number > 1) fs::copy_file(At("QPD00001.KVA"), At(leaf));
    // Entries are two bytes each from byte 848, high byte first. Entry 400 lies at 848 + 2 * 399 =
    // 1646 and holds 01 90, which names QPD00190.KVA because file names use hexadecimal.
    list[848 + 2 * (number - 1)] = static_cast<uint8_t>(number >> 8);
    list[849 + 2 * (number - 1)] = static_cast<uint8_t>(number);
  }
  list[22] = 0x01;
  list[23] = 0x90;  // 400
  WriteFileBytes(At("PBLIST.KVL"), list);
  const auto before = Snapshot();
  const std::string units = UnitFile(5);
  // One snapshot after the three refusals covers them all, since a file left by any attempt would
  // show as an extra name.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Outcome full = Korvel(1, {"add", card(), "--units", units, "--mode", "4"});
    EXPECT_NE(full.err.find("KV_E_LIST_FULL"), std::string::npos) << full.err;
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(DataSafetyTest, AnAddWhoseUnitsCannotBeReadLeavesNoFileOrEntry) {
  MakeCard(1);
  const auto before = Snapshot();
  // On Linux a directory can be opened for reading, but read then fails with EISDIR, so the
  // failure comes after the open.
  fs::create_directory(dir_.File("not-units"));  // opens, but cannot be read
  const Outcome failed =
      Korvel(1, {"add", card(), "--units", dir_.File("not-units"), "--mode", "4"});
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(DataSafetyTest, NothingIsReplacedWithoutForce) {
  MakeCard(1);
  Korvel(0, {"album", "new", At("ALBUM1.KAL"), "--title", "Mine"});
  // The title and four tracks make this album differ from a fresh one, so the later comparison can
  // tell that --force really replaced it.
  for (int i = 0; i < 4; ++i) Korvel(0, {"album", "add", At("ALBUM1.KAL"), "--title", "T"});
  const Bytes album = ReadFileBytes(At("ALBUM1.KAL"));
  const Outcome kept = Korvel(1, {"album", "new", At("ALBUM1.KAL")});
  EXPECT_NE(kept.err.find("exists already; --force replaces it"), std::string::npos) << kept.err;
  EXPECT_EQ(ReadFileBytes(At("ALBUM1.KAL")), album);
  Korvel(0, {"album", "new", "--force", At("ALBUM1.KAL")});
  EXPECT_NE(ReadFileBytes(At("ALBUM1.KAL")), album);

  const Bytes list = ReadFileBytes(At("PBLIST.KVL"));
  Korvel(1, {"init", card()});
  EXPECT_EQ(ReadFileBytes(At("PBLIST.KVL")), list);

  WriteFileBytes(dir_.File("mine.jpg"), Bytes{1, 2, 3});
  const Outcome picture =
      Korvel(1, {"thumb", "get", "--force", card(), "1", dir_.File("mine.jpg")});
  // Even with --force the existing file has to survive when there is no picture to put in its
  // place.
  EXPECT_EQ(ReadFileBytes(dir_.File("mine.jpg")), (Bytes{1, 2, 3}));  // track 1 has none
}

TEST_F(DataSafetyTest, TwentyAddsAtOnceAllSucceedOneAfterTheOther) {
  MakeCard(0);
  const std::string units = UnitFile(40);
  std::vector<pid_t> adds;
  for (int i = 0; i < 20; ++i) {
    // All twenty are started before any is collected, so they compete for the card. Each has its
    // own tag to keep its output apart.
    adds.push_back(Start({"add", card(), "--units", units, "--mode", "4", "--wait", "60"},
                         "add" + std::to_string(i)));
  }
  for (int i = 0; i < 20; ++i) {
    const Outcome result = Finish(adds[static_cast<size_t>(i)], "add" + std::to_string(i));
    EXPECT_EQ(result.code, 0) << result.err;
  }
  // If two adds worked from the same old list, the later write would drop the other's entry and
  // the total would fall below 20.
  EXPECT_EQ(Listed().size(), 20u);
  Korvel(0, {"check", card()});
}

TEST_F(DataSafetyTest, AWriterWaitsForTheCardAndThenSaysItIsInUse) {
  MakeCard(2);
  // Another process holds the card's writer lock until told to go.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const std::string lock_path = At("KORVEL.LCK");
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT, 0644);
    struct flock lock;
    // Zeroing sets l_whence to SEEK_SET and l_start to 0, so the lock covers the first byte of the
    // file. It also clears l_pid, which must be 0 for open file description locks.
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_len = 1;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(2);
    char byte = 0;
    // Blocks here with the lock held until the parent writes a byte. Exiting then closes the
    // descriptor, which releases the lock.
    if (read(go[0], &byte, 1) < 0) _exit(3);
    // Leaves through _exit so that the forked copy of the test program does not flush inherited
    // buffers or run exit handlers.
    _exit(0);
  }
  close(go[0]);
  // Until the holder has its lock, a zero wait may still get through; repeat until refused.
  Outcome busy;
  for (int i = 0; i < 200 && busy.code != 1; ++i) {
    busy = Finish(Start({"mv", card(), "1", "2", "--wait", "0"}));
    // On a card with two tracks the move undoes itself: 1, 2 becomes 2, 1 and then 1, 2 again.
    if (busy.code == 0) Korvel(0, {"mv", card(), "1", "2"});  // back as it was
  }
  EXPECT_EQ(busy.code, 1);
  EXPECT_NE(busy.err.find("in use by another process"), std::string::npos) << busy.err;
  // Readers are not blocked.
  Korvel(0, {"ls", card()});
  Korvel(0, {"check", card()});
  // Started before the holder is told to go, and under its own tag because it overlaps with other
  // steps.
  const pid_t waiting = Start({"rm", card(), "1", "--wait", "60"}, "waiting");
  ASSERT_EQ(write(go[1], "x", 1), 1);
  close(go[1]);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(Finish(waiting, "waiting").code, 0);
  EXPECT_EQ(Listed().size(), 1u);
}

TEST_F(DataSafetyTest, CheckLooksAtAlbumsMediaAndRegions) {
  MakeCard(2);
  Korvel(0, {"album", "new", At("ALBUM1.KAL")});
  Korvel(0,
         {"album", "add", At("ALBUM1.KAL"), "--media", "QPD00001.KVA", "--media", "QPD00002.KVA"});
  Korvel(0, {"check", card()});
  Korvel(0, {"album", "add", At("ALBUM1.KAL"), "--media", "QPD99999.KVA"});
  Outcome check = Korvel(1, {"check", card()});
  EXPECT_NE(check.out.find("problem: ALBUM1.KAL: track 2: its media object names QPD99999.KVA, "
                           "which is not on the card"),
            std::string::npos)
      << check.out;
  // Empties the album, so the next check cannot fail because of the entry for QPD99999.KVA.
  Korvel(0, {"album", "new", "--force", At("ALBUM1.KAL")});
  Korvel(0, {"album", "add", At("ALBUM1.KAL"), "--media", "QPD00002.KVA"});
  // Removing the track deletes its file, while the album goes on naming it; check has to notice
  // the dangling name.
  Korvel(0, {"rm", card(), "2"});
  check = Korvel(1, {"check", card()});
  EXPECT_NE(check.out.find("names QPD00002.KVA, which is not on the card"), std::string::npos)
      << check.out;

  // Cut by one byte: its last region runs past its end.
  Bytes album = ReadFileBytes(At("ALBUM1.KAL"));
  album.pop_back();
  WriteFileBytes(At("ALBUM1.KAL"), album);
  check = Korvel(1, {"check", card()});
  EXPECT_NE(check.out.find("ALBUM1.KAL: track 1: its region ends at"), std::string::npos)
      << check.out;
  // A damaged album is refused in the same way as a damaged list, with a pointer to repair.
  const Outcome refused = Korvel(1, {"album", "add", At("ALBUM1.KAL"), "--title", "X"});
  EXPECT_NE(refused.err.find("korvel repair"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace testing
}  // namespace korvel
