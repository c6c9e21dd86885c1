// Fixtures shared by the tests: temporary directories, file bytes in hex, fault injection.
#ifndef KORVEL_TESTS_SUPPORT_TEST_SUPPORT_H_
#define KORVEL_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvel/com.h"
#include "platform/fault_injection.h"
#include "platform/mem_env.h"

namespace korvel {
namespace testing {

using Bytes = std::vector<uint8_t>;

// Where a test keeps its files: real files on the disk, or the memory environment (fast, for
// tests that need no other process and no file system feature beyond the platform calls).
enum class Storage { kDisk, kMemory };

// A fresh directory, removed with its contents: under the system's temporary directory, or
// in memory, with the memory environment in place for the directory's lifetime. A directory
// made while the memory environment is in place is made in memory too, so that helpers with
// directories of their own follow the test.
class TempDir {
 public:
  explicit TempDir(Storage storage = Storage::kDisk);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Removes everything inside the directory.
  void Empty() const;

 private:
  std::unique_ptr<platform::ScopedMemEnv> memory_;
  bool in_memory_ = false;
  std::string path_;
};

// "69 00 52" → {0x69, 0x00, 0x52}; spaces are ignored.
Bytes FromHex(const std::string& hex);
// {0x69, 0x00} → "69 00".
std::string ToHex(const uint8_t* data, size_t size);
std::string ToHex(const Bytes& bytes);

// The whole file as another program sees it (share modes aside), in the environment in use.
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
// `size` bytes of the file from `offset`, as hex, for EXPECT_EQ against a literal.
std::string HexAt(const std::string& path, size_t offset, size_t size);

// A UTF-16 literal as a BSTR the test owns.
std::u16string U16(const std::string& ascii);

// Arms a fault for the scope and disarms it at the end.
class ScopedFault {
 public:
  explicit ScopedFault(const platform::faults::Fault& fault) { platform::faults::Arm(fault); }
  ~ScopedFault() { platform::faults::Disarm(); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
  uint64_t fired() const { return platform::faults::Fired(); }
};

// Fault builders: the Nth call of a kind fails (once, or from then on), or comes back short.
platform::faults::Fault FailNth(platform::faults::Op op, uint64_t nth, bool from_then_on = false,
                                uint32_t error = 0);
platform::faults::Fault ShortenNth(platform::faults::Op op, uint64_t nth);

// Runs `child` in a forked process and returns its exit status (or -1 when it did not exit).
int RunInChild(const std::function<int()>& child);

// Starts `body` in a child process; its return value is the exit code. The child never
// returns into the test.
pid_t Spawn(const std::function<int()>& body);
// Waits for `pid` until `deadline`; a child still running then is killed. Returns the wait
// status, or -1 when the child had to be killed.
int WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline);
bool ExitedCleanly(int status);
// Starts a child that runs `become` (say, to switch user; false ends it), then takes the named
// mutex `name` and holds it until killed. Returns once it holds it; -1 when it could not.
pid_t SpawnMutexHolder(const std::string& name, const std::function<bool()>& become = {});
// Kills `pid` at once and reaps it.
void KillNow(pid_t pid);
// Waits for every child, at most `limit` in all; a child that hangs is killed, and every
// child that did not exit with 0 fails the test.
void ExpectChildrenExitCleanly(const std::vector<pid_t>& children, std::chrono::seconds limit);

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_SUPPORT_TEST_SUPPORT_H_
