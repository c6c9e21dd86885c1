// Several processes putting tracks on one card at once, some through list files of their own
// and some through the audio file's CreateNew: no number is chosen twice and no track is
// truncated by another creator.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pblist/pblist_fixture.h"

namespace korvel {
namespace testing {
namespace {

constexpr int kTracksEach = 25;
constexpr uint32_t kUnitsEach = 3;

// The track id of track `i` of process `p`: what its header's maker code and its units carry.
uint32_t TrackId(int p, int i) { return static_cast<uint32_t>(100 * (p + 1) + i); }

// A child that waits at the barrier, then creates its tracks through a list of its own.
int CreateThroughList(const std::string& list_path, int p, int barrier) {
  char go = 0;
  if (::read(barrier, &go, 1) < 0) return 9;
  auto list = NewList();
  ScopedBstr name(U16(list_path).c_str());
  if (!list || list->Create(name.get(), kReadWrite, 0) != S_OK) return 10;
  for (int i = 0; i < kTracksEach; ++i) {
    ComPtr<IKorvelAudioFile> file;
    if (list->CreateAudioFile(IidPtr(file), file.out()) != S_OK) return 11;
    if (WriteTrack(file.get(), TrackId(p, i), kUnitsEach) != S_OK) return 12;
    if (file->Close() != S_OK) return 13;
  }
  return list->Close() == S_OK ? 0 : 14;
}

// A child that waits at the barrier, then creates its tracks with CreateNew.
int CreateThroughCreateNew(const std::string& directory, int p, int barrier) {
  char go = 0;
  if (::read(barrier, &go, 1) < 0) return 9;
  auto file = NewAudio();
  ScopedBstr dir_name(U16(directory).c_str());
  if (!file || file->SetDirectory(dir_name.get(), 0) != S_OK) return 20;
  for (int i = 0; i < kTracksEach; ++i) {
    ScopedBstr created;
    if (file->CreateNew(&created, kReadWrite, 0) != S_OK) return 21;
    if (WriteTrack(file.get(), TrackId(p, i), kUnitsEach) != S_OK) return 22;
    if (file->Close() != S_OK) return 23;
  }
  return 0;
}

TEST(PbListProcessesTest, ListsAndCreateNewOnOneCardNeverShareOrTruncateATrack) {
  TempDir dir;
  const std::string directory = dir.path();
  const std::string lists[] = {dir.File("LIST_A.DAT"), dir.File("LIST_B.DAT")};
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);

  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe_ends[1]);
      // Objects are made after the fork, as in a separate program.
      const int code = p < 2 ? CreateThroughList(lists[p], p, pipe_ends[0])
                             : CreateThroughCreateNew(directory, p, pipe_ends[0]);
      std::_Exit(code);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);  // every child's read returns: all start together

  ExpectChildrenExitCleanly(children, std::chrono::seconds(120));

  // Every audio file holds exactly the units of the one track its creator wrote.
  std::vector<std::string> names;
  ASSERT_TRUE(platform::FindFiles(directory.c_str(), kAudioFilePattern, &names));
  EXPECT_EQ(names.size(), 100u);
  std::map<uint32_t, uint32_t> id_of_number;
  for (const std::string& leaf : names) {
    SCOPED_TRACE(leaf);
    uint32_t number = 0;
    ASSERT_TRUE(ParseAudioFileNumber(leaf, &number));
    auto file = NewAudio();
    ScopedBstr name(U16(directory + "/" + leaf).c_str());
    ASSERT_EQ(file->Open(name.get(), GENERIC_READ, 0), S_OK);
    ScopedRecord<_KVA_FILEHEADER> header;
    ASSERT_EQ(file->GetHeader(&header), S_OK);
    const uint32_t id = header->m_MakerCode;
    EXPECT_EQ(header->m_SUCount, kUnitsEach);
    EXPECT_TRUE(HoldsUnitsOf(file.get(), id, kUnitsEach));
    id_of_number[number] = id;
  }
  std::set<uint32_t> ids;
  for (const auto& entry : id_of_number) ids.insert(entry.second);
  EXPECT_EQ(ids.size(), 100u);
  for (int p = 0; p < 4; ++p) {
    for (int i = 0; i < kTracksEach; ++i) EXPECT_EQ(ids.count(TrackId(p, i)), 1u) << p << " " << i;
  }

  // Each list holds its own tracks, in the order it made them.
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(lists[p]);
    const std::vector<uint16_t> table = TableOf(lists[p]);
    ASSERT_EQ(table.size(), static_cast<size_t>(kTracksEach));
    for (int i = 0; i < kTracksEach; ++i) {
      EXPECT_EQ(id_of_number[table[static_cast<size_t>(i)]], TrackId(p, i)) << "entry " << i + 1;
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
