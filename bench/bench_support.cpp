/*
 * Runs registered benchmark groups, timing each case's library side against a raw POSIX side and
 * printing one row per case. Groups register during static initialisation; RunAll later calls each
 * selected group's function, which queues cases through AddCase, and hands them to RunCase. There
 * a row passes through three stages in a fixed order: platform calls counted under the counting
 * environment, system calls counted by a forked tracer, then timed rounds, the last two with the
 * POSIX environment installed. The report, the options and the raw call tally are function-local
 * statics shared by all of this. The raw helpers end the process on failure, so a printed row
 * never rests on a failed raw call.
 */
#include "bench_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace bench {

namespace {

// Holds the state of one run. Its destructor deletes the run directory, so files the cases leave
// there go at normal return and also when Fail or Check calls std::exit, which destroys statics.
struct Report {
  std::string root = std::filesystem::temp_directory_path().string();
  std::string dir;
  std::vector<std::pair<const char*, void (*)()>> groups;
  std::vector<Case> cases;
  std::vector<std::string> notes;
  ~Report() {
    if (dir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// Being a function-local static, the report is built on first use. Registration objects in other
// source files reach it during static initialisation, when a namespace-scope object here might not
// be constructed yet.
Report& TheReport() {
  static Report report;
  return report;
}

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "bench: %s %s: %s\n", what, detail.c_str(), std::strerror(errno));
  std::exit(1);
}

// ---- System calls, counted by tracing a child that runs one side once. ----

// The markers around the measured part: a call nothing else makes with these arguments.
constexpr long kMarkWhich = 0x4B56;
constexpr long kMarkBegin = 1, kMarkEnd = 2;
// The kernel rejects this unknown selector with EINVAL, so the call changes nothing but errno, yet
// the tracer still sees its entry stop with both arguments.
void Mark(long what) { ::syscall(SYS_getpriority, kMarkWhich, what); }

// Variants of one operation share a name, so the counts do not depend on which of them the C
// library picks: open and openat both add to "open". Names must contain no space or newline,
// because CountSyscalls sends them through a pipe as "name count" lines.
const char* SyscallName(uint64_t nr) {
  switch (nr) {
    case SYS_read:
      return "read";
    case SYS_write:
      return "write";
    case SYS_pread64:
      return "pread";
    case SYS_pwrite64:
      return "pwrite";
    case SYS_lseek:
      return "lseek";
    case SYS_open:
    case SYS_openat:
      return "open";
    case SYS_close:
      return "close";
    case SYS_fstat:
    case SYS_newfstatat:
    case SYS_stat:
    case SYS_lstat:
    case SYS_statx:
      return "stat";
    case SYS_access:
    case SYS_faccessat:
    case SYS_faccessat2:
      return "access";
    case SYS_fcntl:
      return "fcntl";
    case SYS_flock:
      return "flock";
    case SYS_fsync:
      return "fsync";
    case SYS_fdatasync:
      return "fdatasync";
    case SYS_ftruncate:
      return "ftruncate";
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
      return "rename";
    case SYS_unlink:
    case SYS_unlinkat:
      return "unlink";
    case SYS_getdents64:
      return "getdents";
    case SYS_mmap:
      return "mmap";
    case SYS_munmap:
      return "munmap";
    case SYS_brk:
      return "brk";
    case SYS_futex:
      return "futex";
    default:
      return "other";
  }
}

using SyscallCounts = std::map<std::string, uint64_t>;

// Counts the system calls this process enters while it runs `run` (after `prepare`): a
// forked tracer attaches to this process, counts between the markers and detaches, so the
// operation runs here, on this process's own files and objects.
SyscallCounts CountSyscalls(const std::function<void()>& prepare,
                            const std::function<void()>& run) {
  // Preparation runs before the tracer exists, so its calls are neither counted nor slowed.
  if (prepare) prepare();
  int ready[2], result[2];
  if (::pipe(ready) != 0 || ::pipe(result) != 0) Fail("pipe", "");
  // Pending output is written out before the fork, so the child does not inherit a copy of it.
  std::fflush(nullptr);
  const pid_t traced = ::getpid();
  const pid_t tracer = ::fork();
  if (tracer < 0) Fail("fork", "");
  if (tracer == 0) {
    SyscallCounts counts;
    bool inside = false;
    int status = 0;
    char byte = 1;
    // PTRACE_SEIZE attaches without stopping the process; PTRACE_INTERRUPT then stops it, and
    // waitpid collects that stop, which must happen before PTRACE_SYSCALL can resume it. Only this
    // one thread is attached, so calls made by other threads are not counted.
    if (::ptrace(PTRACE_SEIZE, traced, nullptr, PTRACE_O_TRACESYSGOOD) != 0 ||
        ::ptrace(PTRACE_INTERRUPT, traced, nullptr, nullptr) != 0 ||
        ::waitpid(traced, &status, __WALL) != traced) {
      byte = 0;
      (void)!::write(ready[1], &byte, 1);
      // _Exit skips static destructors. A plain exit in the child would destroy its copy of the
      // report and delete the run directory the parent is still using.
      std::_Exit(1);
    }
    int deliver = 0;
    // The go-ahead byte is sent only after the first successful PTRACE_SYSCALL. From then on every
    // system call of the parent stops, so the begin marker cannot slip past unseen.
    bool told = false;
    for (;;) {
      if (::ptrace(PTRACE_SYSCALL, traced, nullptr, deliver) != 0) break;
      // Cleared after each resume, so a forwarded signal is delivered once and not again at the
      // next stop.
      deliver = 0;
      if (!told) {
        (void)!::write(ready[1], &byte, 1);
        told = true;
      }
      if (::waitpid(traced, &status, __WALL) != traced || !WIFSTOPPED(status)) break;
      const int signal = WSTOPSIG(status);
      // PTRACE_O_TRACESYSGOOD sets bit 0x80 in the stop signal of system-call stops, which tells
      // them from a real SIGTRAP.
      if (signal != (SIGTRAP | 0x80)) {
        // A signal for the process goes on to it; a group stop or interrupt does not.
        if (status >> 16 == 0) deliver = signal;
        continue;
      }
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, traced, sizeof info, &info) <= 0) continue;
      // Each system call stops the process twice, at entry and at exit. Counting entries alone
      // gives one per call.
      if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
      // Neither marker is counted: the begin marker turns counting on and skips the rest of the
      // loop, and the end marker leaves the loop before the increment.
      if (info.entry.nr == SYS_getpriority && static_cast<long>(info.entry.args[0]) == kMarkWhich) {
        if (static_cast<long>(info.entry.args[1]) == kMarkEnd) break;
        inside = true;
        continue;
      }
      if (inside) ++counts[SyscallName(info.entry.nr)];
    }
    ::ptrace(PTRACE_DETACH, traced, nullptr, nullptr);
    // The parent is already detached and running here, so it can drain the pipe while this text is
    // written.
    std::string text;
    for (const auto& entry : counts)
      text += entry.first + " " + std::to_string(entry.second) + "\n";
    (void)!::write(result[1], text.data(), text.size());
    std::_Exit(0);
  }
  ::close(ready[1]);
  ::close(result[1]);
  // With the parent's copies of the write ends closed, a tracer that dies before reporting gives
  // end of file rather than a read that blocks forever. The byte then stays 0 and the untraced
  // branch is taken.
  char byte = 0;
  ssize_t got = 0;
  do {
    got = ::read(ready[0], &byte, 1);
  } while (got < 0 && errno == EINTR);
  ::close(ready[0]);
  SyscallCounts counts;
  if (got == 1 && byte == 1) {
    Mark(kMarkBegin);
    run();
    Mark(kMarkEnd);
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    // End of file arrives when the tracer exits, so this loop also waits for the complete result.
    while ((n = ::read(result[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
    size_t at = 0;
    // Every line ends in a newline, so line_end is always found. For "close 1\npread 400\n" the
    // first pass stores close = 1 and moves to offset 8, where "pread" starts.
    while (at < text.size()) {
      const size_t line_end = text.find('\n', at);
      const std::string line = text.substr(at, line_end - at);
      const size_t space = line.find(' ');
      counts[line.substr(0, space)] = std::stoull(line.substr(space + 1));
      at = line_end + 1;
    }
  } else {
    // The operation still runs without a tracer, so its effects are the same for whatever follows.
    // The counts stay empty and the row shows 0 calls and "none".
    std::fprintf(stderr, "bench: cannot trace the system calls (ptrace refused)\n");
    run();
  }
  ::close(result[0]);
  // Reaping the tracer leaves no zombie behind and makes sure it is gone before the next side is
  // traced.
  int status = 0;
  ::waitpid(tracer, &status, 0);
  return counts;
}

uint64_t Total(const SyscallCounts& counts) {
  uint64_t total = 0;
  for (const auto& entry : counts) total += entry.second;
  return total;
}

// Sorting through reverse iterators puts the largest count first, with ties in reverse name order:
// close 1, open 1 and pwrite 400 give "pwrite 400 open 1 close 1".
std::string Breakdown(const SyscallCounts& counts) {
  std::vector<std::pair<uint64_t, std::string>> sorted;
  for (const auto& entry : counts) sorted.emplace_back(entry.second, entry.first);
  std::sort(sorted.rbegin(), sorted.rend());
  std::string text;
  for (const auto& entry : sorted) {
    if (!text.empty()) text += ' ';
    text += entry.second + ' ' + std::to_string(entry.first);
  }
  return text.empty() ? "none" : text;
}

// ---- Timing ----

using Clock = std::chrono::steady_clock;

// Returns the mean seconds of one run over row.repeat runs, which must be at least 1. Preparation
// is repeated before every run but stays outside the clock, so each run starts from the same files
// without paying for them.
double TimeRun(const Case& row, bool library) {
  const std::function<void()>& prepare = library ? row.prepare_library : row.prepare_raw;
  const std::function<void()>& run = library ? row.library : row.raw;
  double total = 0;
  for (int i = 0; i < row.repeat; ++i) {
    if (prepare) prepare();
    const Clock::time_point start = Clock::now();
    run();
    total += std::chrono::duration<double>(Clock::now() - start).count();
  }
  return total / row.repeat;
}

struct Spread {
  double median = 0, low = 0, high = 0;
};

// Takes its values by copy because it sorts them, and needs at least one. An even count averages
// the middle two: 1, 2, 3, 4 gives a median of 2.5.
Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  Spread spread;
  spread.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  spread.low = values.front();
  spread.high = values.back();
  return spread;
}

// Picks the unit by size: 0.00125 gives "1.25 ms" and 0.0000425 gives "42.5 us".
std::string Duration(double seconds) {
  char text[32];
  if (seconds >= 1) {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  } else if (seconds >= 1e-3) {
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
  }
  return text;
}

std::string CallText(uint64_t read, uint64_t write, uint64_t sync) {
  return std::to_string(read) + "r " + std::to_string(write) + "w " + std::to_string(sync) + "f";
}

// Profiling switches of the driver: rounds in place of each row's, and no system-call tracer
// (its ptrace stops would dominate a profile).
struct RunOptions {
  int rounds = 0;
  bool trace = true;
  std::string match;
};

RunOptions& Options() {
  static RunOptions options;
  return options;
}

// Puts the POSIX environment itself in place of the test build's counting one while it lives:
// the library's file calls then take the path of the release platform library.
class PosixEnvInPlace {
 public:
  // InstallEnv hands back the environment it replaces, which the destructor reinstates. Copying is
  // deleted because a second destructor would install it again at the wrong time.
  PosixEnvInPlace() : previous_(platform::InstallEnv(&platform::DefaultEnv())) {}
  ~PosixEnvInPlace() { platform::InstallEnv(previous_); }
  PosixEnvInPlace(const PosixEnvInPlace&) = delete;
  PosixEnvInPlace& operator=(const PosixEnvInPlace&) = delete;

 private:
  platform::Env* previous_;
};

void RunCase(const Case& row) {
  // Platform calls of one library run (through the counting environment), and the raw side's
  // calls, which are the minimum.
  if (row.prepare_library) row.prepare_library();
  // Reset comes after the preparation, so files set up for the run are not charged to it. The raw
  // tally below is cleared at the same point, since a prepare_raw may itself open a file through
  // the raw helpers.
  Calls::Reset();
  row.library();
  const Calls calls = Calls::Now();
  if (row.prepare_raw) row.prepare_raw();
  raw::Tally() = raw::Counts();
  row.raw();
  const raw::Counts minimum = raw::Tally();

  // Every traced and timed run opens its files through the POSIX environment.
  const PosixEnvInPlace posix;

  SyscallCounts library_sys, raw_sys;
  if (Options().trace) {
    library_sys = CountSyscalls(row.prepare_library, row.library);
    raw_sys = CountSyscalls(row.prepare_raw, row.raw);
  }

  // One warm-up of each side, then rounds that alternate which side goes first.
  TimeRun(row, true);
  // The warm-ups' times are discarded; they let caches and lazily built data settle before the
  // rounds that count.
  TimeRun(row, false);
  std::vector<double> ours, theirs, ratios;
  const int rounds = Options().rounds > 0 ? Options().rounds : row.rounds;
  for (int r = 0; r < rounds; ++r) {
    double mine = 0, raw_time = 0;
    if (r % 2 == 0) {
      mine = TimeRun(row, true);
      raw_time = TimeRun(row, false);
    } else {
      raw_time = TimeRun(row, false);
      mine = TimeRun(row, true);
    }
    ours.push_back(mine);
    theirs.push_back(raw_time);
    // The ratio is taken within each round, so a slow spell that hits both sides largely cancels.
    // Library times 10, 12, 20 against raw 10, 8, 20 give ratios 1.0, 1.5, 1.0 and a median of
    // 1.0, although the two medians, 12 and 10, would give 1.2.
    ratios.push_back(mine / raw_time);
  }
  const Spread a = SpreadOf(ours), b = SpreadOf(theirs), q = SpreadOf(ratios);
  // A target of zero or less marks a reference row, which is shown without a judgement. The
  // verdict is only printed and does not affect the exit code.
  const char* verdict = row.target <= 0 ? "ref" : q.median <= row.target ? "ok" : "OVER";
  char target[16] = "-";
  if (row.target > 0) std::snprintf(target, sizeof target, "%.2f", row.target);
  std::printf("%-58s %10s %10s %6.2f %5.2f-%-5.2f %6s %-4s | io %s / %s | sys %llu / %llu\n",
              row.label.c_str(), Duration(a.median).c_str(), Duration(b.median).c_str(), q.median,
              q.low, q.high, target, verdict,
              CallText(calls.read, calls.write, calls.flush).c_str(),
              CallText(minimum.read, minimum.write, minimum.sync).c_str(),
              static_cast<unsigned long long>(Total(library_sys)),
              static_cast<unsigned long long>(Total(raw_sys)));
  std::printf("    spread: library %s-%s, raw %s-%s; syscalls library: %s; raw: %s\n",
              Duration(a.low).c_str(), Duration(a.high).c_str(), Duration(b.low).c_str(),
              Duration(b.high).c_str(), Breakdown(library_sys).c_str(), Breakdown(raw_sys).c_str());
  if (!row.note.empty()) std::printf("    note: %s\n", row.note.c_str());
  std::fflush(stdout);
}

std::string LoadText() {
  std::ifstream in("/proc/loadavg");
  std::string first, second, third;
  in >> first >> second >> third;
  return first + " " + second + " " + third;
}

}  // namespace

void SetRoot(const std::string& root) { TheReport().root = root; }

// The directory is created on first use and its path is then fixed, so SetRoot has to be called
// before anything asks for a path. The process id keeps concurrent runs apart.
const std::string& RunDir() {
  Report& report = TheReport();
  if (report.dir.empty()) {
    report.dir = report.root + "/korvel-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(report.dir);
  }
  return report.dir;
}

std::string Path(const std::string& name) { return RunDir() + "/" + name; }

// Removes what an earlier call left under this name. The result ends in a slash, unlike Path's, so
// file names can be appended directly.
std::string FreshDir(const std::string& name) {
  const std::string dir = Path(name);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directories(dir);
  return dir + "/";
}

std::string FileSystemName() {
  struct statfs info {};
  if (::statfs(RunDir().c_str(), &info) != 0) return "unknown";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x01021994UL:
      return "tmpfs";
    case 0xEF53UL:
      return "ext4 (disk)";
    case 0x58465342UL:
      return "xfs (disk)";
    case 0x9123683EUL:
      return "btrfs (disk)";
    case 0x794C7630UL:
      return "overlayfs";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "type 0x%lx", static_cast<unsigned long>(info.f_type));
      return text;
    }
  }
}

ScopedBstr Bstr(const std::string& text) {
  // Each byte becomes one UTF-16 unit with no decoding, so paths are expected to be ASCII.
  const std::u16string wide(text.begin(), text.end());
  return ScopedBstr(wide.c_str());
}

namespace raw {

Counts& Tally() {
  static Counts counts;
  return counts;
}

int Open(const std::string& path, int flags) {
  ++Tally().other;
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) Fail("open", path);
  return fd;
}

void Close(int fd) {
  ++Tally().other;
  ::close(fd);
}

void ReadAt(int fd, void* data, size_t size, uint64_t offset) {
  ++Tally().read;
  // A transfer shorter than asked for counts as failure, so the offsets and sizes a case passes
  // must lie within the file.
  if (::pread(fd, data, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) {
    Fail("pread at", std::to_string(offset));
  }
}

void WriteAt(int fd, const void* data, size_t size, uint64_t offset) {
  ++Tally().write;
  if (::pwrite(fd, data, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) {
    Fail("pwrite at", std::to_string(offset));
  }
}

void Sync(int fd) {
  ++Tally().sync;
  if (::fdatasync(fd) != 0) Fail("fdatasync", "");
}

void Rename(const std::string& from, const std::string& to) {
  ++Tally().other;
  if (::rename(from.c_str(), to.c_str()) != 0) Fail("rename", from);
}

void Unlink(const std::string& path) {
  ++Tally().other;
  if (::unlink(path.c_str()) != 0) Fail("unlink", path);
}

// Returns 0 when no name matches, so the first new file gets number 1. The digits are hexadecimal:
// QPD0000A.KVA counts as 10. The whole pass is tallied as one call.
uint32_t HighestTrackNumber(const std::string& dir) {
  ++Tally().other;
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) Fail("opendir", dir);
  uint32_t highest = 0;
  while (const dirent* entry = ::readdir(listing)) {
    unsigned number = 0;
    if (std::sscanf(entry->d_name, "QPD%5X.KVA", &number) == 1 && number > highest) {
      highest = number;
    }
  }
  ::closedir(listing);
  return highest;
}

// A non-zero first writes that many bytes on their own and shifts every later chunk by them. With
// 200,000 bytes, chunk 65536 and first 16384, the writes start at 0, 16384, 81920 and 147456, the
// last one 52,544 bytes long; with first 0 they start at multiples of 65536. The chunk must not be
// zero, or the loop would not advance.
void WriteFileChunked(const std::string& path, const std::vector<uint8_t>& bytes, size_t chunk,
                      size_t first) {
  const int fd = Open(path, O_RDWR | O_CREAT | O_TRUNC);
  size_t at = 0;
  if (first > 0) {
    WriteAt(fd, bytes.data(), std::min(first, bytes.size()), 0);
    at = first;
  }
  for (; at < bytes.size(); at += chunk) {
    WriteAt(fd, bytes.data() + at, std::min(chunk, bytes.size() - at), at);
  }
  Sync(fd);
  Close(fd);
}

}  // namespace raw

// A file that cannot be opened yields an empty vector, not an error.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("writing", path);
}

Calls Calls::Now() {
  Calls calls;
  calls.read = faults::CallCount(faults::Op::kRead);
  calls.write = faults::CallCount(faults::Op::kWrite);
  calls.flush = faults::CallCount(faults::Op::kFlush);
  calls.other = faults::CallCount(faults::Op::kOpen) + faults::CallCount(faults::Op::kClose) +
                faults::CallCount(faults::Op::kDelete) + faults::CallCount(faults::Op::kFind);
  return calls;
}

// Lets a case that keeps a file open across runs know when to open it again: true on the first
// call with a null pointer, and whenever the installed environment differs from the remembered
// one, as when RunCase goes from counting to timing.
bool EnvironmentChanged(const platform::Env** opened_under) {
  const platform::Env* in_place = &platform::CurrentEnv();
  if (*opened_under == in_place) return false;
  *opened_under = in_place;
  return true;
}

// Only stores the pointers, so the name must outlive the run. The function is called from RunAll,
// after the options are read, because it may already write files into the run directory.
Registration::Registration(const char* group, void (*add)()) {
  TheReport().groups.emplace_back(group, add);
}

void AddCase(Case row) { TheReport().cases.push_back(std::move(row)); }

void AddNote(const std::string& line) { TheReport().notes.push_back(line); }

// Tests for failure codes only, so success codes other than S_OK, such as S_FALSE, pass.
void Check(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return;
  std::fprintf(stderr, "bench: %s failed with 0x%08X\n", what, static_cast<unsigned>(hr));
  std::exit(1);
}

int RunAll(int argc, char** argv) {
  // The environment variable is read first, so a --dir argument overrides it.
  if (const char* root = std::getenv("KORVEL_BENCH_DIR")) SetRoot(root);
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dir=", 6) == 0) {
      SetRoot(argv[i] + 6);
    } else if (std::strncmp(argv[i], "--only=", 7) == 0) {
      only = argv[i] + 7;
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      // Zero, or text that is not a number, leaves each row its own round count.
      Options().rounds = std::atoi(argv[i] + 9);
    } else if (std::strcmp(argv[i], "--no-trace") == 0) {
      Options().trace = false;
    } else if (std::strncmp(argv[i], "--match=", 8) == 0) {
      Options().match = argv[i] + 8;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--dir=DIRECTORY] [--only=GROUP[,GROUP]] [--match=LABEL-PART] "
                   "[--rounds=N] [--no-trace]\n",
                   argv[0]);
      return 2;
    }
  }
  Report& report = TheReport();
  std::printf("directory %s (%s), load average %s\n", RunDir().c_str(), FileSystemName().c_str(),
              LoadText().c_str());
  std::printf(
      "ratio: median of library/raw over interleaved rounds (lowest-highest); io: platform "
      "reads, writes, flushes of the library / the raw minimum; sys: system calls of one run, "
      "library / raw\n");
  std::printf("%-58s %10s %10s %6s %-11s %6s\n", "operation", "library", "raw", "ratio", "spread",
              "target");
  for (const auto& group : report.groups) {
    // Commas around both strings make this a whole-name match: "album,audio" becomes
    // ",album,audio,", which contains ",audio,", while "aud" selects nothing.
    if (!only.empty() &&
        ("," + only + ",").find("," + std::string(group.first) + ",") == std::string::npos) {
      continue;
    }
    // Drops the previous group's rows before this group adds its own. The loop below holds
    // references into the vector, so a running case must not call AddCase.
    report.cases.clear();
    group.second();
    for (const Case& row : report.cases) {
      // The label filter applies after the group has built its cases, so the group's setup is paid
      // for even when no row matches.
      if (Options().match.empty() || row.label.find(Options().match) != std::string::npos) {
        RunCase(row);
      }
    }
  }
  // Notes are held back to the end because groups add them while building their cases, before any
  // of their rows is printed.
  if (!report.notes.empty()) {
    std::printf("\n");
    for (const std::string& note : report.notes) std::printf("%s\n", note.c_str());
  }
  std::printf("load average at the end %s\n", LoadText().c_str());
  return 0;
}

}  // namespace bench

int main(int argc, char** argv) { return bench::RunAll(argc, argv); }
