// Runs one library operation between two marker calls, so that `strace -f` shows exactly the
// system calls it makes: bench/syscall_counts.sh counts them.
//   korvel_syscall_probe read|write|move|compact|card|number DIR
// read: GetNextSoundUnit over a 100,000-unit mode 4 track; write: the same track with
// AddSoundUnit and Close; move: Move(1, 400) on a list of 400 entries; compact: CompactFile of
// an album of 400 track lists, each replaced once; card: one track of the card bench put through
// the list; number: SetDirectory, CreateNew and Close in a directory that holds one numbered
// file, made by the same steps before.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "shell/class_creators.h"
#include "track_writer.h"

namespace {

using korvel::ComPtr;
using korvel::ScopedBstr;

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t kUnits = bench::kTrackUnits;
constexpr uint32_t kUnitSize = bench::kModeFourUnitSize;
constexpr uint16_t kTracks = 400;

// The markers: calls nothing else makes, easy to find in a trace.
void Mark(const char* what) { ::access(what, F_OK); }

bool Measured(const std::function<bool()>& operation) {
  Mark("/korvel-probe-begin");
  const bool ok = operation();
  Mark("/korvel-probe-end");
  return ok;
}

bool ReadTrack(const std::string& path) {
  ComPtr<IKorvelAudioFile> file;
  korvel::CreateKorvelAudioFile(nullptr, IID_IKorvelAudioFile, file.out());
  ScopedBstr name = bench::WideName(path);
  if (file->Open(name.get(), GENERIC_READ, 0) != S_OK) return false;
  BYTE unit[kUnitSize];
  LONG length = 0;
  ULONG result = 0;
  uint32_t read = 0;
  const bool ok = Measured([&] {
    while (file->GetNextSoundUnit(unit, &length, &result) == S_OK) ++read;
    return read == kUnits;
  });
  file->Close();
  return ok;
}

bool MoveInList(const std::string& dir) {
  ComPtr<IKorvelAudioPbList3> list;
  korvel::CreateKorvelAudioPbList(nullptr, IID_IKorvelAudioPbList3, list.out());
  ScopedBstr name = bench::WideName(dir + "/PBLIST.KVP");
  if (list->Create(name.get(), kReadWrite, 0) != S_OK) return false;
  for (uint16_t i = 1; i <= kTracks; ++i) {
    if (list->AddTrack(i) != S_OK) return false;
  }
  const bool ok = Measured([&] { return list->Move(1, kTracks) == S_OK; });
  return list->Close() == S_OK && ok;
}

ComPtr<IKorvelAttributeList> OneRecordList(uint32_t n) {
  ComPtr<IKorvelAttributeList> list;
  korvel::CreateKorvelAttributeList(nullptr, IID_IKorvelAttributeList, list.out());
  ComPtr<IKorvelAttribute> attribute;
  korvel::CreateKorvelAttribute(nullptr, IID_IKorvelAttribute, attribute.out());
  attribute->put_id(0x10);
  std::vector<BYTE> value(308, static_cast<BYTE>(n));
  attribute->PutValue(value.data(), static_cast<LONG>(value.size()));
  list->AddItem(attribute.get());
  return list;
}

// 400 track lists of one 320-byte record, each of the first 399 then replaced once: half of
// the album is dead space for CompactFile to drop.
bool CompactAlbum(const std::string& dir) {
  const std::string path = dir + "/ALBUM.KVL";
  ScopedBstr name = bench::WideName(path);
  {
    ComPtr<IKorvelAlbumFile2> album;
    korvel::CreateKorvelAlbumFile(nullptr, IID_IKorvelAlbumFile2, album.out());
    if (album->Create(name.get(), kReadWrite, 0) != S_OK) return false;
    _KVAL_FILEHEADER header;
    album->InitHeader(&header);
    header.m_Offset = 1664;
    if (album->PutHeader(&header) != S_OK) return false;
    for (uint16_t n = 1; n <= kTracks; ++n) {
      if (FAILED(album->AddTrack(&IID_IKorvelAttributeList, OneRecordList(n).get()))) return false;
    }
    for (uint16_t n = 1; n < kTracks; ++n) {
      if (FAILED(album->PutTrack(n, &IID_IKorvelAttributeList, OneRecordList(n + 1000).get())))
        return false;
    }
    if (album->Close() != S_OK) return false;
  }
  ComPtr<IKorvelAlbumFile2> album;
  korvel::CreateKorvelAlbumFile(nullptr, IID_IKorvelAlbumFile2, album.out());
  return Measured([&] { return SUCCEEDED(album->CompactFile(name.get())); });
}

// The second track of a card put through the list as the card bench puts each (the first
// one makes the list's and the creation mutex's first-time work).
bool CardTrack(const std::string& dir) {
  ComPtr<IKorvelAudioPbList> list;
  korvel::CreateKorvelAudioPbList(nullptr, IID_IKorvelAudioPbList, list.out());
  ScopedBstr name = bench::WideName(dir + "/PBLIST.KVP");
  if (list->Create(name.get(), kReadWrite, 0) != S_OK) return false;
  if (bench::PutCardTrack(list.get(), 1) != S_OK) return false;
  const bool ok = Measured([&] { return bench::PutCardTrack(list.get(), 2) == S_OK; });
  return list->Close() == S_OK && ok;
}

bool NumberFile(const std::string& dir) {
  const auto create = [&dir] {
    ComPtr<IKorvelAudioFile> file;
    korvel::CreateKorvelAudioFile(nullptr, IID_IKorvelAudioFile, file.out());
    ScopedBstr directory = bench::WideName(dir + "/");
    ScopedBstr created;
    return file->SetDirectory(directory.get(), 0) == S_OK &&
           file->CreateNew(&created, kReadWrite, 0) == S_OK && file->Close() == S_OK;
  };
  return create() && Measured(create);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s read|write|move|compact|card|number DIR\n", argv[0]);
    return 2;
  }
  const std::string op = argv[1];
  const std::string dir = argv[2];
  const std::string track = dir + "/QPD00001.KVA";
  bool ok = false;
  if (op == "write") {
    ok = Measured([&] { return bench::WriteModeFourTrack(track); });
  } else if (op == "read") {
    ok = bench::WriteModeFourTrack(track) && ReadTrack(track);
  } else if (op == "move") {
    ok = MoveInList(dir);
  } else if (op == "compact") {
    ok = CompactAlbum(dir);
  } else if (op == "card") {
    ok = CardTrack(dir);
  } else if (op == "number") {
    ok = NumberFile(dir);
  }
  if (!ok) std::fprintf(stderr, "%s failed\n", op.c_str());
  return ok ? 0 : 1;
}
