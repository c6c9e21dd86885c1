// An album of 400 track lists: AddTrack x 400 on a new album, PutTrack of every track, and
// CompactFile of the album left behind, each against raw platform I/O of the same bytes; and
// the heap held during compaction against the album's size.
//
// A region must start within 65535 four-byte units of the data origin, so an album holds at
// most 256 KB of lists, dead ones included: 400 lists of 1 KB do not fit. Each list here is one
// 320-byte record, so that the 400 lists and one replacement of each (256 KB) fit.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "shell/class_creators.h"

namespace bench {
namespace {

constexpr uint16_t kTracks = 400;
constexpr LONG kValueSize = 308;   // a 320-byte record
constexpr DWORD kSkeleton = 1664;  // header and directory: the data origin of a new album
constexpr DWORD kEntriesOffset = 48;
// Track 400 cannot be replaced: PutTrack takes 1 to 399.
constexpr uint16_t kReplaced = 399;

std::string AlbumPath() { return Path("ALBUM.KVL"); }
std::string CompactPath() { return Path("COMPACT.KVL"); }

ComPtr<IKorvelAlbumFile2> NewAlbum() {
  ComPtr<IKorvelAlbumFile2> album;
  korvel::CreateKorvelAlbumFile(nullptr, IID_IKorvelAlbumFile2, album.out());
  return album;
}

// 401 lists (the album's own and 400 tracks) of one 320-byte record each.
const std::vector<ComPtr<IKorvelAttributeList>>& Lists() {
  static const std::vector<ComPtr<IKorvelAttributeList>> lists = [] {
    std::vector<ComPtr<IKorvelAttributeList>> made;
    std::vector<BYTE> value(kValueSize);
    for (uint32_t n = 0; n <= kTracks; ++n) {
      ComPtr<IKorvelAttributeList> list;
      korvel::CreateKorvelAttributeList(nullptr, IID_IKorvelAttributeList, list.out());
      ComPtr<IKorvelAttribute> attribute;
      korvel::CreateKorvelAttribute(nullptr, IID_IKorvelAttribute, attribute.out());
      attribute->put_id(0x10);
      std::memset(value.data(), static_cast<int>(n), value.size());
      attribute->PutValue(value.data(), kValueSize);
      list->AddItem(attribute.get());
      made.push_back(std::move(list));
    }
    return made;
  }();
  return lists;
}

std::vector<uint8_t> ListBytes(uint32_t n) {
  ComPtr<IKorvelAttributeList2> records;
  Lists()[n]->QueryInterface(IID_IKorvelAttributeList2, reinterpret_cast<void**>(records.out()));
  BYTE* data = nullptr;
  LONG size = 0;
  records->GetListData(&size, &data);
  std::vector<uint8_t> bytes(data, data + size);
  CoTaskMemFree(data);
  return bytes;
}

void Put16(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value);
}

HRESULT LibraryAdd400() {
  auto album = NewAlbum();
  ScopedBstr name = Bstr(AlbumPath());
  HRESULT hr = album->Create(name.get(), kReadWrite, 0);
  _KVAL_FILEHEADER header;
  album->InitHeader(&header);
  header.m_Offset = kSkeleton;  // the origin the object counts from
  if (SUCCEEDED(hr)) hr = album->PutHeader(&header);
  for (uint16_t n = 1; SUCCEEDED(hr) && n <= kTracks; ++n) {
    hr = album->AddTrack(&IID_IKorvelAttributeList, Lists()[n].get());
  }
  album->Close();
  return hr;
}

// AddTrack's steps done raw: read the count, append the records at the end, write the entry
// and the count, flush.
void RawAdd400(const std::vector<std::vector<uint8_t>>& regions) {
  const platform::FileHandle file =
      platform::OpenFile(AlbumPath().c_str(), kReadWrite, 0, platform::Disposition::kCreateAlways);
  static const std::vector<uint8_t> zeros(kSkeleton, 0);
  RawWriteAt(file, 0, zeros.data(), kSkeleton);
  uint8_t header[36] = {'A', 'L', '-', '0'};
  header[14] = kSkeleton >> 8;
  header[15] = kSkeleton & 0xFF;
  RawWriteAt(file, 0, header, sizeof header);
  for (uint16_t n = 1; n <= kTracks; ++n) {
    uint8_t count[2];
    RawReadAt(file, 4, count, 2);
    const DWORD start = platform::SetFilePointer(file, 0, platform::MoveMethod::kEnd);
    DWORD done = 0;
    const std::vector<uint8_t>& region = regions[n];
    platform::WriteFile(file, region.data(), static_cast<DWORD>(region.size()), &done);
    uint8_t entry[4];
    Put16(entry, (start - kSkeleton) / 4);
    Put16(entry + 2, static_cast<uint32_t>(region.size() / 4));
    RawWriteAt(file, kEntriesOffset + 4u * (n - 1u), entry, 4);
    Put16(count, n);
    RawWriteAt(file, 4, count, 2);
    platform::FlushFileBuffers(file);
  }
  platform::CloseFile(file);
}

const std::vector<std::vector<uint8_t>>& Regions() {
  static const std::vector<std::vector<uint8_t>> regions = [] {
    std::vector<std::vector<uint8_t>> made;
    for (uint32_t n = 0; n <= kTracks; ++n) made.push_back(ListBytes(n));
    return made;
  }();
  return regions;
}

HRESULT LibraryPutAll(IKorvelAlbumFile2* album) {
  HRESULT hr = S_OK;
  for (uint16_t n = 1; SUCCEEDED(hr) && n <= kReplaced; ++n) {
    hr = album->PutTrack(n, &IID_IKorvelAttributeList, Lists()[kTracks - n + 1].get());
  }
  return hr;
}

// PutTrack's steps done raw: count, append, the old entry read and the new one written, the
// released entry searched (one read up to the data origin) and written, flush.
void RawPutAll(platform::FileHandle file) {
  for (uint16_t n = 1; n <= kReplaced; ++n) {
    uint8_t count[2];
    RawReadAt(file, 4, count, 2);
    const DWORD start = platform::SetFilePointer(file, 0, platform::MoveMethod::kEnd);
    DWORD done = 0;
    const std::vector<uint8_t>& region = Regions()[kTracks - n + 1];
    platform::WriteFile(file, region.data(), static_cast<DWORD>(region.size()), &done);
    uint8_t old_entry[4], entry[4];
    RawReadAt(file, kEntriesOffset + 4u * (n - 1u), old_entry, 4);
    Put16(entry, (start - kSkeleton) / 4);
    Put16(entry + 2, static_cast<uint32_t>(region.size() / 4));
    RawWriteAt(file, kEntriesOffset + 4u * (n - 1u), entry, 4);
    uint8_t behind[16];
    const DWORD search = kEntriesOffset + 4u * kTracks;
    RawReadAt(file, search, behind, kSkeleton - search);
    old_entry[2] |= 0x80;
    RawWriteAt(file, search, old_entry, 4);
    platform::FlushFileBuffers(file);
  }
}

void Add400(benchmark::State& state) {
  for (auto _ : state) BENCH_OK(state, LibraryAdd400());
}
void Add400Raw(benchmark::State& state) {
  for (auto _ : state) RawAdd400(Regions());
}

void PutAll(benchmark::State& state) {
  const std::vector<uint8_t> full = FileBytes(AlbumPath());
  ScopedBstr name = Bstr(AlbumPath());
  for (auto _ : state) {
    state.PauseTiming();
    WriteFileBytes(AlbumPath(), full);
    auto album = NewAlbum();
    album->Open(name.get(), kReadWrite, 0);
    state.ResumeTiming();
    BENCH_OK(state, LibraryPutAll(album.get()));
    state.PauseTiming();
    album->Close();
    state.ResumeTiming();
  }
  WriteFileBytes(AlbumPath(), full);
}
void PutAllRaw(benchmark::State& state) {
  const std::vector<uint8_t> full = FileBytes(AlbumPath());
  for (auto _ : state) {
    state.PauseTiming();
    WriteFileBytes(Path("raw.KVL"), full);
    const platform::FileHandle file = platform::OpenFile(Path("raw.KVL").c_str(), kReadWrite, 0,
                                                         platform::Disposition::kOpenExisting);
    state.ResumeTiming();
    RawPutAll(file);
    state.PauseTiming();
    platform::CloseFile(file);
    state.ResumeTiming();
  }
}

// The album that every PutTrack replaced once: half of it dead space.
const std::vector<uint8_t>& ReplacedAlbum() {
  static const std::vector<uint8_t> bytes = [] {
    auto album = NewAlbum();
    ScopedBstr name = Bstr(CompactPath());
    WriteFileBytes(CompactPath(), FileBytes(AlbumPath()));
    album->Open(name.get(), kReadWrite, 0);
    album->PutTrack(0, &IID_IKorvelAttributeList, Lists()[0].get());
    LibraryPutAll(album.get());
    album->Close();
    return FileBytes(CompactPath());
  }();
  return bytes;
}

void Compact(benchmark::State& state) {
  ScopedBstr name = Bstr(CompactPath());
  for (auto _ : state) {
    state.PauseTiming();
    WriteFileBytes(CompactPath(), ReplacedAlbum());
    auto album = NewAlbum();
    state.ResumeTiming();
    BENCH_OK(state, album->CompactFile(name.get()));
  }
}

uint32_t Get16(const uint8_t* bytes) { return static_cast<uint32_t>(bytes[0] << 8 | bytes[1]); }

// The live bytes copied raw: header and directory in one read, each live region in one read,
// then the new file written in one piece, flushed, and put in the old one's place.
void CompactRaw(benchmark::State& state) {
  const std::string source = Path("rawcompact.KVL");
  const std::string staging = source + ".new";
  for (auto _ : state) {
    state.PauseTiming();
    WriteFileBytes(source, ReplacedAlbum());
    state.ResumeTiming();
    const platform::FileHandle in =
        platform::OpenFile(source.c_str(), GENERIC_READ, 0, platform::Disposition::kOpenExisting);
    std::vector<uint8_t> out(kSkeleton);
    RawReadAt(in, 0, out.data(), kSkeleton);
    const uint32_t count = Get16(out.data() + 4);
    std::memset(out.data() + 44, 0, kSkeleton - 44);
    for (uint32_t n = 0; n <= count; ++n) {
      uint8_t entry[4];
      std::memcpy(entry, ReplacedAlbum().data() + 44 + 4 * n, 4);
      const uint32_t start = kSkeleton + 4 * Get16(entry);
      const uint32_t size = 4 * Get16(entry + 2);
      const size_t at = out.size();
      out.resize(at + size);
      RawReadAt(in, start, out.data() + at, size);
      Put16(out.data() + 44 + 4 * n, static_cast<uint32_t>((at - kSkeleton) / 4));
      Put16(out.data() + 46 + 4 * n, size / 4);
    }
    platform::CloseFile(in);
    const platform::FileHandle file =
        platform::OpenFile(staging.c_str(), kReadWrite, 0, platform::Disposition::kCreateAlways);
    DWORD done = 0;
    platform::WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &done);
    platform::FlushFileBuffers(file);
    platform::CloseFile(file);
    platform::RenameFile(staging.c_str(), source.c_str());
  }
}

void Facts() {
  Regions();
  const HRESULT built = LibraryAdd400();
  if (FAILED(built)) {
    std::fprintf(stderr, "cannot build the album under %s: 0x%08X\n", RunDir().c_str(),
                 static_cast<unsigned>(built));
    std::exit(1);
  }
  Calls::Reset();
  LibraryAdd400();
  const Calls add = Calls::Now();
  Calls::Reset();
  RawAdd400(Regions());
  AddCalls("album: Create + AddTrack x 400 (320 B)", add, Calls::Now());
  LibraryAdd400();

  {
    const std::vector<uint8_t> full = FileBytes(AlbumPath());
    ScopedBstr name = Bstr(AlbumPath());
    auto album = NewAlbum();
    album->Open(name.get(), kReadWrite, 0);
    Calls::Reset();
    LibraryPutAll(album.get());
    const Calls put = Calls::Now();
    album->Close();
    WriteFileBytes(AlbumPath(), full);
    WriteFileBytes(Path("raw.KVL"), full);
    const platform::FileHandle file = platform::OpenFile(Path("raw.KVL").c_str(), kReadWrite, 0,
                                                         platform::Disposition::kOpenExisting);
    Calls::Reset();
    RawPutAll(file);
    AddCalls("album: PutTrack x 399 (320 B)", put, Calls::Now());
    platform::CloseFile(file);
  }

  // Compaction: calls and the heap it holds, against the album's size before and after.
  const size_t before = ReplacedAlbum().size();
  WriteFileBytes(CompactPath(), ReplacedAlbum());
  ScopedBstr name = Bstr(CompactPath());
  auto album = NewAlbum();
  const size_t held = HeapInUse();
  ResetHeapPeak();
  Calls::Reset();
  if (FAILED(album->CompactFile(name.get()))) AddNote("album: CompactFile FAILED");
  const Calls compact = Calls::Now();
  const size_t peak = HeapPeak() - held;
  const size_t after = FileBytes(CompactPath()).size();
  Calls minimum;
  minimum.read = 1 + kTracks + 1;
  minimum.move = minimum.read;
  minimum.write = 1;
  minimum.flush = 1;
  AddCalls("album: CompactFile (400 of 320 B)", compact, minimum);
  char line[200];
  std::snprintf(line, sizeof line,
                "album: CompactFile heap peak %zu bytes; album %zu bytes before (live %zu) "
                "-> peak / live = %.2f",
                peak, before, after, static_cast<double>(peak) / static_cast<double>(after));
  AddNote(line);
}

const FactsRegistration facts(Facts);

const bool registered = [] {
  Register("album/add400/library", Add400)->Unit(benchmark::kMillisecond);
  Register("album/add400/raw", Add400Raw)->Unit(benchmark::kMillisecond);
  Register("album/putall/library", PutAll)->Unit(benchmark::kMillisecond);
  Register("album/putall/raw", PutAllRaw)->Unit(benchmark::kMillisecond);
  Register("album/compact/library", Compact)->Unit(benchmark::kMillisecond);
  Register("album/compact/raw", CompactRaw)->Unit(benchmark::kMillisecond);
  AddRatio("album: Create + AddTrack x 400 (320 B lists)", "album/add400/library",
           "album/add400/raw");
  AddRatio("album: PutTrack x 399 (320 B lists)", "album/putall/library", "album/putall/raw");
  AddRatio("album: CompactFile of 400 (half dead) / raw copy of live", "album/compact/library",
           "album/compact/raw");
  return true;
}();

}  // namespace
}  // namespace bench
