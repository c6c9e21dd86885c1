// A second user on the same machine tries to turn the library against root: planting lock
// files, holding the creation mutex, and links on a card directory both may write to. Every
// attempt is refused or waits out its bound, and nothing is written outside the card.
// Needs root (to make and become the second user); skipped otherwise.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>

#include "common/creation_mutex.h"
#include "common/text_fields.h"
#include "platform/name_escape.h"
#include "stress/stress_support.h"

namespace korvel {
namespace testing {
namespace {

constexpr char kHostileUser[] = "korvel-hostile";

// The uid of the second user, made when missing; -1 when there is none to be had.
int HostileUid() {
  if (::geteuid() != 0) return -1;
  if (::getpwnam(kHostileUser) == nullptr) {
    const std::string command = std::string("useradd --system --no-create-home --shell ") +
                                "/usr/sbin/nologin " + kHostileUser + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
  }
  const passwd* user = ::getpwnam(kHostileUser);
  return user == nullptr ? -1 : static_cast<int>(user->pw_uid);
}

// Runs `body` as the second user in a child; its exit code.
int AsHostile(int uid, const std::function<int()>& body) {
  return RunInChild([&] {
    if (::setgid(static_cast<gid_t>(uid)) != 0 && ::setgid(65534) != 0) return 90;
    if (::setuid(static_cast<uid_t>(uid)) != 0) return 91;
    return body();
  });
}

class HostileUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uid_ = HostileUid();
    if (uid_ < 0) GTEST_SKIP() << "needs root to make and become a second user";
    // A card both users may write to, and a root-owned place outside it.
    ASSERT_EQ(::chmod(card_.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(outside_.path().c_str(), 0755), 0);
  }
  std::string LockPath(const std::string& bare) {
    return "/dev/shm/korvel-mutex." + platform::EscapeName(bare);
  }
  int uid_ = -1;
  TempDir card_;
  TempDir outside_;
};

TEST_F(HostileUserTest, PlantedLockFilesAreRefused) {
  const std::string bare = "KorvelHostile-" + std::to_string(::getpid());
  const std::string lock = LockPath(bare);
  const std::string target = outside_.File("KorvelAudioFileCreate");
  struct Case {
    const char* name;
    std::function<int()> plant;  // as the second user
  };
  const std::string own = "/dev/shm/korvel-hostile-own-" + std::to_string(::getpid());
  const Case cases[] = {
      {"a link into a root-owned directory",
       [&] { return ::symlink(target.c_str(), lock.c_str()) == 0 ? 0 : 1; }},
      {"a second name of its own file",
       [&] {
         const int fd = ::open(own.c_str(), O_CREAT | O_WRONLY, 0600);
         if (fd < 0) return 1;
         ::close(fd);
         return ::link(own.c_str(), lock.c_str()) == 0 ? 0 : 2;
       }},
      {"a directory", [&] { return ::mkdir(lock.c_str(), 0777) == 0 ? 0 : 1; }},
      {"a lock file nobody else may open",
       [&] {
         const int fd = ::open(lock.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
         if (fd < 0) return 1;
         return ::fchmod(fd, 0600) == 0 ? 0 : 2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(AsHostile(uid_, c.plant), 0);
    auto mutex = platform::NamedMutex::Create("Global\\" + bare, true);
    EXPECT_FALSE(mutex);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorAccessDenied);
    ::unlink(lock.c_str());
    ::rmdir(lock.c_str());
  }
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
  struct stat st;
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);  // its own file was never given the lock's mode
  ::unlink(own.c_str());
}

TEST_F(HostileUserTest, AHeldCreationMutexFailsTheCreationInsteadOfHangingIt) {
  const std::string name = "Global\\KorvelHostileHeld-" + std::to_string(::getpid());
  const pid_t holder = SpawnMutexHolder(name, [&] {
    return (::setgid(static_cast<gid_t>(uid_)) == 0 || ::setgid(65534) == 0) &&
           ::setuid(static_cast<uid_t>(uid_)) == 0;
  });
  ASSERT_GT(holder, 0);
  bool ran = false;
  EXPECT_EQ(WithCreationMutex(
                name,
                [&] {
                  ran = true;
                  return S_OK;
                },
                300),
            KV_E_CREATE_FAILED);
  EXPECT_FALSE(ran);
  KillNow(holder);
  EXPECT_EQ(WithCreationMutex(name,
                              [&] {
                                ran = true;
                                return S_OK;
                              }),
            S_OK);
  EXPECT_TRUE(ran);
}

TEST_F(HostileUserTest, LinksOnTheCardLeadNowhere) {
  const std::string track_target = outside_.File("x");
  const std::string album_target = outside_.File("album");
  WriteFileBytes(album_target, FromHex("0A 0B"));
  ASSERT_EQ(::chmod(album_target.c_str(), 0644), 0);
  // Root's list with track 1, and an album.
  auto list = NewPbList();
  ScopedBstr list_name(U16(card_.File("PBLIST.KVL")).c_str());
  ASSERT_EQ(list->Create(list_name.get(), kReadWrite, 0), S_OK);
  {
    ComPtr<IKorvelAudioFile> file;
    ASSERT_EQ(list->CreateAudioFile(IidPtr(file), file.out()), S_OK);
    ASSERT_EQ(WriteStressTrack(file.get(), 1), S_OK);
    ASSERT_EQ(file->Close(), S_OK);
  }
  auto album = NewByClass<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2);
  ScopedBstr album_name(U16(card_.File("ALBUM1.KAL")).c_str());
  ASSERT_EQ(album->Create(album_name.get(), kReadWrite, 0), S_OK);
  ASSERT_EQ(album->Close(), S_OK);
  // The neighbour plants links at the next numbers and at the old fixed staging name.
  ASSERT_EQ(AsHostile(uid_,
                      [&] {
                        for (const char* leaf : {"QPD00002.KVA", "QPD00003.KVA"}) {
                          if (::symlink(track_target.c_str(), card_.File(leaf).c_str()) != 0)
                            return 1;
                        }
                        return ::symlink(album_target.c_str(),
                                         card_.File("ALBUM1.KAL.compact").c_str());
                      }),
            0);
  {
    ComPtr<IKorvelAudioFile> file;
    ASSERT_EQ(list->CreateAudioFile(IidPtr(file), file.out()), S_OK);
    ASSERT_EQ(WriteStressTrack(file.get(), 2), S_OK);
    ASSERT_EQ(file->Close(), S_OK);
  }
  USHORT number = 0;
  ASSERT_EQ(list->GetTrackFileNumber(2, &number), S_OK);
  EXPECT_EQ(number, 4);
  ASSERT_EQ(list->Divide(1, 1), S_OK);
  EXPECT_TRUE(platform::FileExists(card_.File("QPD00005.KVA").c_str()));
  ASSERT_EQ(album->CompactFile(album_name.get()), S_OK);
  struct stat st;
  ASSERT_EQ(::lstat(card_.File("ALBUM1.KAL").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(::access(track_target.c_str(), F_OK), 0);
  EXPECT_EQ(ReadFileBytes(album_target), FromHex("0A 0B"));
  ASSERT_EQ(list->Close(), S_OK);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
