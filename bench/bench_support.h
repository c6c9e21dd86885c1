// What every benchmark of the library shares: the directory it works in, raw POSIX I/O that
// counts its own calls, the platform call counts of the library, the system call counter, the
// heap counters, and the driver that runs each case's library and raw sides interleaved and
// prints one table row per case.
#ifndef KORVEL_BENCH_BENCH_SUPPORT_H_
#define KORVEL_BENCH_BENCH_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "korvel/platform.h"
#include "platform/env.h"
#include "platform/fault_injection.h"

namespace bench {

namespace platform = korvel::platform;
namespace faults = korvel::platform::faults;
using korvel::ComPtr;
using korvel::ScopedBstr;

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// The directory of this run (made under the root given by --dir= or KORVEL_BENCH_DIR, else
// the system's temporary directory), removed at exit. Path() names a file in it.
void SetRoot(const std::string& root);
const std::string& RunDir();
std::string Path(const std::string& name);
// A fresh empty subdirectory of the run directory, ending with '/'.
std::string FreshDir(const std::string& name);
// The file system type of the run directory ("tmpfs", "ext4", ...).
std::string FileSystemName();

ScopedBstr Bstr(const std::string& text);

// The raw side: POSIX calls straight to the kernel, each counted. A failure aborts the run,
// so a raw side never times less work than it claims.
namespace raw {
struct Counts {
  uint64_t read = 0, write = 0, sync = 0, other = 0;  // other: open, close, rename, unlink
  uint64_t Io() const { return read + write + sync; }
};
Counts& Tally();
int Open(const std::string& path, int flags);
void Close(int fd);
void ReadAt(int fd, void* data, size_t size, uint64_t offset);
void WriteAt(int fd, const void* data, size_t size, uint64_t offset);
// The flush of the platform layer's FlushFileBuffers: the data on the medium (fdatasync).
void Sync(int fd);
void Rename(const std::string& from, const std::string& to);
void Unlink(const std::string& path);
// The highest track number among the directory's "QPD?????.KVA" names (0 for none), from one
// readdir pass: the pass numbering makes.
uint32_t HighestTrackNumber(const std::string& dir);
// A whole file written in `chunk`-byte writes from `first` on (the bytes before `first` in
// one write of their own), then synced.
void WriteFileChunked(const std::string& path, const std::vector<uint8_t>& bytes, size_t chunk,
                      size_t first = 0);
}  // namespace raw

// Whole files through the C library, outside every measurement.
std::vector<uint8_t> FileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Platform calls of the library since Reset (the test build's counting environment).
struct Calls {
  uint64_t read = 0, write = 0, flush = 0, other = 0;  // other: open, close, delete/rename, find
  static void Reset() { faults::ResetCounts(); }
  static Calls Now();
  uint64_t Io() const { return read + write + flush; }
};

// For a case that keeps a file open across its runs: true, and `*opened_under` set to the
// environment in place, when that is not the one that opened it. The counting run goes through
// the test build's counting environment, the traced and timed runs through the POSIX one.
bool EnvironmentChanged(const platform::Env** opened_under);

// Heap bytes held now and the most held since ResetHeapPeak (bench_heap.cpp).
size_t HeapInUse();
size_t HeapPeak();
void ResetHeapPeak();

// One row of the table: an operation of the library and its raw equivalent. The prepare
// steps run untimed before every timed run of their side; `repeat` runs are timed together.
struct Case {
  std::string label;
  double target = 0;  // the ratio the row must stay under; 0 for reference rows
  int rounds = 9;
  int repeat = 1;
  std::function<void()> prepare_library, library, prepare_raw, raw;
  std::string note;  // why the format forces a cost, where it does
};
// Cases of one file, added once the run directory is known, in the order the files register.
struct Registration {
  explicit Registration(const char* group, void (*add)());
};
void AddCase(Case row);
void AddNote(const std::string& line);

// Runs every registered case and prints the table; the driver's main.
int RunAll(int argc, char** argv);

// Stops the run when a library call fails inside a case.
void Check(HRESULT hr, const char* what);

}  // namespace bench

#endif  // KORVEL_BENCH_BENCH_SUPPORT_H_
