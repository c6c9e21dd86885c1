// Albums of 50 to 400 track lists: AddTrack x 400 on a new album, PutTrack of every track, and
// CompactFile of the album left behind, each against raw POSIX I/O of the same bytes at the
// same offsets; and the heap held during compaction against the album's live bytes.
//
// A region must start within 65535 four-byte units of the data origin, so an album holds at
// most 256 KB of lists, dead ones included: 400 lists of 1 KB do not fit. Each list here is one
// 320-byte record, so that the 400 lists and one replacement of each (256 KB) fit.
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "attributes/list_region.h"
#include "bench_support.h"
#include "shell/class_creators.h"

namespace bench {
namespace {

constexpr uint16_t kTracks = 400;
constexpr LONG kValueSize = 308;   // a 320-byte record
constexpr DWORD kSkeleton = 1664;  // header and directory: the data origin of a new album
constexpr DWORD kEntriesOffset = 48;

std::string AlbumPath() { return Path("ALBUM.KVL"); }
std::string RawPath() { return Path("RAW.KVL"); }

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
  korvel::ScopedTaskMem<BYTE> data;
  LONG size = 0;
  records->GetListData(&size, &data);
  return std::vector<uint8_t>(data.get(), data.get() + size);
}

void Put16(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value);
}

uint32_t Get16(const uint8_t* bytes) { return static_cast<uint32_t>(bytes[0] << 8 | bytes[1]); }

const std::vector<std::vector<uint8_t>>& Regions() {
  static const std::vector<std::vector<uint8_t>> regions = [] {
    std::vector<std::vector<uint8_t>> made;
    for (uint32_t n = 0; n <= kTracks; ++n) made.push_back(ListBytes(n));
    return made;
  }();
  return regions;
}

// A new album of `tracks` track lists, added one by one.
HRESULT LibraryAdd(const std::string& path, uint16_t tracks) {
  auto album = NewAlbum();
  ScopedBstr name = Bstr(path);
  HRESULT hr = album->Create(name.get(), kReadWrite, 0);
  _KVAL_FILEHEADER header;
  album->InitHeader(&header);
  header.m_Offset = kSkeleton;  // the origin the object counts from
  if (SUCCEEDED(hr)) hr = album->PutHeader(&header);
  for (uint16_t n = 1; SUCCEEDED(hr) && n <= tracks; ++n) {
    hr = album->AddTrack(&IID_IKorvelAttributeList, Lists()[n].get());
  }
  const HRESULT closed = album->Close();
  return FAILED(hr) ? hr : closed;
}

// AddTrack's steps done raw: read the count, append the records at the end, write the entry
// and the count, flush.
void RawAdd(const std::string& path, uint16_t tracks) {
  const int fd = raw::Open(path, O_RDWR | O_CREAT | O_TRUNC);
  std::vector<uint8_t> skeleton(kSkeleton, 0);
  skeleton[0] = 'A';
  skeleton[1] = 'L';
  skeleton[2] = '-';
  skeleton[3] = '0';
  Put16(skeleton.data() + 14, kSkeleton);
  raw::WriteAt(fd, skeleton.data(), kSkeleton, 0);
  uint64_t end = kSkeleton;
  for (uint16_t n = 1; n <= tracks; ++n) {
    uint8_t count[2];
    raw::ReadAt(fd, count, 2, 4);
    const std::vector<uint8_t>& region = Regions()[n];
    raw::WriteAt(fd, region.data(), region.size(), end);
    uint8_t entry[4];
    Put16(entry, static_cast<uint32_t>((end - kSkeleton) / 4));
    Put16(entry + 2, static_cast<uint32_t>(region.size() / 4));
    raw::WriteAt(fd, entry, 4, kEntriesOffset + 4u * (n - 1u));
    end += region.size();
    Put16(count, n);
    raw::WriteAt(fd, count, 2, 4);
    raw::Sync(fd);
  }
  raw::Sync(fd);
  raw::Close(fd);
}

HRESULT LibraryPutAll(IKorvelAlbumFile2* album, uint16_t tracks) {
  HRESULT hr = S_OK;
  for (uint16_t n = 1; SUCCEEDED(hr) && n < tracks; ++n) {
    hr = album->PutTrack(n, &IID_IKorvelAttributeList, Lists()[kTracks - n + 1].get());
  }
  return hr;
}

// PutTrack's steps done raw: count, append, the old entry read and the new one written, the
// released entry searched (one read up to the data origin) and written, flush.
void RawPutAll(int fd, uint16_t tracks, uint64_t end) {
  for (uint16_t n = 1; n < tracks; ++n) {
    uint8_t count[2];
    raw::ReadAt(fd, count, 2, 4);
    const std::vector<uint8_t>& region = Regions()[kTracks - n + 1];
    raw::WriteAt(fd, region.data(), region.size(), end);
    uint8_t old_entry[4], entry[4];
    raw::ReadAt(fd, old_entry, 4, kEntriesOffset + 4u * (n - 1u));
    Put16(entry, static_cast<uint32_t>((end - kSkeleton) / 4));
    Put16(entry + 2, static_cast<uint32_t>(region.size() / 4));
    raw::WriteAt(fd, entry, 4, kEntriesOffset + 4u * (n - 1u));
    end += region.size();
    uint8_t behind[kSkeleton];
    const uint32_t search = kEntriesOffset + 4u * tracks;
    raw::ReadAt(fd, behind, kSkeleton - search, search);
    old_entry[2] |= 0x80;
    raw::WriteAt(fd, old_entry, 4, search);
    raw::Sync(fd);
  }
}

// The album of 400 lists as AddTrack leaves it.
const std::vector<uint8_t>& FullAlbum() {
  static const std::vector<uint8_t> bytes = [] {
    Check(LibraryAdd(Path("FULL.KVL"), kTracks), "building the album");
    return FileBytes(Path("FULL.KVL"));
  }();
  return bytes;
}

// The album of `tracks` lists that every PutTrack replaced once: half of it dead space.
const std::vector<uint8_t>& ReplacedAlbum(uint16_t tracks) {
  static std::map<uint16_t, std::vector<uint8_t>> albums;
  std::vector<uint8_t>& bytes = albums[tracks];
  if (bytes.empty()) {
    const std::string path = Path("REPLACED.KVL");
    Check(LibraryAdd(path, tracks), "building the album");
    auto album = NewAlbum();
    ScopedBstr name = Bstr(path);
    Check(album->Open(name.get(), kReadWrite, 0), "Open");
    Check(album->PutTrack(0, &IID_IKorvelAttributeList, Lists()[0].get()), "PutTrack(0)");
    Check(LibraryPutAll(album.get(), tracks), "PutTrack");
    album->Close();
    bytes = FileBytes(path);
  }
  return bytes;
}

// The lists a compaction with validation loads each live region into: the album list holds
// plain attributes, a track list may hold a timed structure (the factories the album uses).
struct ValidatingLists {
  ComPtr<IKorvelAttributeList> album, track;
  ValidatingLists() {
    album = NewList(CLSID_KorvelAttributeFactory);
    track = NewList(CLSID_KVALFactory);
  }
  static ComPtr<IKorvelAttributeList> NewList(REFCLSID factory_class) {
    ComPtr<IKorvelAttributeList> list;
    korvel::CreateKorvelAttributeList(nullptr, IID_IKorvelAttributeList, list.out());
    ComPtr<IKorvelAttributeFactory> factory;
    Check(CoCreateInstance(factory_class, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IKorvelAttributeFactory, factory.out()),
          "factory");
    Check(list->SetAttributeFactory(factory.get()), "SetAttributeFactory");
    return list;
  }
  // Parses the region's records as the album's loading does.
  void Load(uint32_t n, const uint8_t* bytes, uint32_t size, uint32_t start) {
    IKorvelAttributeList* list = n == 0 ? album.get() : track.get();
    list->Unload();
    DWORD position = 0;
    Check(korvel::LoadListFromBytes(list, bytes, size, start, start + size, 0, &position),
          "loading a region");
  }
};

// The live bytes copied raw: header and directory in one read, each live region in one read
// into the new image, which is written in one piece, flushed and put in the old one's place.
// With `lists`, each region is also parsed through the attribute factory after its read.
void RawCompact(const std::string& source, ValidatingLists* lists = nullptr) {
  const std::string staging = source + ".compact";
  const int in = raw::Open(source, O_RDONLY);
  std::vector<uint8_t> out(kSkeleton);
  raw::ReadAt(in, out.data(), kSkeleton, 0);
  const uint32_t count = Get16(out.data() + 4);
  std::vector<uint8_t> entries(out.begin() + 44, out.begin() + 48 + 4 * count);
  std::memset(out.data() + 44, 0, kSkeleton - 44);
  size_t live = kSkeleton;
  for (uint32_t n = 0; n <= count; ++n) live += 4 * Get16(entries.data() + 4 * n + 2);
  out.resize(live);
  size_t at = kSkeleton;
  for (uint32_t n = 0; n <= count; ++n) {
    const uint32_t start = kSkeleton + 4 * Get16(entries.data() + 4 * n);
    const uint32_t size = 4 * Get16(entries.data() + 4 * n + 2);
    raw::ReadAt(in, out.data() + at, size, start);
    if (lists != nullptr) lists->Load(n, out.data() + at, size, start);
    Put16(out.data() + 44 + 4 * n, static_cast<uint32_t>((at - kSkeleton) / 4));
    Put16(out.data() + 46 + 4 * n, size / 4);
    at += size;
  }
  raw::Close(in);
  const int fd = raw::Open(staging, O_RDWR | O_CREAT | O_TRUNC);
  raw::WriteAt(fd, out.data(), out.size(), 0);
  raw::Sync(fd);
  raw::Close(fd);
  raw::Rename(staging, source);
}

void LibraryCompact() {
  auto album = NewAlbum();
  ScopedBstr name = Bstr(AlbumPath());
  Check(album->CompactFile(name.get()), "CompactFile");
}

// Compaction's heap peak against the live bytes it writes.
void NoteCompactionHeap(uint16_t tracks) {
  const std::string path = Path("HEAP.KVL");
  WriteFileBytes(path, ReplacedAlbum(tracks));
  ScopedBstr name = Bstr(path);
  auto album = NewAlbum();
  const size_t held = HeapInUse();
  ResetHeapPeak();
  Check(album->CompactFile(name.get()), "CompactFile");
  const size_t peak = HeapPeak() - held;
  const size_t live = FileBytes(path).size();
  char line[200];
  std::snprintf(line, sizeof line,
                "album: CompactFile of %u lists: heap peak %zu bytes, album %zu bytes before, "
                "%zu live -> peak / live = %.2f",
                tracks, peak, ReplacedAlbum(tracks).size(), live,
                static_cast<double>(peak) / static_cast<double>(live));
  AddNote(line);
}

void AddCases() {
  Regions();
  Case add;
  add.label = "album: Create + AddTrack x 400 (320 B lists)";
  add.target = 1.10;
  add.rounds = 5;
  add.library = [] { Check(LibraryAdd(AlbumPath(), kTracks), "AddTrack"); };
  add.raw = [] { RawAdd(RawPath(), kTracks); };
  add.note =
      "fewer calls than the raw side; the rest is per-call CPU: each list's records rendered, "
      "the directory entry and count encoded";
  AddCase(add);

  Case put;
  put.label = "album: PutTrack x 399 (320 B lists)";
  put.target = 1.10;
  put.rounds = 5;
  put.prepare_library = [] { WriteFileBytes(AlbumPath(), FullAlbum()); };
  put.library = [] {
    auto album = NewAlbum();
    ScopedBstr name = Bstr(AlbumPath());
    Check(album->Open(name.get(), kReadWrite, 0), "Open");
    Check(LibraryPutAll(album.get(), kTracks), "PutTrack");
    Check(album->Close(), "Close");
  };
  put.prepare_raw = [] { WriteFileBytes(RawPath(), FullAlbum()); };
  put.raw = [] {
    const int fd = raw::Open(RawPath(), O_RDWR);
    RawPutAll(fd, kTracks, FullAlbum().size());
    raw::Sync(fd);
    raw::Close(fd);
  };
  put.note = "both sides open the album and close it (with the flush Close makes)";
  AddCase(put);

  for (uint16_t tracks : {uint16_t{50}, uint16_t{100}, uint16_t{200}, uint16_t{400}}) {
    Case compact;
    compact.label = "album: CompactFile of " + std::to_string(tracks) + " (half dead) / live copy";
    compact.target = 1.20;
    compact.prepare_library = [tracks] { WriteFileBytes(AlbumPath(), ReplacedAlbum(tracks)); };
    compact.library = LibraryCompact;
    compact.prepare_raw = [tracks] { WriteFileBytes(RawPath(), ReplacedAlbum(tracks)); };
    compact.raw = [] { RawCompact(RawPath()); };
    compact.note =
        "every live list is parsed through the attribute factory and rendered back; see the "
        "reference row";
    AddCase(compact);
  }
  // The validation compaction must make, done on the raw side too: each live region, once
  // read, parsed through the factory the album uses.
  Case validated;
  validated.label = "album: CompactFile of 400 / live copy with each list parsed (reference)";
  validated.prepare_library = [] { WriteFileBytes(AlbumPath(), ReplacedAlbum(kTracks)); };
  validated.library = LibraryCompact;
  validated.prepare_raw = [] { WriteFileBytes(RawPath(), ReplacedAlbum(kTracks)); };
  validated.raw = [] {
    static ValidatingLists lists;
    RawCompact(RawPath(), &lists);
  };
  AddCase(validated);
  NoteCompactionHeap(kTracks);
}

const Registration registration("album", AddCases);

}  // namespace
}  // namespace bench
