// The playback list's memory image against file mode for the same edits: 400 AddTrack calls
// (CreateInMemory ... SaveToFile against Create ... Close), Move and MoveTracks over the full
// list (after LoadToMemory against on the open file).
#include <string>
#include <vector>

#include "bench_support.h"
#include "shell/class_creators.h"

namespace bench {
namespace {

// The track table is 800 bytes of two-byte entries, so 400 tracks fill it and a destination of
// kTracks + 1 (401) means behind the last entry.
constexpr uint16_t kTracks = 400;
constexpr LONG kReadWriteProtection = 4;

// Only names the file; the directory has to exist already, and Facts makes it with FreshDir.
std::string ImageListPath() { return Path("pbimage") + "/PBLIST.KVP"; }

ComPtr<IKorvelAudioPbList3> NewList() {
  ComPtr<IKorvelAudioPbList3> list;
  korvel::CreateKorvelAudioPbList(nullptr, IID_IKorvelAudioPbList3, list.out());
  return list;
}

// Each timed run starts from a new list object and pays for the save and the Close as well as the
// 400 adds, to match Create to Close in file mode.
void ImageAdd400(benchmark::State& state) {
  ScopedBstr name = Bstr(ImageListPath());
  for (auto _ : state) {
    auto list = NewList();
    BENCH_OK(state, list->CreateInMemory(name.get(), kReadWriteProtection));
    for (uint16_t i = 1; i <= kTracks; ++i) list->AddTrack(i);
    BENCH_OK(state, list->SaveToFile());
    list->Close();
  }
}

// A full list loaded into its image; false when that fails.
bool LoadFullList(IKorvelAudioPbList3* list, ScopedBstr& name) {
  // The list is first written in file mode through a second object, closed before `list` opens the
  // same path.
  auto writer = NewList();
  if (writer->Create(name.get(), kReadWrite, 0) != S_OK) return false;
  for (uint16_t i = 1; i <= kTracks; ++i) writer->AddTrack(i);
  writer->Close();
  return list->Open(name.get(), kReadWrite, 0) == S_OK && list->LoadToMemory(name.get(), 0) == S_OK;
}

void ImageMove(benchmark::State& state) {
  ScopedBstr name = Bstr(ImageListPath());
  auto list = NewList();
  if (!LoadFullList(list.get(), name)) {
    state.SkipWithError("loading the image failed");
    return;
  }
  // A move leaves the count at 400, so every run can repeat it without a reload: entry 1 goes last
  // and the others shift up by one.
  for (auto _ : state) BENCH_OK(state, list->Move(1, kTracks));
  list->Close();
}

void ImageMoveTracks(benchmark::State& state) {
  ScopedBstr name = Bstr(ImageListPath());
  auto list = NewList();
  if (!LoadFullList(list.get(), name)) {
    state.SkipWithError("loading the image failed");
    return;
  }
  std::vector<USHORT> sources;
  // Picks tracks 1, 41, 81 and so on up to 361, in ascending order.
  for (USHORT i = 0; i < 10; ++i) sources.push_back(static_cast<USHORT>(1 + 40 * i));
  USHORT inserted = 0;
  for (auto _ : state) {
    // All ten sources lie before destination 401, so they end up at 391 to 400 and the list stays
    // full for the next run.
    BENCH_OK(state, list->MoveTracks(10, sources.data(), kTracks + 1, &inserted));
  }
  list->Close();
}

void Facts() {
  FreshDir("pbimage");
  ScopedBstr name = Bstr(ImageListPath());
  auto list = NewList();
  // Reset comes after the directory and list object are made, so the counts cover CreateInMemory
  // to Close.
  Calls::Reset();
  list->CreateInMemory(name.get(), kReadWriteProtection);
  for (uint16_t i = 1; i <= kTracks; ++i) list->AddTrack(i);
  list->SaveToFile();
  list->Close();
  const Calls image = Calls::Now();
  AddNote("image: CreateInMemory + AddTrack x 400 + SaveToFile makes " + image.Text() +
          " (file mode: see list: Create + AddTrack x 400)");
}

const FactsRegistration facts(Facts);

// Registers during static initialization; the names given here must match those AddRatio uses
// below.
const bool registered = [] {
  Register("image/add400", ImageAdd400)->Unit(benchmark::kMillisecond);
  Register("image/move", ImageMove)->Unit(benchmark::kMicrosecond);
  Register("image/movetracks", ImageMoveTracks)->Unit(benchmark::kMicrosecond);
  AddRatio("image vs file: AddTrack x 400 (+ SaveToFile / Close)", "image/add400",
           "list/add400/library");
  AddRatio("image vs file: Move(1, 400)", "image/move", "list/move/library");
  AddRatio("image vs file: MoveTracks of 10 to the end", "image/movetracks",
           "list/movetracks/library");
  return true;
}();

}  // namespace
}  // namespace bench
