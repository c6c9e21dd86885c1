// What every benchmark of the library shares: the directory it works in, raw positioned I/O
// through the platform layer, platform call counts, the heap counters and the tables that the
// driver prints at the end (time ratios, calls per operation, memory).
#ifndef KORVEL_BENCH_BENCH_SUPPORT_H_
#define KORVEL_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "korvel/platform.h"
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
// The file system type of the run directory ("tmpfs", "ext2/ext3", ...).
std::string FileSystemName();

ScopedBstr Bstr(const std::string& text);

// Raw positioned access: one move and one read or write, as the format's own code does.
bool RawReadAt(platform::FileHandle file, DWORD offset, void* data, DWORD size);
bool RawWriteAt(platform::FileHandle file, DWORD offset, const void* data, DWORD size);
std::vector<uint8_t> FileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Platform calls of each kind made since the last Reset.
struct Calls {
  uint64_t open = 0, move = 0, read = 0, write = 0, flush = 0, del = 0, close = 0, alloc = 0;
  static void Reset() { faults::ResetCounts(); }
  static Calls Now();
  uint64_t Io() const { return move + read + write + flush + del; }
  std::string Text() const;
};

// Heap bytes held now and the most held since ResetHeapPeak (bench_heap.cpp).
size_t HeapInUse();
size_t HeapPeak();
void ResetHeapPeak();

// Lines of the report. A ratio names the two benchmarks whose times per iteration it divides.
void AddRatio(const std::string& label, const std::string& ours, const std::string& raw);
void AddCalls(const std::string& label, const Calls& ours, const Calls& minimum);
void AddNote(const std::string& line);
// Work done once before the timed runs (the deterministic call counts, memory peaks); each
// file registers its own with a static FactsRegistration.
struct FactsRegistration {
  explicit FactsRegistration(void (*fn)());
};
// Registers a benchmark under a fixed name (so that ratios can find it).
benchmark::internal::Benchmark* Register(const std::string& name, void (*fn)(benchmark::State&));

// Runs the registered benchmarks and prints the tables; the driver's main.
int RunAll(int argc, char** argv);

// Checks a result inside a benchmark; a failure stops it with the operation named.
#define BENCH_OK(state, expr)                 \
  do {                                        \
    const HRESULT bench_hr = (expr);          \
    if (bench_hr != S_OK) {                   \
      (state).SkipWithError(#expr " failed"); \
      return;                                 \
    }                                         \
  } while (0)

}  // namespace bench

#endif  // KORVEL_BENCH_BENCH_SUPPORT_H_
