// korvel check DIR: a consistency check of a whole card.
#include <korvel/korvel.h>
#include <korvel/platform.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "card_access.h"
#include "card_actions.h"
#include "card_layout.h"
#include "commands.h"
#include "file_kind.h"
#include "list_view.h"
#include "result_names.h"
#include "tool_support.h"
#include "track_view.h"

namespace korvel_tool {
namespace {

namespace platform = korvel::platform;

constexpr DWORD kBlock = 16384;
constexpr DWORD kHeaderTrailer = 16368;
constexpr DWORD kBlockTrailer = 16352;
constexpr DWORD kPartTable = 880;
constexpr DWORD kPartRecord = 24;
constexpr DWORD kListSize = 16384;
constexpr long long kNameFileSize = 816;
constexpr unsigned kMaxListTracks = 400;
constexpr int kBlockProblemsShown = 3;

uint32_t Big32(const BYTE* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One open file read at offsets, for the checks below the interfaces (tags and serials).
class RawFile {
 public:
  explicit RawFile(const std::string& path)
      : handle_(platform::OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                   platform::Disposition::kOpenExisting)) {}
  ~RawFile() {
    if (handle_ != platform::kNoFile) platform::CloseFile(handle_);
  }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  bool Read(DWORD offset, BYTE* out, DWORD count) {
    DWORD done = 0;
    return handle_ != platform::kNoFile &&
           platform::SetFilePointer(handle_, offset, platform::MoveMethod::kBegin) == offset &&
           platform::ReadFile(handle_, out, count, &done) && done == count;
  }

 private:
  platform::FileHandle handle_;
};

class Checker {
 public:
  explicit Checker(std::string card) : card_(std::move(card)), directory_(CardDirectory(card_)) {}

  void Run() {
    const std::vector<unsigned> entries = CheckList();
    const std::vector<unsigned> files = AudioFileNumbers(directory_);
    for (unsigned number : files) {
      CheckTrack(number);
      if (std::find(entries.begin(), entries.end(), number) == entries.end()) {
        Problem(AudioFileLeaf(number) + ": not in the playback list");
      }
    }
    for (const std::string& name : FilesIn(directory_)) {
      const std::string path = directory_ + "/" + name;
      if (RecogniseFile(path) == FileKind::kAlbum) CheckAlbum(name, path);
    }
    CheckNameFile();
  }

  int Report(bool json) const {
    if (json) {
      PrintJson({{"card", directory_},
                 {"tracks", tracks_},
                 {"audio_files", audio_files_},
                 {"albums", albums_},
                 {"problems", problems_},
                 {"ok", problems_.empty()}});
    } else {
      for (const std::string& problem : problems_) std::printf("problem: %s\n", problem.c_str());
      std::printf("%s: %s, %s, %s: %s\n", directory_.c_str(), Count(tracks_, "track").c_str(),
                  Count(audio_files_, "audio file").c_str(), Count(albums_, "album").c_str(),
                  Count(problems_.size(), "problem").c_str());
    }
    return problems_.empty() ? kExitOk : kExitFailure;
  }

 private:
  void Problem(const std::string& text) { problems_.push_back(text); }

  std::vector<unsigned> CheckList() {
    std::vector<unsigned> entries;
    const std::string path = CardFile(card_, kPlaybackListFile);
    const std::string leaf = kPlaybackListFile;
    if (!platform::FileExists(path.c_str())) {
      Problem(leaf + ": missing");
      return entries;
    }
    if (FileSizeOf(path) != kListSize) {
      Problem(leaf + ": " + std::to_string(FileSizeOf(path)) + " bytes, not " +
              std::to_string(kListSize));
    }
    BYTE head[12] = {}, tail[12] = {};
    RawFile raw(path);
    if (raw.Read(0, head, sizeof head) && raw.Read(kHeaderTrailer, tail, sizeof tail)) {
      if (std::memcmp(head, "TL-0", 4) != 0) Problem(leaf + ": no \"TL-0\" identifier");
      if (std::memcmp(head, tail, 4) != 0) Problem(leaf + ": the trailer's identifier differs");
      if (std::memcmp(head + 6, tail + 6, 6) != 0) {
        Problem(leaf + ": revision " + std::to_string(Big32(head + 8)) + " in the header, " +
                std::to_string(Big32(tail + 8)) + " in the trailer");
      }
    }
    try {
      auto list = OpenPlaybackList(path, GENERIC_READ);
      const ListView view = ReadList(list.get());
      list->Close();
      if (view.track_count > kMaxListTracks) {
        Problem(leaf + ": " + std::to_string(view.track_count) + " tracks, more than 400");
      }
      if (!view.attributes_read) Problem(leaf + ": the attribute region does not parse");
      std::map<unsigned, unsigned> first_position;
      for (size_t i = 0; i < view.entries.size(); ++i) {
        const unsigned position = static_cast<unsigned>(i + 1);
        const unsigned number = view.entries[i];
        const std::string track = "track " + std::to_string(position) + ": ";
        if (!first_position.emplace(number, position).second) {
          Problem(track + AudioFileLeaf(number) + " is also track " +
                  std::to_string(first_position[number]));
        }
        if (!platform::FileExists(AudioFilePath(directory_, number).c_str())) {
          Problem(track + AudioFileLeaf(number) + " is missing");
        }
      }
      tracks_ = static_cast<unsigned>(view.entries.size());
      entries = view.entries;
    } catch (const ToolError& error) {
      Problem(leaf + ": " + error.what() + ": " + DescribeResult(error.result()));
    } catch (const std::exception& error) {
      Problem(leaf + ": " + error.what());
    }
    return entries;
  }

  void CheckTrack(unsigned number) {
    ++audio_files_;
    const std::string leaf = AudioFileLeaf(number);
    const std::string path = AudioFilePath(directory_, number);
    const long long size = FileSizeOf(path);
    if (size < 0) {
      Problem(leaf + ": cannot be opened");
      return;
    }
    if (size % kBlock != 0) {
      Problem(leaf + ": truncated: " + std::to_string(size) +
              " bytes, not a whole number of 16384-byte blocks");
    }
    const long long blocks_on_disk = size / kBlock - 1;
    RawFile raw(path);
    BYTE tag[4] = {};
    if (raw.Read(kHeaderTrailer, tag, 4) && std::memcmp(tag, "HD-0", 4) != 0 &&
        std::memcmp(tag, "0001", 4) != 0) {
      Problem(leaf + ": the header trailer has no \"HD-0\" or \"0001\" tag");
    }
    TrackView track;
    try {
      auto file = Create<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2,
                                            "creating an audio file object");
      Check(file->Open(Bstr(path).get(), GENERIC_READ, FILE_SHARE_READ), "cannot be opened");
      track = ReadTrack(file.get());
      file->Close();
    } catch (const ToolError& error) {
      Problem(leaf + ": " + error.what() + ": " + DescribeResult(error.result()));
      return;
    }
    if (track.parts.size() != track.part_count) {
      Problem(leaf + ": " + std::to_string(track.part_count) + " parts do not fit the header");
    }
    long long blocks = 0;
    for (const PartView& part : track.parts) blocks += part.blocks;
    if (blocks != blocks_on_disk) {
      Problem(leaf + ": the part table spans " + std::to_string(blocks) +
              " blocks, the file holds " + std::to_string(blocks_on_disk < 0 ? 0 : blocks_on_disk));
    }
    const long long units = UnitsInParts(track.parts, UnitsPerBlock(track.unit_size));
    if (units < 0) {
      Problem(leaf + ": a part's first or last unit lies outside its block");
    } else if (units != static_cast<long long>(track.unit_count)) {
      Problem(leaf + ": the header counts " + std::to_string(track.unit_count) +
              " units, the part table " + std::to_string(units));
    }
    const DWORD region_end = kPartTable + kPartRecord * track.part_count + track.inf_size * 16u;
    if (region_end > kHeaderTrailer) {
      Problem(leaf + ": the part table and attribute region run into the header trailer");
    }
    if (!track.attributes_read) {
      Problem(leaf + ": the attribute region " + track.attribute_problem);
    }
    CheckBlocks(leaf, raw, blocks < blocks_on_disk ? blocks : blocks_on_disk, track.codec);
  }

  // Every data block carries its tag in header and trailer, and the trailer repeats the
  // header's seed, maker code, number and serial. (Serials need not count up: dividing and
  // combining copy blocks as they are.)
  void CheckBlocks(const std::string& leaf, RawFile& raw, long long blocks, int codec) {
    const char* tag = codec == 3 ? "QPX " : "QPD ";
    int shown = 0;
    long long bad = 0;
    for (long long b = 0; b < blocks; ++b) {
      const DWORD at = static_cast<DWORD>(kBlock * (b + 1));
      BYTE header[32], trailer[32];
      const bool ok = raw.Read(at, header, 32) && raw.Read(at + kBlockTrailer, trailer, 32) &&
                      std::memcmp(header, tag, 4) == 0 && std::memcmp(trailer + 16, tag, 4) == 0 &&
                      std::memcmp(header + 16, trailer, 8) == 0 &&
                      std::memcmp(header + 6, trailer + 22, 10) == 0;
      if (ok) continue;
      ++bad;
      if (shown++ < kBlockProblemsShown) {
        Problem(leaf + ": data block " + std::to_string(b) +
                ": its header and trailer do not carry the same tag and fields");
      }
    }
    if (bad > kBlockProblemsShown) {
      Problem(leaf + ": " + std::to_string(bad - kBlockProblemsShown) + " more such blocks");
    }
  }

  void CheckAlbum(const std::string& leaf, const std::string& path) {
    ++albums_;
    try {
      auto album = Create<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2,
                                             "creating an album object");
      Check(album->Open(Bstr(path).get(), GENERIC_READ, FILE_SHARE_READ), "cannot be opened");
      const AlbumView view = ReadAlbum(album.get());
      album->Close();
      if (view.track_count > kMaxListTracks) {
        Problem(leaf + ": " + std::to_string(view.track_count) + " tracks, more than 400");
      }
      for (const AlbumTrackView& track : view.tracks) {
        if (track.problem.empty()) continue;
        Problem(leaf + ": " +
                (track.number == 0 ? std::string("album list")
                                   : "track " + std::to_string(track.number)) +
                ": " + track.problem);
      }
    } catch (const ToolError& error) {
      Problem(leaf + ": " + error.what() + ": " + DescribeResult(error.result()));
    }
  }

  void CheckNameFile() {
    const std::string path = directory_ + "/" + kNameFile;
    if (!platform::FileExists(path.c_str())) return;
    const std::string leaf = kNameFile;
    if (FileSizeOf(path) != kNameFileSize) {
      Problem(leaf + ": " + std::to_string(FileSizeOf(path)) + " bytes, not 816");
    }
    if (RecogniseFile(path) != FileKind::kNames) Problem(leaf + ": no \"NM-0\" identifier");
  }

  std::string card_;
  std::string directory_;
  std::vector<std::string> problems_;
  unsigned tracks_ = 0, audio_files_ = 0, albums_ = 0;
};

struct CheckOptions {
  std::string card;
  bool json = false;
};

}  // namespace

int CheckCard(const std::string& card, bool json) {
  if (!platform::DirectoryExists(card.c_str()) && !platform::FileExists(card.c_str())) {
    throw std::runtime_error("no card at " + card);
  }
  Checker checker(card);
  checker.Run();
  return checker.Report(json);
}

void AddCheckCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* check = app.add_subcommand(
      "check", "Check a whole card: list entries, audio files, albums; exit 1 on any problem");
  check->add_option("DIR", options->card, "Card directory")->required();
  check->add_flag("--json", options->json, "Print JSON");
  check->callback([=] { *action = [=] { return CheckCard(options->card, options->json); }; });
}

}  // namespace korvel_tool
