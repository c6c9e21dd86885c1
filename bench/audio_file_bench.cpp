// The sound unit stream against raw platform I/O of the same bytes, side by side in one run:
// 100,000 mode 4 units written with AddSoundUnit and Close against 64 KB raw writes, and read
// with GetNextSoundUnit against one raw positioned read per unit. Prints both ratios and the
// platform calls each way makes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audiofile/korvel_audio_file.h"
#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "platform/fault_injection.h"
#include "shell/class_creators.h"

namespace {

using korvel::ComPtr;
using korvel::ScopedBstr;
namespace platform = korvel::platform;
namespace faults = korvel::platform::faults;

constexpr uint32_t kUnits = 100000;
constexpr uint32_t kUnitSize = 304;  // mode 4
constexpr uint32_t kUnitsPerBlock = 53;
constexpr uint32_t kBlock = 16384;
constexpr uint32_t kChunk = 65536;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

struct Paths {
  Paths() {
    dir = (std::filesystem::temp_directory_path() / ("korvel-bench-" + std::to_string(::getpid())))
              .string();
    std::filesystem::create_directories(dir);
    track = dir + "/QPD00001.KVA";
    raw = dir + "/raw.bin";
  }
  ~Paths() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string dir, track, raw;
};

Paths& Files() {
  static Paths paths;
  return paths;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

ComPtr<IKorvelAudioFile> NewAudioFile() {
  ComPtr<IKorvelAudioFile> file;
  korvel::CreateKorvelAudioFile(nullptr, IID_IKorvelAudioFile, file.out());
  return file;
}

// Writes the track with the library; false on any failure.
bool WriteTrack(const std::string& path) {
  auto file = NewAudioFile();
  ScopedBstr name(Wide(path).c_str());
  if (!file || file->Create(name.get(), kReadWrite, 0) != S_OK) return false;
  _KVA_FILEHEADER header;
  file->InitHeader(&header);
  header.m_PartCount = 1;
  _KVA_TRACKINF info;
  file->InitTrackInf(&info);
  info.m_Mode = 4;
  if (file->PutHeader(&header) != S_OK || file->PutTrackInf(&info) != S_OK) return false;
  std::vector<BYTE> unit(kUnitSize, 0x5A);
  BYTE seed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ULONG result = 0;
  for (uint32_t i = 0; i < kUnits; ++i) {
    unit[0] = static_cast<BYTE>(i);
    if (file->AddSoundUnit(unit.data(), kUnitSize, seed, seed, &result) != S_OK) return false;
  }
  return file->Close() == S_OK;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  const platform::FileHandle file =
      platform::OpenFile(path.c_str(), GENERIC_READ, 0, platform::Disposition::kOpenExisting);
  const DWORD size = platform::GetFileSize(file);
  bytes.resize(size);
  DWORD done = 0;
  platform::ReadFile(file, bytes.data(), size, &done);
  platform::CloseFile(file);
  return bytes;
}

void BM_WriteWithAddSoundUnit(benchmark::State& state) {
  faults::ResetCounts();
  for (auto _ : state) {
    if (!WriteTrack(Files().track)) state.SkipWithError("writing the track failed");
  }
  state.counters["writes"] = static_cast<double>(faults::CallCount(faults::Op::kWrite)) /
                             static_cast<double>(state.iterations());
}

void BM_WriteRaw64K(benchmark::State& state) {
  const std::vector<uint8_t> bytes = FileBytes(Files().track);
  faults::ResetCounts();
  for (auto _ : state) {
    const platform::FileHandle file = platform::OpenFile(Files().raw.c_str(), kReadWrite, 0,
                                                         platform::Disposition::kCreateAlways);
    for (size_t at = 0; at < bytes.size(); at += kChunk) {
      DWORD done = 0;
      const size_t size = std::min<size_t>(kChunk, bytes.size() - at);
      platform::WriteFile(file, bytes.data() + at, static_cast<DWORD>(size), &done);
    }
    platform::FlushFileBuffers(file);
    platform::CloseFile(file);
  }
  state.counters["writes"] = static_cast<double>(faults::CallCount(faults::Op::kWrite)) /
                             static_cast<double>(state.iterations());
}

void BM_ReadWithGetNextSoundUnit(benchmark::State& state) {
  faults::ResetCounts();
  for (auto _ : state) {
    auto file = NewAudioFile();
    ScopedBstr name(Wide(Files().track).c_str());
    if (file->Open(name.get(), GENERIC_READ, 0) != S_OK) state.SkipWithError("open failed");
    BYTE unit[kUnitSize];
    LONG length = 0;
    ULONG result = 0;
    uint32_t read = 0;
    while (file->GetNextSoundUnit(unit, &length, &result) == S_OK) ++read;
    if (read != kUnits) state.SkipWithError("wrong unit count");
    benchmark::DoNotOptimize(unit);
    file->Close();
  }
  state.counters["reads"] = static_cast<double>(faults::CallCount(faults::Op::kRead)) /
                            static_cast<double>(state.iterations());
}

void BM_ReadRawPerUnit(benchmark::State& state) {
  faults::ResetCounts();
  for (auto _ : state) {
    const platform::FileHandle file = platform::OpenFile(Files().track.c_str(), GENERIC_READ, 0,
                                                         platform::Disposition::kOpenExisting);
    BYTE unit[kUnitSize];
    for (uint32_t i = 0; i < kUnits; ++i) {
      const uint32_t block = i / kUnitsPerBlock;
      const uint32_t at = kBlock * (block + 1) + 32 + (i % kUnitsPerBlock) * kUnitSize;
      platform::SetFilePointer(file, at, platform::MoveMethod::kBegin);
      DWORD done = 0;
      platform::ReadFile(file, unit, kUnitSize, &done);
    }
    benchmark::DoNotOptimize(unit);
    platform::CloseFile(file);
  }
  state.counters["reads"] = static_cast<double>(faults::CallCount(faults::Op::kRead)) /
                            static_cast<double>(state.iterations());
}

BENCHMARK(BM_WriteWithAddSoundUnit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRaw64K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWithGetNextSoundUnit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRawPerUnit)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) {
        seconds_[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Ratio(const std::string& ours, const std::string& raw) const {
    const auto a = seconds_.find(ours);
    const auto b = seconds_.find(raw);
    if (a == seconds_.end() || b == seconds_.end() || b->second <= 0) return 0;
    return a->second / b->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!WriteTrack(Files().track)) {
    std::fprintf(stderr, "cannot write the track under %s\n", Files().dir.c_str());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nwrite: AddSoundUnit+Close / raw 64 KB writes = %.2f\n",
              reporter.Ratio("BM_WriteWithAddSoundUnit", "BM_WriteRaw64K"));
  std::printf("read:  GetNextSoundUnit / raw positioned read per unit = %.2f\n",
              reporter.Ratio("BM_ReadWithGetNextSoundUnit", "BM_ReadRawPerUnit"));
  benchmark::Shutdown();
  return 0;
}
