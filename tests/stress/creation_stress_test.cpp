// Processes creating tracks on one card at once, through lists of their own and through
// CreateNew, while other processes that hold or are about to hold the creation mutex are killed
// at random points: the mutex passes on when its holder dies, every finished track is still
// there whole, no two creators ever get the same file, and numbers stay distinct.
#include <poll.h>

#include <map>
#include <random>
#include <set>

#include "audiofile/audio_file_names.h"
#include "common/creation_mutex.h"
#include "common/text_fields.h"
#include "stress/stress_support.h"

namespace korvel {
namespace testing {
namespace {

constexpr int kWorkers = 4;  // two through lists, two through CreateNew
constexpr int kTracksEach = 40;
constexpr int kMaxKills = 60;

uint32_t WorkerTrackId(int worker, int i) { return static_cast<uint32_t>(1000 * (worker + 1) + i); }

// Creates kTracksEach tracks through a list of its own and reports "leaf id" for each.
int ListWorker(const std::string& list_path, int worker, const ReportPipe& report) {
  auto list = NewPbList();
  ScopedBstr name(U16(list_path).c_str());
  if (!list || list->Create(name.get(), kReadWrite, 0) != S_OK) return 10;
  for (int i = 0; i < kTracksEach; ++i) {
    ComPtr<IKorvelAudioFile> file;
    if (list->CreateAudioFile(IidPtr(file), file.out()) != S_OK) return 11;
    const uint32_t id = WorkerTrackId(worker, i);
    if (WriteStressTrack(file.get(), id) != S_OK) return 12;
    ScopedBstr file_name;
    if (file->get_FileName(&file_name) != S_OK) return 13;
    if (file->Close() != S_OK) return 14;
    std::string leaf = ToMultiByte(file_name.get());
    leaf = leaf.substr(leaf.rfind('/') + 1);
    if (!report.Send(leaf + " " + std::to_string(id))) return 15;
  }
  return list->Close() == S_OK ? 0 : 16;
}

int CreateNewWorker(const std::string& directory, int worker, const ReportPipe& report) {
  auto file = NewAudioFile();
  ScopedBstr dir_name(U16(directory).c_str());
  if (!file || file->SetDirectory(dir_name.get(), 0) != S_OK) return 20;
  for (int i = 0; i < kTracksEach; ++i) {
    ScopedBstr created;
    if (file->CreateNew(&created, kReadWrite, 0) != S_OK) return 21;
    const uint32_t id = WorkerTrackId(worker, i);
    if (WriteStressTrack(file.get(), id) != S_OK) return 22;
    if (file->Close() != S_OK) return 23;
    std::string leaf = ToMultiByte(created.get());
    leaf = leaf.substr(leaf.rfind('/') + 1);
    if (!report.Send(leaf + " " + std::to_string(id))) return 24;
  }
  return 0;
}

enum class VictimKind { kHoldsMutex, kCreateNew, kThroughList };

// A process to be killed: it takes the creation mutex and tells so through `held`, or keeps
// creating tracks until it is stopped.
int Victim(VictimKind kind, const std::string& directory, int number, int held) {
  if (kind == VictimKind::kHoldsMutex) {
    auto mutex = platform::NamedMutex::Create(BuildCreationMutexName(), true);
    if (!mutex) return 30;
    if (!mutex->owned() && !mutex->Wait()) return 31;
    const char byte = 1;
    if (::write(held, &byte, 1) != 1) return 32;
    for (;;) ::pause();
  }
  const uint32_t id = 0xF000u + static_cast<uint32_t>(number);
  if (kind == VictimKind::kCreateNew) {
    auto file = NewAudioFile();
    ScopedBstr dir_name(U16(directory).c_str());
    if (!file || file->SetDirectory(dir_name.get(), 0) != S_OK) return 33;
    for (;;) {
      ScopedBstr created;
      if (file->CreateNew(&created, kReadWrite, 0) != S_OK) return 34;
      WriteStressTrack(file.get(), id);
      file->Close();
    }
  }
  auto list = NewPbList();
  ScopedBstr name(U16(directory + "/VICTIM" + std::to_string(number) + ".DAT").c_str());
  if (!list || list->Create(name.get(), kReadWrite, 0) != S_OK) return 35;
  for (;;) {
    ComPtr<IKorvelAudioFile> file;
    if (list->CreateAudioFile(IidPtr(file), file.out()) != S_OK) return 36;
    WriteStressTrack(file.get(), id);
    file->Close();
  }
}

// Waits up to two seconds for the victim's word that it holds the mutex.
bool WaitForHeld(int fd) {
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, 2000) != 1) return false;
  char byte = 0;
  return ::read(fd, &byte, 1) == 1;
}

TEST(CreationStressTest, KilledMutexHoldersNeverLoseOrShareATrack) {
  TempDir dir;
  const std::string directory = dir.path();
  ReportPipe report;
  ASSERT_TRUE(report.ok());

  std::vector<pid_t> workers;
  for (int w = 0; w < kWorkers; ++w) {
    const std::string list_path = dir.File("LIST" + std::to_string(w) + ".DAT");
    workers.push_back(Spawn([&, w] {
      return w < 2 ? ListWorker(list_path, w, report) : CreateNewWorker(directory, w, report);
    }));
    ASSERT_GT(workers.back(), 0);
  }

  // Victims while the workers run: each is killed after a random pause, a mutex holder only
  // once it holds the mutex.
  std::mt19937 random(20240611);
  int kills = 0;
  int kills_holding = 0;
  std::map<pid_t, int> worker_status;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  while (kills < kMaxKills && std::chrono::steady_clock::now() < deadline) {
    const VictimKind kind = static_cast<VictimKind>(kills % 3);
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t victim = Spawn([&] { return Victim(kind, directory, kills, held[1]); });
    ASSERT_GT(victim, 0);
    ::close(held[1]);
    if (kind == VictimKind::kHoldsMutex && WaitForHeld(held[0])) ++kills_holding;
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
    KillNow(victim);
    ::close(held[0]);
    ++kills;
    // Reap workers that finished, so that a finished pid is not mistaken for a running one.
    for (pid_t pid : workers) {
      int status = 0;
      if (worker_status.count(pid) == 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        worker_status[pid] = status;
      }
    }
    if (worker_status.size() == workers.size()) break;
  }
  for (pid_t pid : workers) {
    if (worker_status.count(pid) == 0) worker_status[pid] = WaitUntil(pid, deadline);
    EXPECT_TRUE(ExitedCleanly(worker_status[pid])) << "worker status " << worker_status[pid];
  }
  EXPECT_GT(kills_holding, 0) << "no victim was killed while holding the mutex";
  std::printf("creation stress: %d workers x %d tracks, %d victims killed (%d holding the mutex)\n",
              kWorkers, kTracksEach, kills, kills_holding);

  // Every track a worker finished is there, whole and its own; no file went to two creators.
  const std::vector<std::string> lines = report.ReadAll();
  EXPECT_EQ(lines.size(), static_cast<size_t>(kWorkers * kTracksEach));
  std::set<std::string> leaves;
  std::set<uint32_t> numbers;
  std::map<uint32_t, uint32_t> id_of_number;
  for (const std::string& line : lines) {
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const std::string leaf = line.substr(0, space);
    const uint32_t id = static_cast<uint32_t>(std::stoul(line.substr(space + 1)));
    EXPECT_TRUE(leaves.insert(leaf).second) << leaf << " was handed out twice";
    uint32_t number = 0;
    ASSERT_TRUE(ParseAudioFileNumber(leaf, &number)) << leaf;
    EXPECT_TRUE(numbers.insert(number).second) << "number " << number << " was handed out twice";
    id_of_number[number] = id;
    EXPECT_TRUE(HoldsStressTrack(directory + "/" + leaf, id));
  }
  // The lists hold their own tracks in the order they made them.
  for (int w = 0; w < 2; ++w) {
    auto list = NewPbList();
    ScopedBstr name(U16(dir.File("LIST" + std::to_string(w) + ".DAT")).c_str());
    ASSERT_EQ(list->Open(name.get(), GENERIC_READ, 0), S_OK);
    USHORT count = 0;
    ASSERT_EQ(list->GetTrackCount(&count), S_OK);
    ASSERT_EQ(count, kTracksEach);
    for (USHORT t = 1; t <= count; ++t) {
      USHORT number = 0;
      ASSERT_EQ(list->GetTrackFileNumber(t, &number), S_OK);
      EXPECT_EQ(id_of_number[number], WorkerTrackId(w, t - 1)) << "list " << w << " entry " << t;
    }
  }
  // The mutex is still to be had after all those deaths.
  const int last = WaitUntil(Spawn([&] {
                               auto file = NewAudioFile();
                               ScopedBstr dir_name(U16(directory).c_str());
                               ScopedBstr created;
                               if (file->SetDirectory(dir_name.get(), 0) != S_OK) return 1;
                               return file->CreateNew(&created, kReadWrite, 0) == S_OK ? 0 : 2;
                             }),
                             std::chrono::steady_clock::now() + std::chrono::seconds(30));
  EXPECT_TRUE(ExitedCleanly(last));
}

}  // namespace
}  // namespace testing
}  // namespace korvel
