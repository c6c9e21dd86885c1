/*
 * Gives tests temporary directories, whole-file access, hex conversion, fault descriptions and
 * child processes. A directory settles at construction whether it lives in memory or on disk,
 * while the file helpers ask at each call, so the same test body can run in either place. The
 * process helpers build on one another: Spawn forks, WaitUntil polls and falls back on KillNow,
 * and ExpectChildrenExitCleanly turns the wait status into a test result. WaitUntil and KillNow
 * reap the child, so a pid must not be used after either returns.
 */
#include "support/test_support.h"

#include "korvel/platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace korvel {
namespace testing {

TempDir::TempDir(Storage storage) {
  // A directory made inside an existing memory environment leaves memory_ null, so its destruction
  // does not end the environment for the others.
  if (storage == Storage::kMemory && !platform::MemEnv::InUse()) {
    memory_ = std::make_unique<platform::ScopedMemEnv>();
  }
  if (platform::MemEnv::InUse()) {
    // The counter is shared by the whole process, giving /memory/korvel-test-1, then -2, so live
    // directories cannot collide.
    static std::atomic<int> made{0};
    path_ = "/memory/korvel-test-" + std::to_string(++made);
    if (!platform::MemEnv::Process().CreateDirectories(path_)) {
      throw std::runtime_error("no directory in memory");
    }
    in_memory_ = true;
    return;
  }
  // mkdtemp overwrites the six X characters in place, so it needs a writable string, which then
  // holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvel-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  if (in_memory_) {
    platform::MemEnv::Process().RemoveTree(path_);
    return;  // the memory environment, when this directory put it in place, goes with memory_
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Empty() const {
  if (in_memory_) {
    // In memory the directory goes with its contents and has to be made again; on disk just the
    // entries are removed.
    platform::MemEnv::Process().RemoveTree(path_);
    platform::MemEnv::Process().CreateDirectories(path_);
    return;
  }
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    std::filesystem::remove_all(entry.path());
  }
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  // Holds the first digit of a pair, or -1 between pairs. For "4B", 4 waits here until B gives 4
  // << 4 | 11 = 0x4B. An unpaired last digit is dropped.
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      continue;
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

std::string ToHex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    if (i > 0) out += ' ';
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

Bytes ReadFileBytes(const std::string& path) {
  if (platform::MemEnv::InUse()) {
    Bytes bytes;
    platform::MemEnv::Process().ReadWhole(path, &bytes);
    return bytes;
  }
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  if (platform::MemEnv::InUse()) {
    platform::MemEnv::Process().WriteWhole(path, bytes.data(), bytes.size());
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string HexAt(const std::string& path, size_t offset, size_t size) {
  const Bytes bytes = ReadFileBytes(path);
  // Text that is not hex makes the caller's comparison fail readably instead of reading past the
  // buffer.
  if (offset + size > bytes.size()) return "<beyond end of file>";
  return ToHex(bytes.data() + offset, size);
}

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

platform::faults::Fault FailNth(platform::faults::Op op, uint64_t nth, bool from_then_on,
                                uint32_t error) {
  platform::faults::Fault fault;
  fault.op = op;
  fault.nth = nth;
  fault.from_then_on = from_then_on;
  fault.error = error;
  return fault;
}

platform::faults::Fault ShortenNth(platform::faults::Op op, uint64_t nth) {
  platform::faults::Fault fault;
  fault.op = op;
  fault.nth = nth;
  fault.shorten = true;
  return fault;
}

int RunInChild(const std::function<int()>& child) {
  // Pending stdio output would otherwise be copied into the child and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Stays the exit code when `child` throws.
    int code = 99;
    try {
      code = child();
    } catch (...) {
    }
    // Skips the exit handlers and static destructors inherited from the test process.
    std::_Exit(code);
  }
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t Spawn(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) std::_Exit(body());
  return pid;
}

int WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  pid_t done = 0;
  // WNOHANG gives 0 while the child runs. The call precedes the time check, so a finished child is
  // recognised even after the deadline.
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (done == pid) return status;
  KillNow(pid);
  return -1;
}

bool ExitedCleanly(int status) {
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void KillNow(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void ExpectChildrenExitCleanly(const std::vector<pid_t>& children, std::chrono::seconds limit) {
  // One deadline covers all children: with a limit of 10 seconds, a first child that takes 8
  // leaves 2 for the next.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (pid_t pid : children) {
    const int status = WaitUntil(pid, deadline);
    EXPECT_TRUE(ExitedCleanly(status)) << "child " << pid << " status " << status
                                       << (status < 0 ? " (did not finish; killed)" : "");
  }
}

}  // namespace testing
}  // namespace korvel

namespace korvel {
namespace testing {

// The child reports over a pipe whether it owns the mutex, so the caller gets the pid after
// ownership is settled, with no sleeping or guessing.
pid_t SpawnMutexHolder(const std::string& name, const std::function<bool()>& become) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = Spawn([&] {
    ::close(ready[0]);
    const bool became = !become || become();
    auto mutex = became ? platform::NamedMutex::Create(name, true) : nullptr;
    const char byte = mutex && mutex->owned() ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1 || byte != 'y') return 1;
    // Pausing here keeps `mutex` in scope, and with it the ownership, until a signal ends the
    // child.
    for (;;) ::pause();
  });
  ::close(ready[1]);
  char byte = 0;
  // With the parent's write end closed, a child that dies before reporting gives end of file, not
  // a hang.
  const bool holds = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
  ::close(ready[0]);
  if (holds) return pid;
  KillNow(pid);
  return -1;
}

}  // namespace testing
}  // namespace korvel
