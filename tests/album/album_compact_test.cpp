// Compaction: the album rewritten without dead regions, and never lost when a step fails.
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include "album/album_fixtures.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include "korvel/platform.h"
#include "platform/forwarding_env.h"
#include "support/fault_sweep.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Op;

// An album list and three tracks, track 1 replaced twice (two dead regions and released
// entries).
class AlbumCompactTest : public AlbumTest {
 protected:
  // On disk: compaction is checked against the directory itself (staging names, modes, links).
  AlbumCompactTest() : AlbumTest(Storage::kDisk) {}
  void SetUp() override {
    AlbumTest::SetUp();
    CreateAlbum();
    _KVAL_FILEHEADER header = {0, 0x0102, 0x11223344, 1664, {}, 7};
    for (BYTE i = 0; i < 16; ++i) header.m_RVID[i] = i;
    ASSERT_EQ(album_->PutHeader(&header), S_OK);
    ASSERT_EQ(album_->PutTrack(0, nullptr, ListOfRecord(20, 0x0A).get()), S_OK);
    for (size_t size : {16, 24, 28}) {
      ASSERT_EQ(album_->AddTrack(nullptr, ListOfRecord(size, static_cast<BYTE>(size)).get()), S_OK);
    }
    ASSERT_EQ(album_->PutTrack(1, nullptr, ListOfRecord(32, 0x11).get()), S_OK);
    ASSERT_EQ(album_->PutTrack(1, nullptr, ListOfRecord(36, 0x12).get()), S_OK);
    album_->Close();
    before_ = ReadFileBytes(path_);
    ASSERT_EQ(before_.size(), 1664u + 20 + 16 + 24 + 28 + 32 + 36);
    ASSERT_EQ(HexAt(path_, 44 + 16, 8), "00 05 80 04 00 16 80 08");  // two released entries
    for (USHORT n = 0; n <= 3; ++n) lists_.push_back(TrackHex(n));
  }
  std::string TrackHex(USHORT n) {
    if (album_->Open(Name(), GENERIC_READ, FILE_SHARE_READ) != S_OK) return "<no album>";
    ComPtr<IKorvelAttributeList> list;
    const HRESULT hr = album_->GetTrack(n, IidPtr(list), list.out());
    album_->Close();
    return FAILED(hr) ? "<no track>" : ListHex(list.get());
  }
  void ExpectCompacted() {
    const Bytes after = ReadFileBytes(path_);
    EXPECT_EQ(after.size(), 1664u + 20 + 36 + 24 + 28);
    EXPECT_EQ(ToHex(after.data(), 36), ToHex(before_.data(), 36));  // count rebuilt to 3
    EXPECT_EQ(HexAt(path_, 44, 20), "00 00 00 05 00 05 00 09 00 0E 00 06 00 14 00 07 00 00 00 00");
    for (size_t n = 4; n < 405; ++n) EXPECT_EQ(Entry(static_cast<unsigned>(n)), "00 00 00 00");
  }
  void ExpectTracksAsBefore() {
    for (USHORT n = 0; n <= 3; ++n) EXPECT_EQ(TrackHex(n), lists_[n]) << n;
  }

  // Files in the album's directory other than the album itself.
  // (Read beside the platform layer, whose calls a test may be failing.)
  size_t StagingFiles() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().string() != path_) ++count;
    }
    return count;
  }

  Bytes before_;
  std::vector<std::string> lists_;
};

// Runs `before_rename` just before a file is renamed.
class RenameHookEnv : public platform::ForwardingEnv {
 public:
  RenameHookEnv(std::function<void()> before_rename)
      : ForwardingEnv(&platform::CurrentEnv()), before_rename_(std::move(before_rename)) {}
  bool Rename(const char* from, const char* to) override {
    if (before_rename_) before_rename_();
    return ForwardingEnv::Rename(from, to);
  }

 private:
  std::function<void()> before_rename_;
};

// A writer that comes while the new album is written is refused, never overwritten by the
// rename.
TEST_F(AlbumCompactTest, AWriterDuringCompactionIsRefusedNotLost) {
  HRESULT writer = S_OK;
  RenameHookEnv hook([&] {
    auto other = NewObjectOf<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2);
    writer = other->Open(Name(), GENERIC_READ | GENERIC_WRITE, 0);
    if (SUCCEEDED(writer)) writer = other->AddTrack(nullptr, ListOfRecord(16, 0x77).get());
    other->Close();
  });
  {
    platform::ScopedEnv scoped(&hook);
    ASSERT_EQ(album_->CompactFile(Name()), S_OK);
  }
  EXPECT_EQ(writer, static_cast<HRESULT>(0x80041001));  // the open for writing is refused
  ExpectCompacted();
  ExpectTracksAsBefore();
}

// The replaced album keeps its permission bits; a link planted where a fixed staging name
// used to be is neither followed nor replaced.
TEST_F(AlbumCompactTest, TheNewAlbumKeepsTheModeAndNoLinkIsFollowed) {
  TempDir outside;
  const std::string target = outside.File("target");
  WriteFileBytes(target, FromHex("AA BB"));
  ASSERT_EQ(::symlink(target.c_str(), (path_ + ".compact").c_str()), 0);
  for (mode_t mode : {0600, 0640, 0604}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
    ASSERT_EQ(album_->CompactFile(Name()), S_OK);
    struct stat st;
    ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, mode);
    ExpectTracksAsBefore();
  }
  EXPECT_EQ(ReadFileBytes(target), FromHex("AA BB"));
}

TEST_F(AlbumCompactTest, RewritesLiveRegionsInTrackOrderAndLeavesTheObjectClosed) {
  ASSERT_EQ(album_->CompactFile(Name()), S_OK);
  LONG handle = -1;
  album_->get_Handle(&handle);
  EXPECT_EQ(handle, 0);
  ExpectCompacted();
  ExpectTracksAsBefore();
  EXPECT_EQ(StagingFiles(), 0u);
}

// Every live list is loaded on the way: one whose record runs past its region is refused and
// the album stays as it was, byte for byte, with no file left beside it.
TEST_F(AlbumCompactTest, ADamagedListIsRefusedAndTheAlbumKept) {
  Bytes damaged = before_;
  // Track 2's record (24 bytes at 1664 + 20 + 16) claims 0x40 bytes.
  ASSERT_EQ(ToHex(damaged.data() + 1700 + 4, 2), "00 18");
  damaged[1700 + 5] = 0x40;
  {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(damaged.data()),
              static_cast<std::streamsize>(damaged.size()));
  }
  EXPECT_EQ(album_->CompactFile(Name()), KV_E_READ);
  EXPECT_EQ(ReadFileBytes(path_), damaged);
  EXPECT_EQ(StagingFiles(), 0u);
  EXPECT_EQ(TrackHex(1), lists_[1]);  // the album still opens and reads
}

TEST_F(AlbumCompactTest, AnAlbumOpenElsewhereIsNotCompacted) {
  auto other = NewObjectOf<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2);
  ASSERT_EQ(other->Open(Name(), GENERIC_READ, FILE_SHARE_READ), S_OK);
  EXPECT_EQ(album_->CompactFile(Name()), static_cast<HRESULT>(0x80041001));
  other->Close();
  EXPECT_EQ(ReadFileBytes(path_), before_);
  EXPECT_EQ(album_->CompactFile(nullptr), E_INVALIDARG);
}

// Compaction failing at each platform call in turn: the album opens afterwards with all its
// tracks, either as it was or compacted, and no staging file is left behind.
TEST_F(AlbumCompactTest, FailureAtAnyStepKeepsTheAlbum) {
  SweepScenario scenario;
  scenario.setup = [&] {
    std::filesystem::remove_all(dir_.path());  // a staging file a failed delete left, too
    std::filesystem::create_directory(dir_.path());
    WriteFileBytes(path_, before_);
  };
  scenario.action = [&] { return album_->CompactFile(Name()); };
  scenario.check = [&](HRESULT hr, bool fired, const platform::faults::Fault& fault) {
    // The flushes inside the track operations do not decide the outcome; the flush of the new
    // album before it replaces the old one does.
    if (fault.op != Op::kFlush) ExpectFailureWhenFired(hr, fired, fault);
    album_->Close();
    // A failed close of the old album's guard comes after the new album has its name.
    const bool replaced = ReadFileBytes(path_) != before_;
    if (SUCCEEDED(hr) || (fault.op == Op::kClose && replaced)) {
      ExpectCompacted();
    } else {
      EXPECT_EQ(ReadFileBytes(path_), before_);
    }
    ExpectTracksAsBefore();
    // The staging file goes unless deleting it was itself failed.
    if (fault.op != Op::kDelete) {
      EXPECT_EQ(StagingFiles(), 0u);
    }
  };
  const SweepStats stats = SweepFaults(scenario);
  EXPECT_GT(stats.faults_fired, 20u);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
