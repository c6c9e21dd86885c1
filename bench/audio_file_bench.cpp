// The sound unit stream against raw platform I/O of the same bytes: 100,000 mode 4 units
// written with AddSoundUnit and Close against 64 KB raw writes; read back in order with
// GetNextSoundUnit, and at random units with Seek, against one raw positioned read per unit.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "shell/class_creators.h"
#include "track_writer.h"

namespace bench {
namespace {

constexpr uint32_t kUnits = 100000;
constexpr uint32_t kUnitSize = 304;  // mode 4
constexpr uint32_t kUnitsPerBlock = 53;
constexpr uint32_t kBlock = 16384;
constexpr uint32_t kChunk = 65536;
constexpr uint32_t kRandomUnits = 1000;

std::string TrackPath() { return Path("QPD00001.KVA"); }

ComPtr<IKorvelAudioFile> NewAudioFile() {
  ComPtr<IKorvelAudioFile> file;
  korvel::CreateKorvelAudioFile(nullptr, IID_IKorvelAudioFile, file.out());
  return file;
}

// Writes the track with the library; false on any failure.
bool WriteTrack(const std::string& path) { return WriteModeFourTrack(path, kUnits); }

DWORD UnitOffset(uint32_t unit) {
  return kBlock * (unit / kUnitsPerBlock + 1) + 32 + (unit % kUnitsPerBlock) * kUnitSize;
}

const std::vector<uint32_t>& RandomUnits() {
  static const std::vector<uint32_t> units = [] {
    std::mt19937 generator(1234);
    std::uniform_int_distribution<uint32_t> pick(0, kUnits - 1);
    std::vector<uint32_t> picked(kRandomUnits);
    for (uint32_t& unit : picked) unit = pick(generator);
    return picked;
  }();
  return units;
}

void WriteWithAddSoundUnit(benchmark::State& state) {
  for (auto _ : state) {
    if (!WriteTrack(Path("written.KVA"))) state.SkipWithError("writing the track failed");
  }
}

void WriteRaw64K(benchmark::State& state) {
  const std::vector<uint8_t> bytes = FileBytes(TrackPath());
  const std::string raw = Path("raw.bin");
  for (auto _ : state) {
    const platform::FileHandle file =
        platform::OpenFile(raw.c_str(), kReadWrite, 0, platform::Disposition::kCreateAlways);
    for (size_t at = 0; at < bytes.size(); at += kChunk) {
      DWORD done = 0;
      const size_t size = std::min<size_t>(kChunk, bytes.size() - at);
      platform::WriteFile(file, bytes.data() + at, static_cast<DWORD>(size), &done);
    }
    platform::FlushFileBuffers(file);
    platform::CloseFile(file);
  }
}

void ReadWithGetNextSoundUnit(benchmark::State& state) {
  ScopedBstr name = Bstr(TrackPath());
  for (auto _ : state) {
    auto file = NewAudioFile();
    BENCH_OK(state, file->Open(name.get(), GENERIC_READ, 0));
    BYTE unit[kUnitSize];
    LONG length = 0;
    ULONG result = 0;
    uint32_t read = 0;
    while (file->GetNextSoundUnit(unit, &length, &result) == S_OK) ++read;
    if (read != kUnits) state.SkipWithError("wrong unit count");
    benchmark::DoNotOptimize(unit);
    file->Close();
  }
}

void ReadRawPerUnit(benchmark::State& state) {
  for (auto _ : state) {
    const platform::FileHandle file = platform::OpenFile(TrackPath().c_str(), GENERIC_READ, 0,
                                                         platform::Disposition::kOpenExisting);
    BYTE unit[kUnitSize];
    for (uint32_t i = 0; i < kUnits; ++i) RawReadAt(file, UnitOffset(i), unit, kUnitSize);
    benchmark::DoNotOptimize(unit);
    platform::CloseFile(file);
  }
}

// Open once, then Seek to each of 1,000 random units and read it.
void ReadWithSeek(benchmark::State& state) {
  ScopedBstr name = Bstr(TrackPath());
  auto file = NewAudioFile();
  BENCH_OK(state, file->Open(name.get(), GENERIC_READ, 0));
  BYTE unit[kUnitSize];
  LONG length = 0;
  ULONG result = 0;
  for (auto _ : state) {
    for (uint32_t at : RandomUnits()) {
      file->Seek(static_cast<LONG>(at));
      file->GetNextSoundUnit(unit, &length, &result);
    }
    benchmark::DoNotOptimize(unit);
  }
  file->Close();
}

void ReadRawRandom(benchmark::State& state) {
  const platform::FileHandle file = platform::OpenFile(TrackPath().c_str(), GENERIC_READ, 0,
                                                       platform::Disposition::kOpenExisting);
  BYTE unit[kUnitSize];
  for (auto _ : state) {
    for (uint32_t at : RandomUnits()) RawReadAt(file, UnitOffset(at), unit, kUnitSize);
    benchmark::DoNotOptimize(unit);
  }
  platform::CloseFile(file);
}

void Facts() {
  if (!WriteTrack(TrackPath())) {
    std::fprintf(stderr, "cannot write the track under %s\n", RunDir().c_str());
    std::exit(1);
  }
  // Calls of one whole write, one whole read, and 1,000 seeks.
  Calls::Reset();
  WriteTrack(Path("counted.KVA"));
  const Calls write = Calls::Now();
  const uint64_t size = FileBytes(TrackPath()).size();
  Calls minimum_write;
  minimum_write.write = (size + kChunk - 1) / kChunk;  // the header region's first write aside
  minimum_write.flush = 1;
  AddCalls("audio: write 100,000 units + Close", write, minimum_write);

  ScopedBstr name = Bstr(TrackPath());
  auto file = NewAudioFile();
  file->Open(name.get(), GENERIC_READ, 0);
  BYTE unit[kUnitSize];
  LONG length = 0;
  ULONG result = 0;
  Calls::Reset();
  while (file->GetNextSoundUnit(unit, &length, &result) == S_OK) {
  }
  const Calls read = Calls::Now();
  Calls minimum_read;
  minimum_read.move = minimum_read.read = kUnits;
  AddCalls("audio: GetNextSoundUnit x 100,000", read, minimum_read);
  Calls::Reset();
  for (uint32_t at : RandomUnits()) {
    file->Seek(static_cast<LONG>(at));
    file->GetNextSoundUnit(unit, &length, &result);
  }
  const Calls seek = Calls::Now();
  minimum_read.move = minimum_read.read = kRandomUnits;
  AddCalls("audio: Seek + GetNextSoundUnit x 1,000", seek, minimum_read);
  file->Close();
}

const FactsRegistration facts(Facts);

const bool registered = [] {
  Register("audio/write/AddSoundUnit", WriteWithAddSoundUnit)->Unit(benchmark::kMillisecond);
  Register("audio/write/raw64K", WriteRaw64K)->Unit(benchmark::kMillisecond);
  Register("audio/read/GetNextSoundUnit", ReadWithGetNextSoundUnit)->Unit(benchmark::kMillisecond);
  Register("audio/read/raw", ReadRawPerUnit)->Unit(benchmark::kMillisecond);
  Register("audio/seek/Seek", ReadWithSeek)->Unit(benchmark::kMillisecond);
  Register("audio/seek/raw", ReadRawRandom)->Unit(benchmark::kMillisecond);
  AddRatio("audio: 100,000 mode-4 units, AddSoundUnit+Close / 64 KB writes",
           "audio/write/AddSoundUnit", "audio/write/raw64K");
  AddRatio("audio: read all, GetNextSoundUnit / read per unit", "audio/read/GetNextSoundUnit",
           "audio/read/raw");
  AddRatio("audio: 1,000 random units, Seek+GetNext / read per unit", "audio/seek/Seek",
           "audio/seek/raw");
  return true;
}();

}  // namespace
}  // namespace bench
