// Opens arbitrary bytes as a playback list, reads everything it offers, then runs a script of
// edits that the input spells out (track table, names, groups, audio files of the entries,
// raw bytes, the memory image). Nothing may crash or read outside the file or the image; the
// edits never take the table beyond 400 entries; no memory image outlives the objects holding it.
//
// Input: one byte L, then L script bytes (L below 64), then the list file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace korvel::fuzzing;
using korvel::ComPtr;
using korvel::ScopedBstr;
using korvel::ScopedRecord;
using korvel::ScopedTaskMem;

constexpr USHORT kMaxEntries = 400;

// Three real tracks on the card for the entries to point at, made once per process.
const std::vector<std::vector<uint8_t>>& TrackImages() {
  static const std::vector<std::vector<uint8_t>> images = [] {
    std::vector<std::vector<uint8_t>> made;
    for (USHORT n = 1; n <= 3; ++n) {
      const std::string path = ScratchFile("track.tmp");
      Check(MakeTrackFile(path, n, 20u * n));
      const korvel::platform::FileHandle file = korvel::platform::OpenFile(
          path.c_str(), GENERIC_READ, 0, korvel::platform::Disposition::kOpenExisting);
      Check(file != korvel::platform::kNoFile);
      std::vector<uint8_t> bytes(korvel::platform::GetFileSize(file));
      DWORD done = 0;
      Check(
          korvel::platform::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done) &&
          done == bytes.size());
      korvel::platform::CloseFile(file);
      made.push_back(std::move(bytes));
    }
    return made;
  }();
  return images;
}

std::string AudioPath(unsigned number) {
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, "QPD%05X.KVA", number);
  return ScratchFile(leaf);
}

void ReadAudioFile(IKorvelAudioFile* file) {
  std::vector<BYTE> unit(16384);
  for (int i = 0; i < 200; ++i) {
    LONG length = 0;
    ULONG result = 0;
    if (file->GetNextSoundUnit(unit.data(), &length, &result) != S_OK) break;
  }
}

// Every read operation of the list.
void ReadEverything(IKorvelAudioPbList3* list) {
  {
    ScopedRecord<_KVA_PBLISTHEADER> header;
    list->GetHeader(&header);
  }
  USHORT count = 0;
  list->GetTrackCount(&count);
  // Nothing changes the list while it is read, and a track's names follow from its entry: a
  // track whose entry reads as an earlier one's gives the same names, so those are asked for
  // (and looked up) once per entry, and always at the ends of the table. Every track must lie
  // at or after the first track FindTrack gives for its name.
  struct Names {
    HRESULT lookup = E_FAIL;
    USHORT found = 0;
  };
  std::map<std::pair<HRESULT, USHORT>, Names> entries;
  const unsigned last = count + 1u < kMaxEntries + 1u ? count + 1u : kMaxEntries + 1u;
  for (const unsigned position : EndsOfTable(last, 12)) {
    const auto track = static_cast<USHORT>(position);
    USHORT number = 0;
    const auto entry = std::make_pair(list->GetTrackFileNumber(track, &number), number);
    const bool end_of_table = track <= 1 || track + 1 >= count || track >= kMaxEntries;
    auto seen = entries.find(entry);
    Names names;
    if (seen == entries.end() || end_of_table) {
      ScopedBstr name;
      if (SUCCEEDED(list->GetTrackFileName(track, &name)) && name.get() != nullptr) {
        names.lookup = list->FindTrack(name.get(), &names.found);
      }
      ScopedBstr group;
      list->GetGroupFileName(track, &group);
      if (seen == entries.end()) entries.emplace(entry, names);
    } else {
      names = seen->second;
    }
    if (names.lookup == S_OK) Check(names.found >= 1 && names.found <= track);
  }
  for (LONG end : {0x113, 0x114, 0}) {
    USHORT number = 0;
    list->GetEndFileNumber(end, &number);
  }
  ScopedBstr name1, name2;
  list->GetName1(&name1);
  list->GetName2(&name2);
  USHORT group = 0;
  list->GetGroupNumber(&group);
  ReadEveryProperty(list);
  for (LONG address : {-1, 0, 846, 16380, 16384}) {
    std::vector<BYTE> bytes(64);
    LONG done = 0;
    if (SUCCEEDED(list->GetRawData(address, 64, &done, bytes.data()))) {
      Check(done >= 0 && done <= 64);
    }
  }
  ComPtr<IKorvelAttributeList2> attributes;
  if (SUCCEEDED(list->GetAttributeList(IidPtr(attributes), attributes.out()))) {
    WalkAttributes(attributes.get());
    std::vector<uint8_t> records;
    ListData(attributes.get(), &records);
  }
}

// Positions a script names: mostly inside a small table, sometimes anywhere.
USHORT Position(InputReader* in) {
  const uint8_t byte = in->Byte();
  return byte < 0xF0 ? static_cast<USHORT>(byte % 8) : static_cast<USHORT>(in->Word());
}

std::vector<USHORT> Positions(InputReader* in) {
  std::vector<USHORT> positions(in->Byte() % 5);
  for (USHORT& p : positions) p = Position(in);
  return positions;
}

// The stored count is the file's to say; only an edit must never take a count of at most 400
// above 400. Raw writes and property writes may set any count, and copying the file into the
// memory image or opening it again shows the count the file holds.
bool MaySetAnyCount(uint8_t op) {
  const int kind = op % 28;
  return kind == 20 || kind == 21 || kind == 22 || kind == 25;
}

bool CountWithinTable(IKorvelAudioPbList3* list) {
  USHORT count = 0;
  return SUCCEEDED(list->GetTrackCount(&count)) && count <= kMaxEntries;
}

void RunScript(IKorvelAudioPbList3* list, InputReader* in, const ScopedBstr& list_name) {
  std::vector<ComPtr<IKorvelAudioPbList3>> groups;
  while (!in->empty()) {
    const uint8_t op = in->Byte();
    const bool bounded = !MaySetAnyCount(op) && CountWithinTable(list);
    switch (op % 28) {
      case 0:
        list->AddTrack(Position(in));
        break;
      case 1: {
        const USHORT track = Position(in);
        list->InsertTrack(track, Position(in));
        break;
      }
      case 2:
        list->RemoveTrack(Position(in));
        break;
      case 3: {
        const USHORT from = Position(in);
        list->Move(from, Position(in));
        break;
      }
      case 4: {
        std::vector<USHORT> tracks = Positions(in);
        USHORT inserted = 0;
        list->MoveTracks(static_cast<LONG>(tracks.size()), tracks.data(), Position(in), &inserted);
        break;
      }
      case 5:
        list->DeleteTrack(Position(in));
        break;
      case 6: {
        std::vector<USHORT> tracks = Positions(in);
        list->DeleteTrackList(static_cast<LONG>(tracks.size()), tracks.data());
        break;
      }
      case 7: {
        std::vector<USHORT> numbers = Positions(in);
        list->AddTrackList(static_cast<USHORT>(numbers.size()), numbers.data());
        break;
      }
      case 8: {
        const USHORT track = Position(in);
        std::vector<USHORT> numbers = Positions(in);
        list->InsertTrackList(track, static_cast<USHORT>(numbers.size()), numbers.data());
        break;
      }
      case 9: {
        std::vector<USHORT> tracks = Positions(in);
        list->RemoveTrackList(static_cast<USHORT>(tracks.size()), tracks.data());
        break;
      }
      case 10: {
        ComPtr<IKorvelAudioFile> file;
        if (SUCCEEDED(list->CreateAudioFile(IidPtr(file), file.out()))) {
          WriteTrack(file.get(), 9, in->Byte() % 40);
          file->Close();
        }
        break;
      }
      case 11: {
        ComPtr<IKorvelAudioFile> file;
        if (SUCCEEDED(
                list->OpenAudioFile(Position(in), GENERIC_READ, 0, IidPtr(file), file.out()))) {
          ReadAudioFile(file.get());
          file->Close();
        }
        break;
      }
      case 12: {
        const USHORT track = Position(in);
        list->Divide(track, in->Byte() % 64);
        break;
      }
      case 13: {
        const USHORT first = Position(in);
        list->Combine(first, Position(in));
        break;
      }
      case 14: {
        std::u16string text(in->Byte() % 40, u'\0');
        for (char16_t& c : text) c = static_cast<char16_t>(in->Byte() | (in->Byte() << 8));
        ScopedBstr name(text.c_str());
        BSTR raw = name.get();
        if (op & 0x80) {
          list->PutName2(&raw);
        } else {
          list->PutName1(&raw);
        }
        break;
      }
      case 15: {
        ScopedRecord<_KVA_PBLISTHEADER> header;
        if (SUCCEEDED(list->GetHeader(&header))) {
          if (op & 0x80) {
            list->PutHeaderEx(header.get(), static_cast<LONG>(in->Word()));
          } else {
            list->PutHeader(header.get());
          }
        }
        break;
      }
      case 16: {
        USHORT number = in->Word();
        list->PutEndFileNumber((op & 0x80) ? 0x114 : 0x113, &number);
        break;
      }
      case 17: {
        ComPtr<IKorvelAudioPbList3> group;
        if (SUCCEEDED(list->CreateGroupFile(IidPtr(group), group.out())) && groups.size() < 4) {
          groups.push_back(std::move(group));
        }
        break;
      }
      case 18:
        list->DeleteGroup(Position(in));
        break;
      case 19: {
        std::vector<USHORT> tracks = Positions(in);
        list->DeleteGroupList(static_cast<LONG>(tracks.size()), tracks.data());
        break;
      }
      case 20: {
        std::vector<BYTE> bytes(in->Byte() % 32, in->Byte());
        LONG address = static_cast<LONG>(in->Word()) - 8;
        LONG done = static_cast<LONG>(bytes.size());
        list->PutRawData(address, static_cast<LONG>(bytes.size()), &done, bytes.data());
        break;
      }
      case 21: {
        BYTE value[8] = {in->Byte(), in->Byte(), 0, 0, 0, 0, 0, 0};
        list->PutProperty(in->Byte() % 0x40, 0, 1, value, 2);
        break;
      }
      case 22:
        list->LoadToMemory(list_name.get(), 0);
        break;
      case 23:
        list->SaveToFile();
        break;
      case 24: {
        ComPtr<IKorvelAudioPbList3> group;
        if (SUCCEEDED(list->CreateGroupInMemory(IidPtr(group), group.out())) && groups.size() < 4) {
          group->AddTrack(Position(in));
          groups.push_back(std::move(group));
        }
        break;
      }
      case 25:
        list->Close();
        list->Open(list_name.get(), GENERIC_READ | GENERIC_WRITE, 0);
        break;
      case 26:
        list->PutMakerCode(in->Word());
        break;
      default:
        ReadEverything(list);
        break;
    }
    USHORT count = 0;
    if (bounded && SUCCEEDED(list->GetTrackCount(&count))) Check(count <= kMaxEntries);
  }
  for (auto& group : groups) {
    ReadEverything(group.get());
    group->Close();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t script_size = data[0] % 64;
  if (size < 1 + script_size) return 0;
  InputReader script(data + 1, script_size);
  data += 1 + script_size;
  size -= 1 + script_size;

  RemoveFiles("QPD?????.KVA");
  RemoveFiles("GP?????.KVF");
  const auto& tracks = TrackImages();
  for (unsigned n = 1; n <= tracks.size(); ++n) {
    WriteBytes(AudioPath(n), tracks[n - 1].data(), tracks[n - 1].size());
  }
  const std::string path = ScratchFile("PB.DAT");
  WriteBytes(path, data, size);
  // The memory image of the list is named by its path from the ninth character on.
  const std::string image_name = path.substr(8);

  {
    auto list = Create<IKorvelAudioPbList3>(CLSID_KorvelAudioPbList, IID_IKorvelAudioPbList3);
    ScopedBstr name = Bstr(path);
    if (SUCCEEDED(list->Open(name.get(), GENERIC_READ | GENERIC_WRITE, 0))) {
      ReadEverything(list.get());
      RunScript(list.get(), &script, name);
      ReadEverything(list.get());
    }
    list->Close();
  }
  Check(!korvel::platform::SharedMemory::Exists(image_name));
  // The files the script made go with the input, so that an input frees what it took.
  RemoveFiles("QPD?????.KVA");
  RemoveFiles("GP?????.KVF");
  return 0;
}
