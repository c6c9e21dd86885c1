// The sound unit stream and file numbering against raw POSIX I/O of the same bytes at the
// same offsets: 100,000 mode 4 units written with AddSoundUnit and Close against the final
// bytes written in the format's pattern; the track read in order with GetNextSoundUnit, and at
// 1,000 random units with Seek, against one pread per unit; SetDirectory + CreateNew in a
// directory of 1, 1,000 and 10,000 files against one directory pass and the new file's bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "shell/class_creators.h"
#include "track_writer.h"

namespace bench {
namespace {

constexpr uint32_t kUnits = kTrackUnits;
constexpr uint32_t kUnitSize = kModeFourUnitSize;
constexpr uint32_t kUnitsPerBlock = 53;
constexpr uint32_t kBlock = 16384;
constexpr uint32_t kHeaderRegion = 16384;
constexpr uint32_t kChunk = 65536;
constexpr uint32_t kRandomUnits = 1000;

std::string TrackPath() { return Path("QPD00001.KVA"); }

ComPtr<IKorvelAudioFile2> NewAudioFile() {
  ComPtr<IKorvelAudioFile2> file;
  korvel::CreateKorvelAudioFile(nullptr, IID_IKorvelAudioFile2, file.out());
  return file;
}

uint64_t UnitOffset(uint32_t unit) {
  return uint64_t{kBlock} * (unit / kUnitsPerBlock + 1) + 32 + (unit % kUnitsPerBlock) * kUnitSize;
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

const std::vector<uint8_t>& TrackBytes() {
  static const std::vector<uint8_t> bytes = FileBytes(TrackPath());
  return bytes;
}

uint64_t checksum = 0;  // the units' first bytes, so that no read is left out

void LibraryReadAll() {
  ScopedBstr name = Bstr(TrackPath());
  auto file = NewAudioFile();
  Check(file->Open(name.get(), GENERIC_READ, 0), "Open");
  BYTE unit[kUnitSize];
  LONG length = 0;
  ULONG result = 0;
  uint32_t read = 0;
  while (file->GetNextSoundUnit(unit, &length, &result) == S_OK) {
    checksum += unit[0];
    ++read;
  }
  if (read != kUnits) Check(E_FAIL, "GetNextSoundUnit count");
  file->Close();
}

// Close flushes (a no-op on a clean file), on both sides.
void RawReadAll() {
  const int fd = raw::Open(TrackPath(), O_RDONLY);
  BYTE unit[kUnitSize];
  for (uint32_t i = 0; i < kUnits; ++i) {
    raw::ReadAt(fd, unit, kUnitSize, UnitOffset(i));
    checksum += unit[0];
  }
  raw::Sync(fd);
  raw::Close(fd);
}

// The seek rows keep their file open across the timed runs.
ComPtr<IKorvelAudioFile2>& SeekFile() {
  static ComPtr<IKorvelAudioFile2> file;
  return file;
}
const korvel::platform::Env* seek_file_env = nullptr;
int seek_fd = -1;

void LibrarySeek() {
  BYTE unit[kUnitSize];
  LONG length = 0;
  ULONG result = 0;
  for (uint32_t at : RandomUnits()) {
    SeekFile()->Seek(static_cast<LONG>(at));
    Check(SeekFile()->GetNextSoundUnit(unit, &length, &result), "GetNextSoundUnit");
    checksum += unit[0];
  }
}

void RawSeek() {
  BYTE unit[kUnitSize];
  for (uint32_t at : RandomUnits()) {
    raw::ReadAt(seek_fd, unit, kUnitSize, UnitOffset(at));
    checksum += unit[0];
  }
}

// ---- Numbering ----

std::string NumberDir(uint32_t files) { return Path("numbering-" + std::to_string(files)) + "/"; }
std::string NumberedName(uint32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "QPD%05X.KVA", number);
  return name;
}

std::vector<uint8_t>& NewFileBytes() {
  static std::vector<uint8_t> bytes;
  return bytes;
}

void LibraryCreateNew(uint32_t files) {
  ScopedBstr dir = Bstr(NumberDir(files));
  auto file = NewAudioFile();
  Check(file->SetDirectory(dir.get(), 0), "SetDirectory");
  ScopedBstr created;
  Check(file->CreateNew(&created, kReadWrite, 0), "CreateNew");
  Check(file->Close(), "Close");
}

// The directory read in one pass for the highest number, the next file created exclusively
// and given the bytes a new file's Close leaves, in the format's writes, then synced.
void RawCreateNew(uint32_t files) {
  const std::string dir = NumberDir(files);
  const uint32_t highest = raw::HighestTrackNumber(dir);
  const int fd = raw::Open(dir + NumberedName(highest + 1), O_RDWR | O_CREAT | O_EXCL);
  const std::vector<uint8_t>& bytes = NewFileBytes();
  raw::WriteAt(fd, bytes.data(), kHeaderRegion, 0);
  raw::WriteAt(fd, bytes.data() + kHeaderRegion, bytes.size() - kHeaderRegion, kHeaderRegion);
  raw::Sync(fd);
  raw::Close(fd);
}

void PrepareNumberDir(uint32_t files) {
  const std::string dir = FreshDir("numbering-" + std::to_string(files));
  for (uint32_t n = 1; n <= files; ++n) WriteFileBytes(dir + NumberedName(n), {});
}

void RemoveCreated(uint32_t files) {
  ::unlink((NumberDir(files) + NumberedName(files + 1)).c_str());
}

void AddCases() {
  if (!WriteModeFourTrack(TrackPath(), kUnits)) Check(E_FAIL, "writing the track");
  TrackBytes();

  Case write;
  write.label = "audio: 100,000 units AddSoundUnit+Close / same offsets";
  write.target = 1.10;
  write.rounds = 7;
  write.library = [] {
    if (!WriteModeFourTrack(Path("written.KVA"), kUnits)) Check(E_FAIL, "writing the track");
  };
  write.raw = [] { raw::WriteFileChunked(Path("raw.KVA"), TrackBytes(), kChunk, kHeaderRegion); };
  write.note =
      "the format's writes: the header region, 64 KB from 16384 on (16 KB off 64 KB "
      "boundaries), the records at Close, one flush";
  AddCase(write);
  Case aligned = write;
  aligned.label = "audio: the same write / aligned 64 KB writes (reference)";
  aligned.target = 0;
  aligned.raw = [] { raw::WriteFileChunked(Path("raw.KVA"), TrackBytes(), kChunk); };
  aligned.note.clear();
  AddCase(aligned);

  Case read;
  read.label = "audio: read all, GetNextSoundUnit / pread per unit";
  read.target = 1.10;
  read.library = LibraryReadAll;
  read.raw = RawReadAll;
  AddCase(read);

  Case seek;
  seek.label = "audio: 1,000 random units, Seek+GetNext / pread per unit";
  seek.target = 1.20;
  seek.note =
      "one read per unit on both sides; the library's is a platform access (a move and a "
      "transfer, which the list's reference rows time against one pread) after the rewind and "
      "the stream's step to the unit";
  seek.repeat = 5;
  seek.prepare_library = [] {
    if (!EnvironmentChanged(&seek_file_env)) return;
    if (SeekFile()) SeekFile()->Close();
    SeekFile() = NewAudioFile();
    ScopedBstr name = Bstr(TrackPath());
    Check(SeekFile()->Open(name.get(), GENERIC_READ, 0), "Open");
  };
  seek.library = LibrarySeek;
  seek.prepare_raw = [] {
    if (seek_fd < 0) seek_fd = raw::Open(TrackPath(), O_RDONLY);
  };
  seek.raw = RawSeek;
  AddCase(seek);

  // A new file's bytes after Close, as the raw side writes them.
  PrepareNumberDir(0);
  LibraryCreateNew(0);
  NewFileBytes() = FileBytes(NumberDir(0) + NumberedName(1));
  for (uint32_t files : {1u, 1000u, 10000u}) {
    PrepareNumberDir(files);
    Case number;
    number.label = "audio: SetDirectory+CreateNew+Close, " + std::to_string(files) + " files";
    number.target = 1.50;
    number.prepare_library = number.prepare_raw = [files] { RemoveCreated(files); };
    number.library = [files] { LibraryCreateNew(files); };
    number.raw = [files] { RawCreateNew(files); };
    number.note =
        "the format adds the creation mutex (its lock file checked, locked and unlocked), the "
        "share locks of the open, and Close's own writes of a new file (the block, the part "
        "record and its unit counts, the file's unit count, each with its fault code): 17 "
        "calls against 10, a fixed cost that the directory pass outweighs from 1,000 files on";
    AddCase(number);
  }
}

const Registration registration("audio", AddCases);

}  // namespace
}  // namespace bench
