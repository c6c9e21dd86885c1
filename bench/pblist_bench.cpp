// The playback list's track table edits against the same positioned reads and writes done
// with raw POSIX calls: 400 AddTrack calls on a new list, Move(1, c) on lists of 50 to 400
// entries, MoveTracks and DeleteTrackList over the full list. The raw side follows each
// operation's steps with the fewest calls they allow (contiguous writes of one step in one
// call, no transfers of zero bytes), so its call counts are the minimum the operation needs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/positioned_io.h"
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
  explicit RawList(int fd, std::string dir) : fd_(fd), dir_(dir) {}

  uint16_t Count() {
    uint8_t bytes[2] = {};
    raw::ReadAt(fd_, bytes, 2, kCountOffset);
    return Get16(bytes);
  }
  void PutCount(uint32_t count) {
    uint8_t bytes[2];
    Put16(bytes, count);
    raw::WriteAt(fd_, bytes, 2, kCountOffset);
  }
  void Stamp() {
    ++revision_;
    uint8_t bytes[6] = {0, 3};
    bytes[2] = static_cast<uint8_t>(revision_ >> 24);
    bytes[3] = static_cast<uint8_t>(revision_ >> 16);
    bytes[4] = static_cast<uint8_t>(revision_ >> 8);
    bytes[5] = static_cast<uint8_t>(revision_);
    raw::WriteAt(fd_, bytes, 6, kStampOffset);
    raw::WriteAt(fd_, bytes, 6, kTrailerStampOffset);
  }
  uint16_t FileNumber(uint16_t track) {
    uint8_t bytes[2] = {};
    raw::ReadAt(fd_, bytes, 2, 846 + 2u * track);
    return Get16(bytes);
  }
  void AddTrack(uint16_t number) {
    const uint16_t count = Count();
    uint8_t bytes[2];
    Put16(bytes, number);
    raw::WriteAt(fd_, bytes, 2, kTableOffset + 2u * count);
    PutCount(count + 1u);
    raw::Sync(fd_);
    Stamp();
  }
  void RemoveTrack(uint16_t track) {
    const uint16_t count = Count();
    const DWORD behind = 2u * (count - track);
    uint8_t bytes[kTableSize + 2];
    if (behind > 0) raw::ReadAt(fd_, bytes, behind, 848 + 2u * track);
    bytes[behind] = bytes[behind + 1] = 0;
    raw::WriteAt(fd_, bytes, behind + 2, 846 + 2u * track);
    PutCount(count - 1u);
    Stamp();
  }
  void InsertTrack(uint16_t track, uint16_t number) {
    const uint16_t count = Count();
    const DWORD moved = 2u * (count - track + 1u);
    uint8_t bytes[kTableSize + 2];
    Put16(bytes, number);
    if (moved > 0) raw::ReadAt(fd_, bytes + 2, moved, 846 + 2u * track);
    raw::WriteAt(fd_, bytes, moved + 2, 846 + 2u * track);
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
    raw::ReadAt(fd_, table, kTableSize, kTableOffset);
    for (uint16_t i = 0; i < deleted; ++i) {
      raw::Unlink(TrackName(dir_, Get16(table + 2u * (tracks[i] - 1u))));
    }
    for (uint16_t i = 0; i < deleted; ++i) Put16(table + 2u * (tracks[i] - 1u), 0);
    uint8_t kept[kTableSize] = {};
    uint32_t count = 0;
    for (uint32_t i = 0; i < kTableSize; i += 2) {
      if (Get16(table + i) != 0) std::memcpy(kept + 2 * count++, table + i, 2);
    }
    raw::WriteAt(fd_, kept, kTableSize, kTableOffset);
    PutCount(count);
    Stamp();
  }

 private:
  int fd_;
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
    for (uint16_t i = 0; i < kDeletedTracks; ++i) {
      picked.push_back(static_cast<uint16_t>(1 + 4 * i));
    }
    return picked;
  }();
  return tracks;
}

// The library and the raw side work on lists of their own, in directories of their own, one
// pair for each row.
std::string ListDir(bool library, int row = 0) {
  return Path((library ? "pblist-" : "pblist-raw-") + std::to_string(row)) + "/";
}
std::string ListPath(bool library, int row = 0) { return ListDir(library, row) + "PBLIST.KVP"; }

ComPtr<IKorvelAudioPbList3> NewList() {
  ComPtr<IKorvelAudioPbList3> list;
  korvel::CreateKorvelAudioPbList(nullptr, IID_IKorvelAudioPbList3, list.out());
  return list;
}

// A list file of `tracks` entries numbered 1 to `tracks`, as bytes.
std::vector<uint8_t> FullListImage(uint32_t tracks) {
  std::vector<uint8_t> image(kListSize, 0);
  Put16(image.data() + kCountOffset, tracks);
  for (uint32_t i = 0; i < tracks; ++i) Put16(image.data() + kTableOffset + 2 * i, i + 1);
  return image;
}

// Puts back a list of `tracks` entries and the audio files that DeleteTrackList removes.
void RestoreList(bool library, int row, uint32_t tracks) {
  WriteFileBytes(ListPath(library, row), FullListImage(tracks));
  for (uint16_t track : DeletedTracks()) {
    WriteFileBytes(TrackName(ListDir(library, row), track), {});
  }
}

void LibraryAdd400() {
  auto list = NewList();
  ScopedBstr name = Bstr(ListPath(true));
  Check(list->Create(name.get(), kReadWrite, 0), "Create");
  for (uint16_t i = 1; i <= kTracks; ++i) Check(list->AddTrack(i), "AddTrack");
  Check(list->Close(), "Close");
}

void RawAdd400() {
  const int fd = raw::Open(ListPath(false), O_RDWR | O_CREAT | O_TRUNC);
  static const std::vector<uint8_t> zeros(kListSize, 0);
  raw::WriteAt(fd, zeros.data(), kListSize, 0);
  RawList list(fd, ListDir(false));
  for (uint16_t i = 1; i <= kTracks; ++i) list.AddTrack(i);
  raw::Sync(fd);
  raw::Close(fd);
}

// One edit row: both sides' lists of `tracks` entries, open across the timed runs unless
// `fresh` asks for a full list before every run.
struct EditRow {
  int id = 0;
  uint32_t tracks = kTracks;
  bool fresh = false;
  ComPtr<IKorvelAudioPbList3> list;
  const korvel::platform::Env* opened_under = nullptr;
  int fd = -1;
  void OpenLibrary() {
    if (!EnvironmentChanged(&opened_under) && list && !fresh) return;
    if (list) list->Close();
    RestoreList(true, id, tracks);
    list = NewList();
    ScopedBstr name = Bstr(ListPath(true, id));
    Check(list->Open(name.get(), kReadWrite, 0), "Open");
  }
  void OpenRaw() {
    if (fd >= 0 && !fresh) return;
    if (fd >= 0) ::close(fd);
    RestoreList(false, id, tracks);
    fd = ::open(ListPath(false, id).c_str(), O_RDWR | O_CLOEXEC);
  }
};

// Why a list edit costs more than its raw calls, which it matches one for one.
constexpr char kAccessNote[] =
    "each access is a move and a transfer through the handle table and the environment, "
    "which the reference rows below time against one pread or pwrite; an edit is made of such "
    "accesses";

Case EditCase(const std::string& label, uint32_t tracks, bool fresh, int repeat,
              std::function<void(IKorvelAudioPbList3*)> library,
              std::function<void(RawList&)> raw) {
  static int rows = 0;
  auto row = std::make_shared<EditRow>();
  row->id = ++rows;
  FreshDir("pblist-" + std::to_string(row->id));
  FreshDir("pblist-raw-" + std::to_string(row->id));
  row->tracks = tracks;
  row->fresh = fresh;
  Case edit;
  edit.label = label;
  edit.target = 1.10;
  edit.note = kAccessNote;
  edit.repeat = repeat;
  edit.rounds = 21;  // microseconds a run: more rounds steady the median
  edit.prepare_library = [row] { row->OpenLibrary(); };
  edit.library = [row, library] { library(row->list.get()); };
  edit.prepare_raw = [row] { row->OpenRaw(); };
  edit.raw = [row, raw] {
    RawList list(row->fd, ListDir(false, row->id));
    raw(list);
  };
  return edit;
}

// What one positioned access through the platform layer (a move and a transfer, each through
// the handle table and the environment) costs against one pread or pwrite of the same two
// bytes: the list's edits are made of such accesses.
constexpr int kAccesses = 1000;

struct AccessFiles {
  korvel::platform::FileHandle handle = korvel::platform::kNoFile;
  const korvel::platform::Env* opened_under = nullptr;
  int fd = -1;
};

AccessFiles& Accesses() {
  static AccessFiles files = [] {
    AccessFiles made;
    WriteFileBytes(ListPath(true, 0), FullListImage(kTracks));
    WriteFileBytes(ListPath(false, 0), FullListImage(kTracks));
    made.fd = raw::Open(ListPath(false, 0), O_RDWR);
    return made;
  }();
  return files;
}

void OpenAccessFile() {
  AccessFiles& files = Accesses();
  if (!EnvironmentChanged(&files.opened_under)) return;
  if (files.handle != korvel::platform::kNoFile) korvel::platform::CloseFile(files.handle);
  files.handle = korvel::platform::OpenFile(ListPath(true, 0).c_str(), kReadWrite, 0,
                                            korvel::platform::Disposition::kOpenExisting);
}

void AddAccessCases() {
  Case read;
  read.label = "list: 1,000 platform reads of 2 bytes / pread (reference)";
  read.prepare_library = OpenAccessFile;
  read.library = [] {
    uint8_t bytes[2];
    for (int i = 0; i < kAccesses; ++i) {
      Check(korvel::ReadAt(Accesses().handle, kCountOffset, bytes, 2), "ReadAt");
    }
  };
  read.raw = [] {
    uint8_t bytes[2];
    for (int i = 0; i < kAccesses; ++i) raw::ReadAt(Accesses().fd, bytes, 2, kCountOffset);
  };
  AddCase(read);
  Case write = read;
  write.label = "list: 1,000 platform writes of 2 bytes / pwrite (reference)";
  write.library = [] {
    const uint8_t bytes[2] = {1, 0x90};
    for (int i = 0; i < kAccesses; ++i) {
      Check(korvel::WriteAt(Accesses().handle, kCountOffset, bytes, 2), "WriteAt");
    }
  };
  write.raw = [] {
    const uint8_t bytes[2] = {1, 0x90};
    for (int i = 0; i < kAccesses; ++i) raw::WriteAt(Accesses().fd, bytes, 2, kCountOffset);
  };
  AddCase(write);
}

void AddCases() {
  FreshDir("pblist-0");
  FreshDir("pblist-raw-0");
  Case add;
  add.label = "list: Create + AddTrack x 400 + Close";
  add.target = 1.10;
  add.note = kAccessNote;
  add.rounds = 5;
  add.library = LibraryAdd400;
  add.raw = RawAdd400;
  AddCase(add);

  for (uint32_t tracks : {50u, 100u, 200u, 400u}) {
    const auto last = static_cast<USHORT>(tracks);
    AddCase(EditCase(
        "list: Move(1, " + std::to_string(tracks) + ") on " + std::to_string(tracks) + " entries",
        tracks, false, 50,
        [last](IKorvelAudioPbList3* list) { Check(list->Move(1, last), "Move"); },
        [last](RawList& list) { list.Move(1, last); }));
  }
  AddCase(EditCase(
      "list: MoveTracks of 10 to the end of 400", kTracks, false, 20,
      [](IKorvelAudioPbList3* list) {
        std::vector<uint16_t> sources = MovedTracks();
        USHORT inserted = 0;
        Check(list->MoveTracks(kMovedTracks, sources.data(), kTracks + 1, &inserted), "MoveTracks");
      },
      [](RawList& list) { list.MoveTracks(kMovedTracks, MovedTracks().data(), kTracks + 1); }));
  AddCase(EditCase(
      "list: DeleteTrackList of 100 of 400 (files deleted)", kTracks, true, 1,
      [](IKorvelAudioPbList3* list) {
        std::vector<uint16_t> tracks = DeletedTracks();
        Check(list->DeleteTrackList(kDeletedTracks, tracks.data()), "DeleteTrackList");
      },
      [](RawList& list) { list.DeleteTrackList(kDeletedTracks, DeletedTracks().data()); }));
  AddAccessCases();
}

const Registration registration("list", AddCases);

}  // namespace
}  // namespace bench
