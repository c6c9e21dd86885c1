// GetNextSoundUnit over a 100,000-unit mode 4 track against the true minimum: one raw POSIX
// pread per unit, of the same bytes at the same offsets. The two runs alternate, round after
// round, in each directory given (tmpfs and disk side by side); the report shows the median of
// each, the spread (fastest and slowest round) and the ratio of the medians. Built against the
// release platform library.
//   korvel_read_bench [--rounds=N] DIR...
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "shell/class_creators.h"
#include "track_writer.h"

namespace {

using korvel::ComPtr;
using korvel::ScopedBstr;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kUnits = bench::kTrackUnits;
constexpr uint32_t kUnitSize = bench::kModeFourUnitSize;
// 53 units of 304 bytes take 16112 bytes; with the 32-byte header that is 16144 of the block's
// 16384, and the 240 left are too few for another unit.
constexpr uint32_t kUnitsPerBlock = 53;
constexpr uint32_t kBlock = 16384;
constexpr uint32_t kBlockHeader = 32;

// The + 1 skips the first block, which holds no units. Unit 0 is at 16384 + 32 = 16416, unit 52 at
// 32224, and unit 53 opens the next block at 32800. The two runs compare only while this matches
// the layout the library writes.
off_t UnitOffset(uint32_t unit) {
  return off_t{kBlock} * (unit / kUnitsPerBlock + 1) + kBlockHeader +
         off_t{unit % kUnitsPerBlock} * kUnitSize;
}

// One whole read with the library; the units' first bytes summed so nothing is left out.
double LibraryRead(const std::string& path, uint64_t* sum) {
  ScopedBstr name = bench::WideName(path);
  // The clock starts after the name is converted but before the object is created, so creation,
  // Open and Close count towards the time.
  const Clock::time_point start = Clock::now();
  ComPtr<IKorvelAudioFile> file;
  korvel::CreateKorvelAudioFile(nullptr, IID_IKorvelAudioFile, file.out());
  if (file->Open(name.get(), GENERIC_READ, 0) != S_OK) return -1;
  BYTE unit[kUnitSize];
  LONG length = 0;
  ULONG result = 0;
  uint32_t read = 0;
  // Any result but S_OK ends the loop, the end of the track and an error alike; the count of units
  // tells them apart below.
  while (file->GetNextSoundUnit(unit, &length, &result) == S_OK) {
    *sum += unit[0];
    ++read;
  }
  file->Close();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return read == kUnits ? seconds : -1;
}

double RawRead(const std::string& path, uint64_t* sum) {
  const Clock::time_point start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  BYTE unit[kUnitSize];
  for (uint32_t i = 0; i < kUnits; ++i) {
    // A short read fails the run just as an error does.
    if (::pread(fd, unit, kUnitSize, UnitOffset(i)) != kUnitSize) {
      ::close(fd);
      return -1;
    }
    *sum += unit[0];
  }
  ::close(fd);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's rounds in order. An even count averages the two
// middle values: 1, 2, 4 and 9 give 3. The list must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string FileSystemOf(const std::string& dir) {
  struct statfs fs;
  if (::statfs(dir.c_str(), &fs) != 0) return "?";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x01021994ul:
      return "tmpfs";
    case 0xEF53ul:
      return "ext4";
    case 0x794C7630ul:
      return "overlayfs";
    case 0x9123683Eul:
      return "btrfs";
    case 0x58465342ul:
      return "xfs";
    default:
      return "other";
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      // atoi gives 0 for text that is no number; the floor of 1 keeps both result lists non-empty
      // for Median and min_element.
      rounds = std::max(1, std::atoi(argv[i] + 9));
    } else {
      dirs.emplace_back(argv[i]);
    }
  }
  if (dirs.empty()) {
    std::fprintf(stderr, "usage: %s [--rounds=N] DIR...\n", argv[0]);
    return 2;
  }
  std::printf("GetNextSoundUnit x %u (mode 4) against one pread per unit, %d rounds each\n", kUnits,
              rounds);
  std::printf("%-10s %-40s %12s %12s %12s %8s\n", "fs", "run", "median ms", "min ms", "max ms",
              "ratio");
  int status = 0;
  for (const std::string& dir : dirs) {
    const std::string path = dir + "/QPD00001.KVA";
    if (!bench::WriteModeFourTrack(path)) {
      std::fprintf(stderr, "cannot write the track in %s\n", dir.c_str());
      return 1;
    }
    std::vector<double> ours, raw;
    uint64_t sum_ours = 0, sum_raw = 0;
    // The times are dropped, but the units still go into the sums: at 15 rounds each sum covers 16
    // passes.
    LibraryRead(path, &sum_ours);  // one warm-up of each
    RawRead(path, &sum_raw);
    for (int r = 0; r < rounds; ++r) {
      ours.push_back(LibraryRead(path, &sum_ours));
      raw.push_back(RawRead(path, &sum_raw));
    }
    ::unlink(path.c_str());
    // A failed round left -1 in its list, so a negative minimum betrays it. Such a directory gets
    // no rows, but the ones after it are still measured.
    if (sum_ours != sum_raw || *std::min_element(ours.begin(), ours.end()) < 0 ||
        *std::min_element(raw.begin(), raw.end()) < 0) {
      std::fprintf(stderr, "the two runs did not read the same units in %s\n", dir.c_str());
      status = 1;
      continue;
    }
    const std::string fs = FileSystemOf(dir);
    const auto row = [&](const char* name, const std::vector<double>& t, double ratio) {
      std::printf("%-10s %-40s %12.2f %12.2f %12.2f", fs.c_str(), name, Median(t) * 1e3,
                  *std::min_element(t.begin(), t.end()) * 1e3,
                  *std::max_element(t.begin(), t.end()) * 1e3);
      // The raw row passes 0 and leaves this column blank.
      if (ratio > 0) std::printf(" %7.3fx", ratio);
      std::printf("\n");
    };
    row("library: Open + GetNextSoundUnit + Close", ours, Median(ours) / Median(raw));
    row("raw: open + pread per unit + close", raw, 0);
  }
  return status;
}
