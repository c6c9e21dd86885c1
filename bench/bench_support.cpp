#include "bench_support.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace bench {

namespace {

struct RatioLine {
  std::string label, ours, raw;
};
struct CallsLine {
  std::string label;
  Calls ours, minimum;
};

struct Report {
  std::string root = std::filesystem::temp_directory_path().string();
  std::string dir;
  std::vector<RatioLine> ratios;
  std::vector<CallsLine> calls;
  std::vector<std::string> notes;
  std::vector<void (*)()> facts;
  ~Report() {
    if (dir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Report& TheReport() {
  static Report report;
  return report;
}

// Keeps each run's time per iteration so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0 && !run.error_occurred) {
        seconds_[run.run_name.function_name] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Seconds(const std::string& name) const {
    const auto found = seconds_.find(name);
    return found == seconds_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

std::string Duration(double seconds) {
  char text[32];
  if (seconds >= 1) {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  } else if (seconds >= 1e-3) {
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  }
  return text;
}

}  // namespace

void SetRoot(const std::string& root) { TheReport().root = root; }

const std::string& RunDir() {
  Report& report = TheReport();
  if (report.dir.empty()) {
    report.dir = report.root + "/korvel-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(report.dir);
  }
  return report.dir;
}

std::string Path(const std::string& name) { return RunDir() + "/" + name; }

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
      return "ext2/3/4 (disk)";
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
  const std::u16string wide(text.begin(), text.end());
  return ScopedBstr(wide.c_str());
}

bool RawReadAt(platform::FileHandle file, DWORD offset, void* data, DWORD size) {
  if (platform::SetFilePointer(file, offset, platform::MoveMethod::kBegin) != offset) return false;
  DWORD done = 0;
  return platform::ReadFile(file, data, size, &done) && done == size;
}

bool RawWriteAt(platform::FileHandle file, DWORD offset, const void* data, DWORD size) {
  if (platform::SetFilePointer(file, offset, platform::MoveMethod::kBegin) != offset) return false;
  DWORD done = 0;
  return platform::WriteFile(file, data, size, &done) && done == size;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  const platform::FileHandle file =
      platform::OpenFile(path.c_str(), GENERIC_READ, 0, platform::Disposition::kOpenExisting);
  if (file == 0) return bytes;
  bytes.resize(platform::GetFileSize(file));
  DWORD done = 0;
  platform::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done);
  bytes.resize(done);
  platform::CloseFile(file);
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  const platform::FileHandle file =
      platform::OpenFile(path.c_str(), kReadWrite, 0, platform::Disposition::kCreateAlways);
  DWORD done = 0;
  platform::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done);
  platform::CloseFile(file);
}

Calls Calls::Now() {
  Calls calls;
  calls.open = faults::CallCount(faults::Op::kOpen);
  calls.move = faults::CallCount(faults::Op::kMove);
  calls.read = faults::CallCount(faults::Op::kRead);
  calls.write = faults::CallCount(faults::Op::kWrite);
  calls.flush = faults::CallCount(faults::Op::kFlush);
  calls.del = faults::CallCount(faults::Op::kDelete);
  calls.close = faults::CallCount(faults::Op::kClose);
  calls.alloc = faults::CallCount(faults::Op::kAlloc);
  return calls;
}

std::string Calls::Text() const {
  char text[160];
  std::snprintf(text, sizeof text, "%4llu move %4llu read %4llu write %3llu flush %3llu delete",
                static_cast<unsigned long long>(move), static_cast<unsigned long long>(read),
                static_cast<unsigned long long>(write), static_cast<unsigned long long>(flush),
                static_cast<unsigned long long>(del));
  return text;
}

void AddRatio(const std::string& label, const std::string& ours, const std::string& raw) {
  TheReport().ratios.push_back({label, ours, raw});
}

void AddCalls(const std::string& label, const Calls& ours, const Calls& minimum) {
  TheReport().calls.push_back({label, ours, minimum});
}

void AddNote(const std::string& line) { TheReport().notes.push_back(line); }

FactsRegistration::FactsRegistration(void (*fn)()) { TheReport().facts.push_back(fn); }

benchmark::internal::Benchmark* Register(const std::string& name, void (*fn)(benchmark::State&)) {
  return benchmark::RegisterBenchmark(name.c_str(), fn);
}

int RunAll(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (const char* root = std::getenv("KORVEL_BENCH_DIR")) SetRoot(root);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dir=", 6) == 0) {
      SetRoot(argv[i] + 6);
    } else {
      std::fprintf(stderr, "unknown argument %s (use --dir=DIRECTORY or benchmark flags)\n",
                   argv[i]);
      return 2;
    }
  }
  Report& report = TheReport();
  std::printf("directory %s (%s)\n\n", RunDir().c_str(), FileSystemName().c_str());
  for (void (*fn)() : report.facts) fn();

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n== Time against raw I/O of the same bytes (%s) ==\n", FileSystemName().c_str());
  std::printf("%-58s %12s %12s %7s\n", "operation", "library", "raw", "ratio");
  for (const RatioLine& line : report.ratios) {
    const double ours = reporter.Seconds(line.ours);
    const double raw = reporter.Seconds(line.raw);
    if (ours <= 0 || raw <= 0) continue;  // filtered out or failed
    std::printf("%-58s %12s %12s %7.2f\n", line.label.c_str(), Duration(ours).c_str(),
                Duration(raw).c_str(), ours / raw);
  }
  if (!report.calls.empty()) {
    std::printf(
        "\n== Platform calls: library / raw side (each described step in the fewest calls) ==\n");
    for (const CallsLine& line : report.calls) {
      std::printf("%-40s library %s\n%-40s raw     %s\n", line.label.c_str(),
                  line.ours.Text().c_str(), "", line.minimum.Text().c_str());
    }
  }
  if (!report.notes.empty()) {
    std::printf("\n== Notes ==\n");
    for (const std::string& note : report.notes) std::printf("%s\n", note.c_str());
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
