// Putting 400 small tracks on a card end to end, as a client does it: open the card's list,
// and for each track CreateAudioFile, the header, track and part records, 200 mode 4 units, a
// title in the attribute list and Close; then Close of the list. Against writing the same
// files' final bytes raw (64 KB writes, one flush per file).
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "korvel/platform.h"
#include "shell/class_creators.h"

namespace bench {
namespace {

constexpr uint16_t kTracks = 400;
constexpr uint32_t kUnitsPerTrack = 200;  // about four blocks: one 64 KB write and the rest
constexpr uint32_t kUnitSize = 304;
constexpr uint32_t kChunk = 65536;

HRESULT PutTrack(IKorvelAudioPbList* list, uint16_t n) {
  ComPtr<IKorvelAudioFile2> file;
  HRESULT hr = list->CreateAudioFile(&IID_IKorvelAudioFile2, reinterpret_cast<void**>(file.out()));
  if (FAILED(hr)) return hr;
  _KVA_FILEHEADER header;
  file->InitHeader(&header);
  header.m_PartCount = 1;
  ScopedBstr title = Bstr("Track " + std::to_string(n));
  header.m_Name1 = title.get();
  _KVA_TRACKINF info;
  file->InitTrackInf(&info);
  info.m_Mode = 4;
  _KVA_PARTINF part;
  file->InitPartInf(&part);
  hr = file->PutHeader(&header);
  if (SUCCEEDED(hr)) hr = file->PutTrackInf(&info);
  if (SUCCEEDED(hr)) hr = file->PutPartInf(0, &part);
  std::vector<BYTE> unit(kUnitSize, static_cast<BYTE>(n));
  BYTE seed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ULONG result = 0;
  for (uint32_t i = 0; SUCCEEDED(hr) && i < kUnitsPerTrack; ++i) {
    hr = file->AddSoundUnit(unit.data(), kUnitSize, seed, seed, &result);
  }
  ComPtr<IKorvelAttributeList> attributes;
  if (SUCCEEDED(hr)) {
    hr = file->GetAttributeList(&IID_IKorvelAttributeList,
                                reinterpret_cast<void**>(attributes.out()));
  }
  if (SUCCEEDED(hr)) {
    ComPtr<IKorvelAttribute> name;
    hr = korvel::CreateKorvelAttribute(nullptr, IID_IKorvelAttribute,
                                       reinterpret_cast<void**>(name.out()));
    const std::string text = "Title of track " + std::to_string(n);
    if (SUCCEEDED(hr)) hr = name->put_id(0x01);
    if (SUCCEEDED(hr)) {
      hr = name->PutValue(reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<LONG>(text.size()));
    }
    if (SUCCEEDED(hr)) hr = attributes->AddItem(name.get());
  }
  attributes = ComPtr<IKorvelAttributeList>();
  const HRESULT closed = file->Close();
  return FAILED(hr) ? hr : closed;
}

HRESULT LibraryCard(const std::string& dir) {
  ComPtr<IKorvelAudioPbList> list;
  korvel::CreateKorvelAudioPbList(nullptr, IID_IKorvelAudioPbList,
                                  reinterpret_cast<void**>(list.out()));
  ScopedBstr name = Bstr(dir + "PBLIST.KVP");
  HRESULT hr = list->Create(name.get(), kReadWrite, 0);
  for (uint16_t n = 1; SUCCEEDED(hr) && n <= kTracks; ++n) hr = PutTrack(list.get(), n);
  const HRESULT closed = list->Close();
  return FAILED(hr) ? hr : closed;
}

struct CardFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The files a library run leaves, to be written again raw.
const std::vector<CardFile>& CardFiles() {
  static const std::vector<CardFile> files = [] {
    const std::string dir = FreshDir("card-model");
    LibraryCard(dir);
    std::vector<CardFile> found;
    found.push_back({"PBLIST.KVP", FileBytes(dir + "PBLIST.KVP")});
    for (uint16_t n = 1; n <= kTracks; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "QPD%05X.KVA", n);
      found.push_back({name, FileBytes(dir + name)});
    }
    return found;
  }();
  return files;
}

void RawCard(const std::string& dir) {
  for (const CardFile& file : CardFiles()) {
    const platform::FileHandle handle = platform::OpenFile((dir + file.name).c_str(), kReadWrite, 0,
                                                           platform::Disposition::kCreateAlways);
    for (size_t at = 0; at < file.bytes.size(); at += kChunk) {
      DWORD done = 0;
      const size_t size = std::min<size_t>(kChunk, file.bytes.size() - at);
      platform::WriteFile(handle, file.bytes.data() + at, static_cast<DWORD>(size), &done);
    }
    platform::FlushFileBuffers(handle);
    platform::CloseFile(handle);
  }
}

void Card(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = FreshDir("card");
    state.ResumeTiming();
    BENCH_OK(state, LibraryCard(dir));
  }
}

void CardRaw(benchmark::State& state) {
  CardFiles();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = FreshDir("card");
    state.ResumeTiming();
    RawCard(dir);
  }
}

void Facts() {
  const std::string dir = FreshDir("card");
  Calls::Reset();
  const HRESULT hr = LibraryCard(dir);
  const Calls library = Calls::Now();
  if (FAILED(hr)) {
    char line[80];
    std::snprintf(line, sizeof line, "card: putting the tracks FAILED with 0x%08X",
                  static_cast<unsigned>(hr));
    AddNote(line);
    return;
  }
  CardFiles();
  const std::string raw = FreshDir("card");
  Calls::Reset();
  RawCard(raw);
  AddCalls("card: 400 tracks of 200 units, whole", library, Calls::Now());
}

const FactsRegistration facts(Facts);

const bool registered = [] {
  Register("card/library", Card)->Unit(benchmark::kMillisecond)->Iterations(3);
  Register("card/raw", CardRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
  AddRatio("card: 400 small tracks put on a card, whole", "card/library", "card/raw");
  return true;
}();

}  // namespace
}  // namespace bench
