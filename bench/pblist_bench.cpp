// The playback list's track table edits against the same positioned reads and writes done
// raw: 400 AddTrack calls on a new list, Move, MoveTracks and DeleteTrackList over the full
// list. The raw side follows each operation's steps with the fewest calls they allow
// (contiguous writes of one step in one call, no transfers of zero bytes), so its call
// counts are the minimum that the operation needs.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "shell/class_creators.h"

namespace bench {
namespace {

constexpr uint32_t kListSize = 16384;
constexpr uint32_t kTracks = 400;
constexpr DWORD kCountOffset = 22;
constexpr DWORD kTableOffset = 848;
constexpr DWORD kTableSize = 800;
constexpr DWORD kStampOffset = 6;
constexpr DWORD kTrailerStampOffset = 16374;
// MoveTracks: every 40th track to the end; DeleteTrackList: every 4th track.
constexpr uint16_t kMovedTracks = 10;
constexpr uint16_t kDeletedTracks = 100;

uint16_t Get16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }
void Put16(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value);
}

std::string TrackName(const std::string& dir, uint16_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "QPD%05X.KVA", number);
  return dir + name;
}

// The list edits done by hand with raw platform calls.
class RawList {
 public:
  explicit RawList(platform::FileHandle file, std::string dir) : file_(file), dir_(dir) {}

  uint16_t Count() {
    uint8_t bytes[2] = {};
    RawReadAt(file_, kCountOffset, bytes, 2);
    return Get16(bytes);
  }
  void PutCount(uint32_t count) {
    uint8_t bytes[2];
    Put16(bytes, count);
    RawWriteAt(file_, kCountOffset, bytes, 2);
  }
  void Stamp() {
    ++revision_;
    uint8_t bytes[6] = {0, 3};
    bytes[2] = static_cast<uint8_t>(revision_ >> 24);
    bytes[3] = static_cast<uint8_t>(revision_ >> 16);
    bytes[4] = static_cast<uint8_t>(revision_ >> 8);
    bytes[5] = static_cast<uint8_t>(revision_);
    RawWriteAt(file_, kStampOffset, bytes, 6);
    RawWriteAt(file_, kTrailerStampOffset, bytes, 6);
  }
  uint16_t FileNumber(uint16_t track) {
    uint8_t bytes[2] = {};
    RawReadAt(file_, 846 + 2u * track, bytes, 2);
    return Get16(bytes);
  }
  void AddTrack(uint16_t number) {
    const uint16_t count = Count();
    uint8_t bytes[2];
    Put16(bytes, number);
    RawWriteAt(file_, kTableOffset + 2u * count, bytes, 2);
    PutCount(count + 1u);
    platform::FlushFileBuffers(file_);
    Stamp();
  }
  void RemoveTrack(uint16_t track) {
    const uint16_t count = Count();
    const DWORD behind = 2u * (count - track);
    uint8_t bytes[kTableSize + 2];
    if (behind > 0) RawReadAt(file_, 848 + 2u * track, bytes, behind);
    bytes[behind] = bytes[behind + 1] = 0;
    RawWriteAt(file_, 846 + 2u * track, bytes, behind + 2);
    PutCount(count - 1u);
    Stamp();
  }
  void InsertTrack(uint16_t track, uint16_t number) {
    const uint16_t count = Count();
    const DWORD moved = 2u * (count - track + 1u);
    uint8_t bytes[kTableSize + 2];
    Put16(bytes, number);
    if (moved > 0) RawReadAt(file_, 846 + 2u * track, bytes + 2, moved);
    RawWriteAt(file_, 846 + 2u * track, bytes, moved + 2);
    PutCount(count + 1u);
    Stamp();
  }
  void Move(uint16_t source, uint16_t destination) {
    const uint16_t number = FileNumber(source);
    const uint16_t count = Count();
    if (count == 0) return;
    if (destination == count + 1) destination = count;
    RemoveTrack(source);
    InsertTrack(destination, number);
    Stamp();
  }
  void MoveTracks(uint16_t moved, const uint16_t* sources, uint16_t destination) {
    std::vector<uint16_t> numbers(moved);
    uint16_t before = 0;
    for (uint16_t i = 0; i < moved; ++i) {
      numbers[i] = FileNumber(sources[i]);
      if (sources[i] < destination) ++before;
    }
    for (int i = moved - 1; i >= 0; --i) RemoveTrack(sources[i]);
    for (uint16_t i = 0; i < moved; ++i) {
      InsertTrack(static_cast<uint16_t>(destination - before + i), numbers[i]);
    }
    Stamp();
  }
  // The table is read once: the files' numbers come from it, and nothing changes it before
  // it is rewritten.
  void DeleteTrackList(uint16_t deleted, const uint16_t* tracks) {
    uint8_t table[kTableSize];
    RawReadAt(file_, kTableOffset, table, kTableSize);
    for (uint16_t i = 0; i < deleted; ++i) {
      platform::DeleteFile(TrackName(dir_, Get16(table + 2u * (tracks[i] - 1u))).c_str());
    }
    for (uint16_t i = 0; i < deleted; ++i) Put16(table + 2u * (tracks[i] - 1u), 0);
    uint8_t kept[kTableSize] = {};
    uint32_t count = 0;
    for (uint32_t i = 0; i < kTableSize; i += 2) {
      if (Get16(table + i) != 0) std::memcpy(kept + 2 * count++, table + i, 2);
    }
    RawWriteAt(file_, kTableOffset, kept, kTableSize);
    PutCount(count);
    Stamp();
  }

 private:
  platform::FileHandle file_;
  std::string dir_;
  uint32_t revision_ = 0;
};

const std::vector<uint16_t>& MovedTracks() {
  static const std::vector<uint16_t> tracks = [] {
    std::vector<uint16_t> picked;
    for (uint16_t i = 0; i < kMovedTracks; ++i) picked.push_back(static_cast<uint16_t>(1 + 40 * i));
    return picked;
  }();
  return tracks;
}

const std::vector<uint16_t>& DeletedTracks() {
  static const std::vector<uint16_t> tracks = [] {
    std::vector<uint16_t> picked;
    for (uint16_t i = 0; i < kDeletedTracks; ++i)
      picked.push_back(static_cast<uint16_t>(1 + 4 * i));
    return picked;
  }();
  return tracks;
}

std::string ListDir() { return Path("pblist") + "/"; }
std::string ListPath() { return ListDir() + "PBLIST.KVP"; }

ComPtr<IKorvelAudioPbList3> NewList() {
  ComPtr<IKorvelAudioPbList3> list;
  korvel::CreateKorvelAudioPbList(nullptr, IID_IKorvelAudioPbList3, list.out());
  return list;
}

// A list file of 400 entries numbered 1 to 400, as bytes.
std::vector<uint8_t> FullListImage() {
  std::vector<uint8_t> image(kListSize, 0);
  Put16(image.data() + kCountOffset, kTracks);
  for (uint32_t i = 0; i < kTracks; ++i) Put16(image.data() + kTableOffset + 2 * i, i + 1);
  return image;
}

// Puts back the full list and the audio files that DeleteTrackList removes (empty files).
void RestoreFullList() {
  WriteFileBytes(ListPath(), FullListImage());
  for (uint16_t track : DeletedTracks()) WriteFileBytes(TrackName(ListDir(), track), {});
}

platform::FileHandle OpenRaw() {
  return platform::OpenFile(ListPath().c_str(), kReadWrite, 0,
                            platform::Disposition::kOpenExisting);
}

void LibraryAdd400() {
  auto list = NewList();
  ScopedBstr name = Bstr(ListPath());
  list->Create(name.get(), kReadWrite, 0);
  for (uint16_t i = 1; i <= kTracks; ++i) list->AddTrack(i);
  list->Close();
}

void RawAdd400() {
  const platform::FileHandle file =
      platform::OpenFile(ListPath().c_str(), kReadWrite, 0, platform::Disposition::kCreateAlways);
  static const std::vector<uint8_t> zeros(kListSize, 0);
  RawWriteAt(file, 0, zeros.data(), kListSize);
  RawList raw(file, ListDir());
  for (uint16_t i = 1; i <= kTracks; ++i) raw.AddTrack(i);
  platform::FlushFileBuffers(file);
  platform::CloseFile(file);
}

void Add400(benchmark::State& state) {
  for (auto _ : state) LibraryAdd400();
}
void Add400Raw(benchmark::State& state) {
  for (auto _ : state) RawAdd400();
}

void Move(benchmark::State& state) {
  RestoreFullList();
  auto list = NewList();
  ScopedBstr name = Bstr(ListPath());
  BENCH_OK(state, list->Open(name.get(), kReadWrite, 0));
  for (auto _ : state) BENCH_OK(state, list->Move(1, kTracks));
  list->Close();
}
void MoveRaw(benchmark::State& state) {
  RestoreFullList();
  const platform::FileHandle file = OpenRaw();
  RawList raw(file, ListDir());
  for (auto _ : state) raw.Move(1, kTracks);
  platform::CloseFile(file);
}

void MoveTracks(benchmark::State& state) {
  RestoreFullList();
  auto list = NewList();
  ScopedBstr name = Bstr(ListPath());
  BENCH_OK(state, list->Open(name.get(), kReadWrite, 0));
  std::vector<uint16_t> sources = MovedTracks();
  USHORT inserted = 0;
  for (auto _ : state) {
    BENCH_OK(state, list->MoveTracks(kMovedTracks, sources.data(), kTracks + 1, &inserted));
  }
  list->Close();
}
void MoveTracksRaw(benchmark::State& state) {
  RestoreFullList();
  const platform::FileHandle file = OpenRaw();
  RawList raw(file, ListDir());
  for (auto _ : state) raw.MoveTracks(kMovedTracks, MovedTracks().data(), kTracks + 1);
  platform::CloseFile(file);
}

void DeleteTrackList(benchmark::State& state) {
  ScopedBstr name = Bstr(ListPath());
  std::vector<uint16_t> tracks = DeletedTracks();
  for (auto _ : state) {
    state.PauseTiming();
    RestoreFullList();
    auto list = NewList();
    list->Open(name.get(), kReadWrite, 0);
    state.ResumeTiming();
    BENCH_OK(state, list->DeleteTrackList(kDeletedTracks, tracks.data()));
    state.PauseTiming();
    list->Close();
    state.ResumeTiming();
  }
}
void DeleteTrackListRaw(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    RestoreFullList();
    const platform::FileHandle file = OpenRaw();
    RawList raw(file, ListDir());
    state.ResumeTiming();
    raw.DeleteTrackList(kDeletedTracks, DeletedTracks().data());
    state.PauseTiming();
    platform::CloseFile(file);
    state.ResumeTiming();
  }
}

// One call of each operation, counted on both sides.
void Facts() {
  FreshDir("pblist");
  Calls::Reset();
  LibraryAdd400();
  const Calls add_library = Calls::Now();
  Calls::Reset();
  RawAdd400();
  AddCalls("list: Create + AddTrack x 400 + Close", add_library, Calls::Now());

  auto list = NewList();
  ScopedBstr name = Bstr(ListPath());
  std::vector<uint16_t> moved = MovedTracks();
  std::vector<uint16_t> deleted = DeletedTracks();
  USHORT inserted = 0;
  const auto count_both = [&](const char* label, auto library_op, auto raw_op) {
    RestoreFullList();
    list->Open(name.get(), kReadWrite, 0);
    Calls::Reset();
    library_op();
    const Calls library = Calls::Now();
    list->Close();
    RestoreFullList();
    const platform::FileHandle file = OpenRaw();
    RawList raw(file, ListDir());
    Calls::Reset();
    raw_op(raw);
    const Calls minimum = Calls::Now();
    platform::CloseFile(file);
    AddCalls(label, library, minimum);
  };
  count_both(
      "list: AddTrack (on 399 entries)",
      [&] {
        list->RemoveTrack(kTracks);
        list->AddTrack(1);
      },
      [&](RawList& raw) {
        raw.RemoveTrack(kTracks);
        raw.AddTrack(1);
      });
  count_both(
      "list: Move(1, 400) on 400 entries", [&] { list->Move(1, kTracks); },
      [&](RawList& raw) { raw.Move(1, kTracks); });
  count_both(
      "list: MoveTracks of 10 to the end",
      [&] { list->MoveTracks(kMovedTracks, moved.data(), kTracks + 1, &inserted); },
      [&](RawList& raw) { raw.MoveTracks(kMovedTracks, moved.data(), kTracks + 1); });
  count_both(
      "list: DeleteTrackList of 100 of 400",
      [&] { list->DeleteTrackList(kDeletedTracks, deleted.data()); },
      [&](RawList& raw) { raw.DeleteTrackList(kDeletedTracks, deleted.data()); });
  AddNote(
      "list: \"AddTrack (on 399 entries)\" counts a RemoveTrack before it on both sides; the "
      "minimum is the steps of each operation with contiguous writes of a step joined.");
}

const FactsRegistration facts(Facts);

const bool registered = [] {
  Register("list/add400/library", Add400)->Unit(benchmark::kMillisecond);
  Register("list/add400/raw", Add400Raw)->Unit(benchmark::kMillisecond);
  Register("list/move/library", Move)->Unit(benchmark::kMicrosecond);
  Register("list/move/raw", MoveRaw)->Unit(benchmark::kMicrosecond);
  Register("list/movetracks/library", MoveTracks)->Unit(benchmark::kMicrosecond);
  Register("list/movetracks/raw", MoveTracksRaw)->Unit(benchmark::kMicrosecond);
  Register("list/deletelist/library", DeleteTrackList)->Unit(benchmark::kMicrosecond);
  Register("list/deletelist/raw", DeleteTrackListRaw)->Unit(benchmark::kMicrosecond);
  AddRatio("list: Create + AddTrack x 400 + Close", "list/add400/library", "list/add400/raw");
  AddRatio("list: Move(1, 400) on 400 entries", "list/move/library", "list/move/raw");
  AddRatio("list: MoveTracks of 10 to the end of 400", "list/movetracks/library",
           "list/movetracks/raw");
  AddRatio("list: DeleteTrackList of 100 of 400 (files deleted)", "list/deletelist/library",
           "list/deletelist/raw");
  return true;
}();

}  // namespace
}  // namespace bench
