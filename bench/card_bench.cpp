// Putting 50 to 400 small tracks on a card end to end, as a client does it: create the card's
// list, and for each track CreateAudioFile, the header, track and part records, 200 mode 4
// units, a title in the attribute list and Close; then Close of the list. Against the raw
// writes the files need, with the flushes each step makes: per track the new file created
// exclusively, its header region and its data in the format's 64 KB writes, a flush; the
// list's entry and count, a flush, the revision stamp.
#include <fcntl.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "korvel/platform.h"
#include "shell/class_creators.h"
#include "track_writer.h"

namespace bench {
namespace {

constexpr uint32_t kChunk = 65536;
constexpr uint32_t kHeaderRegion = 16384;
constexpr uint32_t kListCountOffset = 22;
constexpr uint32_t kListTableOffset = 848;
constexpr uint32_t kListStampOffset = 6;
constexpr uint32_t kListTrailerStampOffset = 16374;

HRESULT LibraryCard(const std::string& dir, uint16_t tracks) {
  ComPtr<IKorvelAudioPbList> list;
  korvel::CreateKorvelAudioPbList(nullptr, IID_IKorvelAudioPbList,
                                  reinterpret_cast<void**>(list.out()));
  ScopedBstr name = Bstr(dir + "PBLIST.KVP");
  HRESULT hr = list->Create(name.get(), kReadWrite, 0);
  for (uint16_t n = 1; SUCCEEDED(hr) && n <= tracks; ++n) hr = PutCardTrack(list.get(), n);
  const HRESULT closed = list->Close();
  return FAILED(hr) ? hr : closed;
}

std::string TrackName(uint16_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "QPD%05X.KVA", n);
  return name;
}

// The files a library run of `tracks` tracks leaves, to be written again raw: the list first.
const std::vector<std::vector<uint8_t>>& CardFiles(uint16_t tracks) {
  static std::map<uint16_t, std::vector<std::vector<uint8_t>>> cards;
  std::vector<std::vector<uint8_t>>& files = cards[tracks];
  if (files.empty()) {
    const std::string dir = FreshDir("card-model");
    Check(LibraryCard(dir, tracks), "putting the tracks");
    files.push_back(FileBytes(dir + "PBLIST.KVP"));
    for (uint16_t n = 1; n <= tracks; ++n) files.push_back(FileBytes(dir + TrackName(n)));
  }
  return files;
}

void Put16(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value);
}

void RawCard(const std::string& dir, uint16_t tracks, bool directory_pass) {
  const std::vector<std::vector<uint8_t>>& files = CardFiles(tracks);
  const int list = raw::Open(dir + "PBLIST.KVP", O_RDWR | O_CREAT | O_EXCL);
  std::vector<uint8_t> image = files[0];
  Put16(image.data() + kListCountOffset, 0);
  raw::WriteAt(list, image.data(), image.size(), 0);
  for (uint16_t n = 1; n <= tracks; ++n) {
    const std::vector<uint8_t>& bytes = files[n];
    // The pass CreateAudioFile's SetDirectory (first number 0) makes for the highest number.
    if (directory_pass) raw::HighestTrackNumber(dir);
    const int fd = raw::Open(dir + TrackName(n), O_RDWR | O_CREAT | O_EXCL);
    raw::WriteAt(fd, bytes.data(), kHeaderRegion, 0);
    for (size_t at = kHeaderRegion; at < bytes.size(); at += kChunk) {
      raw::WriteAt(fd, bytes.data() + at, std::min<size_t>(kChunk, bytes.size() - at), at);
    }
    raw::Sync(fd);
    raw::Close(fd);
    uint8_t entry[2], count[2];
    Put16(entry, n);
    Put16(count, n);
    raw::WriteAt(list, entry, 2, kListTableOffset + 2u * (n - 1u));
    raw::WriteAt(list, count, 2, kListCountOffset);
    raw::Sync(list);
    raw::WriteAt(list, files[0].data() + kListStampOffset, 6, kListStampOffset);
    raw::WriteAt(list, files[0].data() + kListTrailerStampOffset, 6, kListTrailerStampOffset);
  }
  raw::Sync(list);
  raw::Close(list);
}

void AddCases() {
  for (uint16_t tracks : {uint16_t{50}, uint16_t{100}, uint16_t{200}, uint16_t{400}}) {
    CardFiles(tracks);
    Case card;
    card.label = "card: " + std::to_string(tracks) + " tracks of 200 units put on a card";
    card.target = FileSystemName() == "tmpfs" ? 1.50 : 1.20;
    card.rounds = tracks >= 400 ? 3 : 5;
    card.prepare_library = [] { FreshDir("card"); };
    card.library = [tracks] {
      Check(LibraryCard(Path("card") + "/", tracks), "putting the tracks");
    };
    card.prepare_raw = [] { FreshDir("card-raw"); };
    card.raw = [tracks] { RawCard(Path("card-raw") + "/", tracks, false); };
    card.note =
        "CreateAudioFile gives the new file its directory with first number 0: one pass over "
        "the directory per track, which grows with the tracks; the raw side makes none (see "
        "the reference row)";
    AddCase(card);
    if (tracks == 50 || tracks == 400) {
      Case reference = card;
      reference.label = "card: " + std::to_string(tracks) +
                        " tracks / raw with the directory pass of each track (reference)";
      reference.target = 0;
      reference.note.clear();
      reference.raw = [tracks] { RawCard(Path("card-raw") + "/", tracks, true); };
      AddCase(reference);
    }
  }
}

const Registration registration("card", AddCases);

}  // namespace
}  // namespace bench
