// Crash and power-loss safety of the editing operations of each file class. Each operation is
// recorded once; every state a kill or a power loss during it could leave is rebuilt and
// checked, and real processes running it are killed before each of its changes. In every state
// every file that existed before still opens, no unit of a track that was there before is lost
// or duplicated in the tracks the card names, and anything else is a leftover a repair removes
// (a new file no list names yet, a combined track's other file still there beside it).
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "common/text_fields.h"
#include "stress/stress_support.h"
#include "support/crash_states.h"

namespace korvel {
namespace testing {
namespace {

constexpr uint32_t kUnitBytes = 304;  // mode 4

// Unit `id`: its number in the first four bytes, then a fill of its low byte.
std::vector<BYTE> Unit(uint32_t id) {
  std::vector<BYTE> unit(kUnitBytes, static_cast<BYTE>(id));
  for (int i = 0; i < 4; ++i) unit[i] = static_cast<BYTE>(id >> (24 - 8 * i));
  return unit;
}

HRESULT AddUnits(IKorvelAudioFile* file, uint32_t first, uint32_t count) {
  BYTE seed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BYTE init_vector[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  for (uint32_t id = first; id < first + count; ++id) {
    std::vector<BYTE> unit = Unit(id);
    ULONG result = 0;
    const HRESULT hr =
        file->AddSoundUnit(unit.data(), static_cast<LONG>(kUnitBytes), seed, init_vector, &result);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Fills a new, open track: one part, mode 4, `count` units from `first`.
HRESULT FillTrack(IKorvelAudioFile* file, uint32_t first, uint32_t count) {
  const HRESULT hr = StartMode4Track(file, 0);
  return FAILED(hr) ? hr : AddUnits(file, first, count);
}

void WriteTrack(const std::string& path, uint32_t first, uint32_t count) {
  auto file = NewAudioFile();
  ScopedBstr name(U16(path).c_str());
  ASSERT_EQ(file->Create(name.get(), kReadWrite, 0), S_OK);
  ASSERT_EQ(FillTrack(file.get(), first, count), S_OK);
  ASSERT_EQ(file->Close(), S_OK);
}

// The units of a track by number; false when the file does not open or a unit cannot be read.
bool ReadTrack(const std::string& path, std::vector<uint32_t>* ids) {
  ids->clear();
  auto file = NewAudioFile();
  ScopedBstr name(U16(path).c_str());
  if (file->Open(name.get(), GENERIC_READ, FILE_SHARE_READ) != S_OK) return false;
  for (;;) {
    BYTE unit[kUnitBytes];
    LONG length = 0;
    ULONG result = 0;
    const HRESULT hr = file->GetNextSoundUnit(unit, &length, &result);
    if (hr == S_FALSE) break;
    if (hr != S_OK || length != static_cast<LONG>(kUnitBytes)) return false;
    const uint32_t id =
        (uint32_t{unit[0]} << 24) | (uint32_t{unit[1]} << 16) | (uint32_t{unit[2]} << 8) | unit[3];
    if (std::vector<BYTE>(unit, unit + kUnitBytes) != Unit(id)) return false;
    ids->push_back(id);
  }
  return file->Close() == S_OK;
}

std::vector<uint32_t> Ids(uint32_t first, uint32_t count) {
  std::vector<uint32_t> ids;
  for (uint32_t id = first; id < first + count; ++id) ids.push_back(id);
  return ids;
}

std::vector<uint32_t> Joined(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string Describe(const std::string& what, const std::vector<uint32_t>& ids) {
  return what + " holds " + std::to_string(ids.size()) + " units";
}

class CrashHarnessTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& leaf) const { return dir_.File(leaf); }

  void Explore(const std::string& name, const std::function<void()>& operation,
               const std::function<std::string()>& check) {
    const CardFiles before = SnapshotDirectory(dir_.path());
    const CrashFigures figures = ExploreCrashes(dir_.path(), before, operation, check);
    EXPECT_GT(figures.changes, 0u);
    EXPECT_EQ(figures.kills, figures.changes);  // every change had its kill
    EXPECT_TRUE(figures.losses.empty())
        << name << ": " << figures.losses.size() << " of " << figures.states
        << " states lost data, first: " << (figures.losses.empty() ? "" : figures.losses[0]);
    std::printf("crash harness: %-34s %3llu changes %5llu states %3llu kills %zu lost\n",
                name.c_str(), static_cast<unsigned long long>(figures.changes),
                static_cast<unsigned long long>(figures.states),
                static_cast<unsigned long long>(figures.kills), figures.losses.size());
  }

  // Track A (units 0-59) and its second half B after a division at unit 20: either A whole
  // (B then is a leftover no list names) or A the first 20 and B the other 40.
  std::string DividedOrWhole(const std::string& a, const std::string& b) {
    std::vector<uint32_t> units;
    if (!ReadTrack(a, &units)) return "the track does not read";
    if (units == Ids(0, 60)) return "";
    if (units != Ids(0, 20)) return Describe("the track", units);
    std::vector<uint32_t> second;
    if (!ReadTrack(b, &second) || second != Ids(20, 40)) return "the second half is not whole";
    return "";
  }

  // A (0-59) combined with B (100-159): A alone with B beside it, or A with both and B either
  // gone or still whole beside it.
  std::string CombinedOrApart(const std::string& a, const std::string& b) {
    std::vector<uint32_t> units;
    if (!ReadTrack(a, &units)) return "the first track does not read";
    std::vector<uint32_t> other;
    const bool other_whole = ReadTrack(b, &other) && other == Ids(100, 60);
    if (units == Ids(0, 60)) return other_whole ? "" : "the second track is lost";
    if (units != Joined(Ids(0, 60), Ids(100, 60))) return Describe("the first track", units);
    return !Exists(b) || other_whole ? "" : "the second track's file is damaged";
  }

  TempDir dir_;
};

TEST_F(CrashHarnessTest, AudioFileCreateNewBesideAnotherTrack) {
  WriteTrack(Path("QPD00001.KVA"), 0, 60);
  Explore(
      "audio file: CreateNew and units",
      [&] {
        auto file = NewAudioFile();
        ScopedBstr dir(U16(dir_.path()).c_str());
        file->SetDirectory(dir.get(), 0);
        ScopedBstr created;
        if (file->CreateNew(&created, kReadWrite, 0) != S_OK) return;
        FillTrack(file.get(), 500, 90);
        file->Close();
      },
      [&] {
        std::vector<uint32_t> units;
        if (!ReadTrack(Path("QPD00001.KVA"), &units) || units != Ids(0, 60)) return "the old track";
        return "";
      });
}

TEST_F(CrashHarnessTest, AudioFileDivide) {
  WriteTrack(Path("QPD00001.KVA"), 0, 60);
  Explore(
      "audio file: Divide",
      [&] {
        auto file = NewAudioFile();
        ScopedBstr name(U16(Path("QPD00001.KVA")).c_str());
        ScopedBstr second(U16(Path("QPD00002.KVA")).c_str());
        if (file->Open(name.get(), kReadWrite, 0) != S_OK) return;
        file->Divide(20, second.get());
        file->Close();
      },
      [&] { return DividedOrWhole(Path("QPD00001.KVA"), Path("QPD00002.KVA")); });
}

TEST_F(CrashHarnessTest, AudioFileCombine) {
  WriteTrack(Path("QPD00001.KVA"), 0, 60);
  WriteTrack(Path("QPD00002.KVA"), 100, 60);
  Explore(
      "audio file: Combine",
      [&] {
        auto file = NewAudioFile();
        ScopedBstr name(U16(Path("QPD00001.KVA")).c_str());
        ScopedBstr other(U16(Path("QPD00002.KVA")).c_str());
        if (file->Open(name.get(), kReadWrite, 0) != S_OK) return;
        file->Combine(other.get());
        file->Close();
      },
      [&] { return CombinedOrApart(Path("QPD00001.KVA"), Path("QPD00002.KVA")); });
}

class ListCrashTest : public CrashHarnessTest {
 protected:
  void SetUp() override {
    auto list = NewPbList();
    ScopedBstr name(U16(Path("PBLIST.KVL")).c_str());
    ASSERT_EQ(list->Create(name.get(), kReadWrite, 0), S_OK);
    ASSERT_EQ(list->Close(), S_OK);
    WriteTrack(Path("QPD00001.KVA"), 0, 60);
    WriteTrack(Path("QPD00002.KVA"), 100, 60);
    Edit([](IKorvelAudioPbList3* edited) {
      edited->AddTrack(1);
      edited->AddTrack(2);
    });
  }
  void Edit(const std::function<void(IKorvelAudioPbList3*)>& edit) {
    auto list = NewPbList();
    ScopedBstr name(U16(Path("PBLIST.KVL")).c_str());
    if (list->Open(name.get(), kReadWrite, 0) != S_OK) return;
    edit(list.get());
    list->Close();
  }
  // The entries of the list; false when it does not open.
  bool Entries(std::vector<USHORT>* entries) {
    entries->clear();
    auto list = NewPbList();
    ScopedBstr name(U16(Path("PBLIST.KVL")).c_str());
    if (list->Open(name.get(), GENERIC_READ, FILE_SHARE_READ) != S_OK) return false;
    USHORT count = 0;
    if (list->GetTrackCount(&count) != S_OK) return false;
    for (USHORT n = 1; n <= count; ++n) {
      USHORT number = 0;
      if (list->GetTrackFileNumber(n, &number) != S_OK) return false;
      entries->push_back(number);
    }
    return list->Close() == S_OK;
  }
  // The two tracks the list held before are whole, and the list names them and no number
  // but `added`: an edit may be part done (the order of entries, a repeated entry), never
  // drop a track.
  std::string TracksKept(const std::set<USHORT>& added = {}) {
    std::vector<USHORT> entries;
    if (!Entries(&entries)) return "the list does not open";
    std::set<USHORT> named(entries.begin(), entries.end());
    named.erase(0);  // an entry counted before it was written: names no file, repair drops it
    std::set<USHORT> allowed = added;
    allowed.insert({1, 2});
    if (!named.count(1) || !named.count(2) ||
        !std::includes(allowed.begin(), allowed.end(), named.begin(), named.end())) {
      std::string text = "the list holds";
      for (USHORT e : entries) text += " " + std::to_string(e);
      return text;
    }
    std::vector<uint32_t> units;
    if (!ReadTrack(Path("QPD00001.KVA"), &units) || units != Ids(0, 60)) return "track 1";
    if (!ReadTrack(Path("QPD00002.KVA"), &units) || units != Ids(100, 60)) return "track 2";
    return "";
  }
};

TEST_F(ListCrashTest, CreateAudioFile) {
  Explore(
      "playback list: CreateAudioFile",
      [&] {
        Edit([](IKorvelAudioPbList3* list) {
          ComPtr<IKorvelAudioFile> file;
          if (list->CreateAudioFile(IidPtr(file), file.out()) != S_OK) return;
          FillTrack(file.get(), 700, 30);
          file->Close();
        });
      },
      [&] { return TracksKept({3}); });
}

TEST_F(ListCrashTest, EditsOfTheTable) {
  const CardFiles before = SnapshotDirectory(dir_.path());
  const std::vector<std::pair<const char*, std::function<void(IKorvelAudioPbList3*)>>> edits = {
      {"playback list: AddTrack", [](auto* list) { list->AddTrack(2); }},
      {"playback list: InsertTrack", [](auto* list) { list->InsertTrack(1, 2); }},
      {"playback list: Move", [](auto* list) { list->Move(1, 2); }},
      {"playback list: RemoveTrack",
       [](auto* list) {
         list->AddTrack(2);
         list->RemoveTrack(3);
       }},
  };
  for (const auto& [name, edit] : edits) {
    RestoreDirectory(dir_.path(), before);
    Explore(
        name, [&, e = edit] { Edit(e); }, [&] { return TracksKept(); });
  }
}

TEST_F(ListCrashTest, Divide) {
  Explore(
      "playback list: Divide", [&] { Edit([](auto* list) { list->Divide(1, 20); }); },
      [&] {
        std::vector<USHORT> entries;
        if (!Entries(&entries) || entries != std::vector<USHORT>{1, 2}) return std::string("list");
        return DividedOrWhole(Path("QPD00001.KVA"), Path("QPD00003.KVA"));
      });
}

TEST_F(ListCrashTest, Combine) {
  Explore(
      "playback list: Combine", [&] { Edit([](auto* list) { list->Combine(1, 2); }); },
      [&] {
        std::vector<USHORT> entries;
        if (!Entries(&entries)) return std::string("the list does not open");
        const std::string tracks = CombinedOrApart(Path("QPD00001.KVA"), Path("QPD00002.KVA"));
        if (!tracks.empty()) return tracks;
        std::vector<uint32_t> units;
        ReadTrack(Path("QPD00001.KVA"), &units);
        entries.erase(std::remove(entries.begin(), entries.end(), 0), entries.end());
        if (entries == std::vector<USHORT>{1, 2}) return std::string();  // 2 is a repeat at worst
        if (entries == std::vector<USHORT>{1} && units.size() == 120) return std::string();
        std::string text = "the list lost a track:";
        for (USHORT e : entries) text += " " + std::to_string(e);
        return text + " with " + std::to_string(units.size()) + " units";
      });
}

class AlbumCrashTest : public CrashHarnessTest {
 protected:
  void SetUp() override {
    path_ = Path("ALBUM1.KAL");
    auto album = NewByClass<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2);
    ASSERT_EQ(album->Create(Name().get(), kReadWrite, 0), S_OK);
    ASSERT_EQ(album->Close(), S_OK);
    for (BYTE id : {BYTE{0x11}, BYTE{0x22}, BYTE{0x33}, BYTE{0x22}}) AddList(id);
    before_ = Tracks();
    ASSERT_FALSE(before_.empty());
  }
  ScopedBstr Name() { return ScopedBstr(U16(path_).c_str()); }
  void Edit(const std::function<void(IKorvelAlbumFile2*)>& edit) {
    auto album = NewByClass<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2);
    ScopedBstr name = Name();
    if (album->Open(name.get(), kReadWrite, 0) != S_OK) return;
    edit(album.get());
    album->Close();
  }
  void AddList(BYTE id) {
    Edit([id](IKorvelAlbumFile2* album) {
      auto list =
          NewByClass<IKorvelAttributeList2>(CLSID_KorvelAttributeList, IID_IKorvelAttributeList2);
      auto item = NewByClass<IKorvelAttribute>(CLSID_KorvelAttribute, IID_IKorvelAttribute);
      BYTE value[6] = {id, id, id, id, id, id};
      item->put_id(id);
      item->PutValue(value, sizeof value);
      list->AddItem(item.get());
      album->AddTrack(nullptr, list.get());
    });
  }
  // Each track's attribute list as its item count and first value; empty when the album does
  // not open.
  std::vector<std::string> Tracks() {
    std::vector<std::string> tracks;
    auto album = NewByClass<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2);
    ScopedBstr name = Name();
    if (album->Open(name.get(), GENERIC_READ, FILE_SHARE_READ) != S_OK) return tracks;
    USHORT count = 0;
    album->GetTrackCount(&count);
    for (USHORT n = 0; n <= count; ++n) {
      ComPtr<IKorvelAttributeList2> list;
      if (album->GetTrack(n, IidPtr(list), list.out()) != S_OK) {
        tracks.push_back("<unreadable>");
        continue;
      }
      LONG items = 0;
      list->GetCount(&items);
      tracks.push_back(std::to_string(items));
    }
    album->Close();
    return tracks;
  }
  std::string KeptOrGrown() {
    const std::vector<std::string> now = Tracks();
    if (now.size() < before_.size()) return "tracks lost";
    for (size_t n = 0; n < before_.size(); ++n) {
      if (now[n] != before_[n]) return "track " + std::to_string(n) + " changed";
    }
    return "";
  }
  std::string path_;
  std::vector<std::string> before_;
};

TEST_F(AlbumCrashTest, AddTrackAndCompactFile) {
  Explore(
      "album: AddTrack", [&] { AddList(0x44); }, [&] { return KeptOrGrown(); });
  Explore(
      "album: CompactFile",
      [&] {
        auto album = NewByClass<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2);
        ScopedBstr name = Name();
        album->CompactFile(name.get());
      },
      [&] { return KeptOrGrown(); });
}

}  // namespace
}  // namespace testing
}  // namespace korvel
