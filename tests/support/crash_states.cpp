/*
 * Replays a log of file changes over an in-memory model of the card and turns each prefix of it
 * into directory contents to test. CrashStatesOf keeps flushed bytes and pending changes per file,
 * and Materialise mixes the two by sector. ExploreCrashes gets the log by running the operation
 * under the recorder, restores each state to disk for the check, then reruns the operation in
 * forked children. The recorder is one object for the process, so it is cleared before each run.
 */
#include "support/crash_states.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/forwarding_env.h"

namespace korvel {
namespace testing {
namespace {

using Change = platform::CrashRecorderEnv::Change;
using Bytes = std::vector<uint8_t>;
constexpr uint64_t kSector = 512;

// A file as a power loss sees it: the bytes on the medium at its last flush, and the changes
// since then.
struct FileModel {
  Bytes durable;
  std::vector<const Change*> pending;
};

// Cuts a write at sector boundaries and asks keep_sector about each piece: 600 bytes at offset 500
// become 500 to 512, 512 to 1024 and 1024 to 1100, in sectors 0, 1 and 2.
void Apply(const Change& change, Bytes* bytes, const std::function<bool(uint64_t)>& keep_sector) {
  if (change.kind == Change::kTruncate) {
    bytes->resize(change.offset);
    return;
  }
  const uint64_t end = change.offset + change.bytes.size();
  for (uint64_t at = change.offset; at < end;) {
    const uint64_t sector = at / kSector;
    const uint64_t stop = std::min(end, (sector + 1) * kSector);
    if (keep_sector(sector)) {
      // When an earlier sector was dropped, a kept piece may start past the end; the gap then
      // reads as zeros.
      if (bytes->size() < stop) bytes->resize(stop);
      std::copy(change.bytes.begin() + (at - change.offset),
                change.bytes.begin() + (stop - change.offset), bytes->begin() + at);
    }
    at = stop;
  }
}

CardFiles Materialise(const std::map<std::string, FileModel>& files,
                      const std::function<bool(uint64_t)>& keep_sector) {
  CardFiles state;
  for (const auto& [path, model] : files) {
    Bytes bytes = model.durable;
    for (const Change* change : model.pending) Apply(*change, &bytes, keep_sector);
    state[path] = std::move(bytes);
  }
  return state;
}

// One recorder for the process, never destroyed: files it opened may reach it after a test.
platform::CrashRecorderEnv& Recorder() {
  static auto* recorder = new platform::CrashRecorderEnv(&platform::CurrentEnv());
  return *recorder;
}

}  // namespace

// Keys carry `directory` as it was passed. CrashStatesOf matches them as strings against the
// logged paths, so both must be spelled alike.
CardFiles SnapshotDirectory(const std::string& directory) {
  CardFiles files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().string()] =
        Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

void RestoreDirectory(const std::string& directory, const CardFiles& files) {
  std::filesystem::remove_all(directory);
  std::filesystem::create_directory(directory);
  for (const auto& [path, bytes] : files) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
}

std::vector<CardFiles> CrashStatesOf(const CardFiles& before, const std::vector<Change>& changes,
                                     int torn_samples, uint32_t seed) {
  // The same seed, files and changes give the same states in the same order, so a state's index in
  // a loss message names it again on a rerun.
  std::mt19937 random(seed);
  std::map<std::string, FileModel> files;
  for (const auto& [path, bytes] : before) files[path].durable = bytes;
  const auto all = [](uint64_t) { return true; };
  const auto none = [](uint64_t) { return false; };
  std::vector<CardFiles> states;
  // States are taken before the end test, so n changes give n + 1 prefixes. Create, write, flush
  // on an empty card with 6 torn samples gives 1 + 1 + 8 + 1 = 11 states.
  for (size_t done = 0;; ++done) {
    states.push_back(Materialise(files, all));  // a killed process: the kernel has it all
    bool unflushed = false;
    for (const auto& entry : files) unflushed = unflushed || !entry.second.pending.empty();
    if (unflushed) {
      states.push_back(Materialise(files, none));
      for (int s = 0; s < torn_samples; ++s) {
        std::map<uint64_t, bool> kept;  // per sector, the same for every write to it
        states.push_back(Materialise(files, [&](uint64_t sector) {
          auto found = kept.find(sector);
          if (found == kept.end()) found = kept.emplace(sector, (random() & 1) != 0).first;
          return found->second;
        }));
      }
    }
    if (done == changes.size()) break;
    const Change& change = changes[done];
    // Creates, renames and deletes act on the map at once, so power-loss states show them too;
    // only writes and truncates wait for a flush.
    switch (change.kind) {
      case Change::kCreate:
        files[change.path] = FileModel();
        break;
      case Change::kWrite:
      case Change::kTruncate:
        files[change.path].pending.push_back(&change);
        break;
      case Change::kFlush: {
        FileModel& model = files[change.path];
        for (const Change* pending : model.pending) Apply(*pending, &model.durable, all);
        model.pending.clear();
        break;
      }
      case Change::kRename: {
        // Pending changes travel with the file, so a file renamed before its flush can still lose
        // its contents under the new name.
        FileModel moved = files[change.path];
        files.erase(change.path);
        files[change.to] = std::move(moved);
        break;
      }
      case Change::kDelete:
        files.erase(change.path);
        break;
    }
  }
  return states;
}

// `operation` runs once here and once per recorded change in a child. It must make the same
// changes each time from `before`, or the nth kill lands elsewhere than the log says.
CrashFigures ExploreCrashes(const std::string& directory, const CardFiles& before,
                            const std::function<void()>& operation,
                            const std::function<std::string()>& check, int torn_samples) {
  CrashFigures figures;
  RestoreDirectory(directory, before);
  std::vector<Change> changes;
  {
    platform::CrashRecorderEnv& recorder = Recorder();
    recorder.Clear();
    platform::ScopedEnv scoped(&recorder);
    operation();
    changes = recorder.changes();
  }
  figures.changes = changes.size();
  const auto judge = [&](const std::string& what) {
    ++figures.states;
    const std::string lost = check();
    if (!lost.empty()) figures.losses.push_back(what + ": " + lost);
  };
  const std::vector<CardFiles> states = CrashStatesOf(before, changes, torn_samples, 24);
  for (size_t i = 0; i < states.size(); ++i) {
    RestoreDirectory(directory, states[i]);
    judge("power-loss state " + std::to_string(i));
  }
  // Real processes, each killed just before one change.
  for (uint64_t nth = 1; nth <= changes.size(); ++nth) {
    RestoreDirectory(directory, before);
    // Output still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      platform::CrashRecorderEnv& recorder = Recorder();
      recorder.Clear();
      recorder.KillBefore(nth);
      platform::InstallEnv(&recorder);
      operation();
      std::_Exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that outlives its nth change exits 0 and is not counted, but what it left is judged
    // all the same.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++figures.kills;
    judge("killed before change " + std::to_string(nth));
  }
  return figures;
}

}  // namespace testing
}  // namespace korvel
