// Files and locks a neighbour cannot turn against the library: lock files checked on their
// descriptor (a link, a second name or a foreign mode refused), a bounded wait on a held
// mutex, temporary files made exclusively under names nobody can guess.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <set>
#include <string>

#include "korvel/platform.h"
#include "korvel/platform_registry.h"
#include "platform/name_escape.h"
#include "support/test_support.h"

namespace korvel {
namespace {

using platform::NamedMutex;
using testing::TempDir;

std::string UniqueBare(const char* what) {
  return std::string("KorvelHardened-") + what + "-" + std::to_string(::getpid());
}

// Where the lock file of the shared name "Global\<bare>" lives.
std::string SharedLockPath(const std::string& bare) {
  return "/dev/shm/korvel-mutex." + platform::EscapeName(bare);
}

TEST(HardenedLocks, APlantedLockFileIsRefusedNotUsed) {
  TempDir outside;
  // On the lock directory's file system, so that it can get a second name there.
  const std::string victim = "/dev/shm/" + UniqueBare("victim");
  testing::WriteFileBytes(victim, testing::FromHex("01 02"));
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<int(const std::string&)> plant;
  };
  const Case cases[] = {
      {"a link to a file elsewhere",
       [&](const std::string& at) { return ::symlink(victim.c_str(), at.c_str()); }},
      {"a link to a name to be made",
       [&](const std::string& at) { return ::symlink(outside.File("made").c_str(), at.c_str()); }},
      {"a second name of a file elsewhere",
       [&](const std::string& at) { return ::link(victim.c_str(), at.c_str()); }},
      {"a directory", [](const std::string& at) { return ::mkdir(at.c_str(), 0777); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bare = UniqueBare("planted");
    const std::string at = SharedLockPath(bare);
    ASSERT_EQ(c.plant(at), 0);
    auto mutex = NamedMutex::Create("Global\\" + bare, true);
    EXPECT_FALSE(mutex);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorAccessDenied);
    ::unlink(at.c_str());
    ::rmdir(at.c_str());
  }
  struct stat st;
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);  // never given the lock file's mode
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(testing::ReadFileBytes(victim), testing::FromHex("01 02"));
  EXPECT_NE(::access(outside.File("made").c_str(), F_OK), 0);
  ::unlink(victim.c_str());
}

// Descriptors of this process open on `path`.
int DescriptorsOn(const std::string& path) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() == path) ++count;
  }
  return count;
}

// A lock file stays open between acquisitions, but each one checks that the name still leads
// to it: a link planted in its place is refused, a new file at the name is the one locked; a
// child of fork does not keep the parent's copy.
TEST(HardenedLocks, AKeptLockFileIsCheckedAgainOnEveryAcquisition) {
  const std::string bare = UniqueBare("kept");
  const std::string name = "Global\\" + bare;
  const std::string at = SharedLockPath(bare);
  for (int round = 0; round < 2; ++round) {
    auto mutex = NamedMutex::Create(name, true);
    ASSERT_TRUE(mutex);
    EXPECT_TRUE(mutex->owned());
  }
  EXPECT_EQ(DescriptorsOn(at), 1);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(DescriptorsOn(at) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  TempDir outside;
  ASSERT_EQ(::unlink(at.c_str()), 0);
  ASSERT_EQ(::symlink(outside.File("made").c_str(), at.c_str()), 0);
  EXPECT_FALSE(NamedMutex::Create(name, true));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorAccessDenied);
  EXPECT_NE(::access(outside.File("made").c_str(), F_OK), 0);
  ASSERT_EQ(::unlink(at.c_str()), 0);

  // A holder elsewhere locks the file now at the name; this process must see it held.
  const pid_t holder = testing::SpawnMutexHolder(name);
  ASSERT_GT(holder, 0);
  auto mutex = NamedMutex::Create(name, true);
  ASSERT_TRUE(mutex);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorAlreadyExists);
  EXPECT_FALSE(mutex->WaitFor(100));
  testing::KillNow(holder);
  EXPECT_TRUE(mutex->WaitFor(60000));
  EXPECT_TRUE(mutex->Release());
  EXPECT_EQ(DescriptorsOn(at), 1);
  ::unlink(at.c_str());
}

TEST(HardenedLocks, AHeldMutexIsAFailureAfterTheBoundNotAHang) {
  const std::string name = "Global\\" + UniqueBare("held");
  const pid_t holder = testing::SpawnMutexHolder(name);
  ASSERT_GT(holder, 0);
  auto mutex = NamedMutex::Create(name, true);
  ASSERT_TRUE(mutex);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorAlreadyExists);
  EXPECT_FALSE(mutex->WaitFor(200));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorWaitTimeout);
  EXPECT_FALSE(mutex->owned());
  testing::KillNow(holder);
  EXPECT_TRUE(mutex->WaitFor(60000));  // the holder is gone: the mutex passes on
  EXPECT_TRUE(mutex->Release());
}

TEST(HardenedFiles, TheRegistryTemporaryIsUnguessableAndNoLinkIsFollowed) {
  TempDir dir;
  TempDir outside;
  const std::string path = dir.File("registry");
  const std::string target = outside.File("target");
  // The names an older store wrote through.
  ASSERT_EQ(::symlink(target.c_str(), (path + ".tmp." + std::to_string(::getpid())).c_str()), 0);
  platform::RegistryStore store;
  ASSERT_EQ(store.Load(path), S_OK);
  ASSERT_EQ(store.SetValue("CLSID\\x", "", "one"), S_OK);
  ASSERT_EQ(store.Commit(), S_OK);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(store.SetValue("CLSID\\x", "", "two"), S_OK);
  ASSERT_EQ(store.Commit(), S_OK);
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the replaced store keeps its mode
  platform::RegistryStore again;
  ASSERT_EQ(again.Load(path), S_OK);
  std::string value;
  EXPECT_TRUE(again.GetValue("CLSID\\x", "", &value));
  EXPECT_EQ(value, "two");
}

TEST(HardenedFiles, FilesMadeBesideATargetHaveDistinctNamesInItsDirectory) {
  TempDir dir;
  const std::string target = dir.File("ALBUM1.KAL");
  std::set<std::string> names;
  for (int i = 0; i < 8; ++i) {
    std::string made;
    const platform::FileHandle file =
        platform::CreateFileBeside(target.c_str(), GENERIC_WRITE, 0, &made);
    ASSERT_NE(file, platform::kNoFile);
    EXPECT_EQ(made.compare(0, target.size() + 1, target + "."), 0);
    EXPECT_EQ(made.size(), target.size() + 18);  // a dot, 16 random hex digits, a tilde
    names.insert(made);
    platform::CloseFile(file);
  }
  EXPECT_EQ(names.size(), 8u);
}

TEST(HardenedFiles, CreatingDispositionsNeverFollowALink) {
  TempDir dir;
  TempDir outside;
  const std::string target = outside.File("target");
  testing::WriteFileBytes(target, testing::FromHex("AA"));
  const std::string link = dir.File("QPD00001.KVA");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  for (platform::Disposition disposition :
       {platform::Disposition::kCreateNew, platform::Disposition::kCreateAlways,
        platform::Disposition::kOpenAlways, platform::Disposition::kTruncateExisting}) {
    SCOPED_TRACE(static_cast<int>(disposition));
    EXPECT_EQ(platform::OpenFile(link.c_str(), GENERIC_WRITE, 0, disposition), platform::kNoFile);
  }
  EXPECT_EQ(testing::ReadFileBytes(target), testing::FromHex("AA"));
}

}  // namespace
}  // namespace korvel
