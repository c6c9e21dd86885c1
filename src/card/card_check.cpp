/*
 * Finds inconsistencies in a card's files and collects them as Problem records instead of stopping
 * at the first. A temporary Checker does the work for every public function below: the narrow ones
 * run one check and hand back its problems, while RunCheck walks the list, then the audio files,
 * the albums and the name file. The list goes first because its entries decide which audio files
 * count as unlisted. Checks append to one shared report, which is moved out at the end, so a
 * Checker serves a single request. Read failures thrown as Error become problems too, marked busy
 * when another process holds the file.
 */
#include "card_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "album_reader.h"
#include "card_files.h"
#include "card_layout.h"
#include "component.h"

namespace korvel {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added.
const char* ProblemKindName(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kList:
      return "list";
    case ProblemKind::kEntry:
      return "entry";
    case ProblemKind::kAudioFile:
      return "audio file";
    case ProblemKind::kDataBlock:
      return "data block";
    case ProblemKind::kUnlistedFile:
      return "unlisted file";
    case ProblemKind::kAlbum:
      return "album";
    case ProblemKind::kNameFile:
      return "name file";
    case ProblemKind::kAlbumMedia:
      return "album media";
    case ProblemKind::kBusy:
      return "busy";
  }
  return "problem";
}
namespace card {
namespace {

constexpr int kBlockProblemsShown = 3;

// Each of the first three bytes is widened before its shift, since a byte of 0x80 or more shifted
// by 24 would overflow a plain int. Bytes 00 00 01 02 give 258. The caller must have checked that
// four bytes are there.
uint32_t Big32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The lengths are tested before memcmp runs, so a range that a short read left incomplete counts
// as different and is never read past its end.
bool Same(const std::vector<uint8_t>& a, size_t at_a, const std::vector<uint8_t>& b, size_t at_b,
          size_t count) {
  return a.size() >= at_a + count && b.size() >= at_b + count &&
         std::memcmp(a.data() + at_a, b.data() + at_b, count) == 0;
}

// False for a wrong tag and for too few bytes alike. Callers that want to report just a wrong tag
// check the size first. The tag must have at least kTagSize characters.
bool Is(const std::vector<uint8_t>& bytes, size_t at, const char* tag) {
  return bytes.size() >= at + kTagSize && std::memcmp(bytes.data() + at, tag, kTagSize) == 0;
}

class Checker {
 public:
  // The encoding is kept by reference and the list as a plain pointer, so both must outlive the
  // Checker.
  Checker(fs::path directory, fs::path list_path, IKorvelAudioPbList* open_list,
          const Encoding& encoding)
      : open_list_(open_list), encoding_(encoding) {
    report_.directory = std::move(directory);
    list_path_ = std::move(list_path);
  }

  // The problems of one file, as the whole check finds them.
  std::vector<Problem> ListProblems() {
    CheckList();
    return std::move(report_.problems);
  }
  std::vector<Problem> AudioFileProblems(uint16_t number) {
    CheckTrack(number);
    return std::move(report_.problems);
  }
  // Messages use the file's own name and the check reads nothing but this path, so a copy under
  // another name can be checked before it takes its place.
  std::vector<Problem> AudioFileProblemsAt(const fs::path& path) {
    CheckAudioFile(path.filename().string(), path);
    return std::move(report_.problems);
  }
  std::vector<Problem> AlbumProblems(const fs::path& path) {
    CheckAlbum(path.filename().string(), path);
    return std::move(report_.problems);
  }

  // The order matters at the start: CheckList returns the entries and sets entries_read_, and the
  // unlisted test in the loop needs both.
  CheckReport Run() {
    const std::vector<uint16_t> entries = CheckList();
    for (uint16_t number : AudioFileNumbers(report_.directory)) {
      CheckTrack(number);
      // Without the list's entries (busy, unreadable) no file can be called unlisted.
      if (entries_read_ && std::find(entries.begin(), entries.end(), number) == entries.end()) {
        Add(ProblemKind::kUnlistedFile, AudioFileName(number), 0,
            AudioFileName(number) + ": not in the playback list");
      }
    }
    for (const std::string& name : FilesIn(report_.directory)) {
      const fs::path path = report_.directory / name;
      // Albums are picked by what RecogniseFile says of the file, not by a name pattern here.
      if (RecogniseFile(path) == FileKind::kAlbum) CheckAlbum(name, path);
    }
    CheckNameFile();
    return std::move(report_);
  }

 private:
  void Add(ProblemKind kind, const std::string& file, unsigned position, std::string message) {
    report_.problems.push_back(Problem{kind, file, position, std::move(message)});
  }

  // Returns the entries in list order. An empty result can mean an empty list or a failed read,
  // and entries_read_ tells the two apart.
  std::vector<uint16_t> CheckList() {
    std::vector<uint16_t> entries;
    const std::string leaf = list_path_.filename().string();
    const auto list_problem = [&](const std::string& text) {
      Add(ProblemKind::kList, leaf, 0, leaf + ": " + text);
    };
    const long long size = FileSizeOf(list_path_);
    if (size < 0) {
      list_problem("missing");
      return entries;
    }
    // A wrong size is reported but does not end the check, because the list may still open and
    // yield its entries.
    if (size != kListSize) {
      list_problem(std::to_string(size) + " bytes, not " + std::to_string(kListSize));
    }
    const std::vector<uint8_t> head = ReadBytesAt(list_path_, 0, kStampSize);
    const std::vector<uint8_t> tail = ReadBytesAt(list_path_, kListTrailer, kStampSize);
    // Header and trailer are compared only when both were read in full. A file too short for its
    // trailer has already been reported by its size.
    if (head.size() == kStampSize && tail.size() == kStampSize) {
      if (!Is(head, 0, "TL-0")) list_problem("no \"TL-0\" identifier");
      if (!Same(head, 0, tail, 0, kTagSize)) list_problem("the trailer's identifier differs");
      if (!Same(head, kMakerAndRevision, tail, kMakerAndRevision, kStampSize - kMakerAndRevision)) {
        list_problem("revision " + std::to_string(Big32(head.data() + kRevisionField)) +
                     " in the header, " + std::to_string(Big32(tail.data() + kRevisionField)) +
                     " in the trailer");
      }
    }
    try {
      // A list the caller holds open is used as it is and stays open. Otherwise one is opened
      // here, and own keeps it alive while list points to it.
      ComPtr<IKorvelAudioPbList3> own;
      IKorvelAudioPbList* list = open_list_;
      if (list == nullptr) {
        own = OpenList(list_path_, GENERIC_READ, encoding_);
        list = own.get();
      }
      const ListInfo view = ReadListInfo(list, encoding_);
      // Closes just the list opened here, as soon as its contents are copied into view, so it is
      // not held during the file lookups below.
      if (own) own->Close();
      if (view.track_count > kMaxListTracks) {
        list_problem(std::to_string(view.track_count) + " tracks, more than 400");
      }
      if (!view.attributes_read) list_problem("the attribute region does not parse");
      std::map<uint16_t, unsigned> first_position;
      for (size_t i = 0; i < view.entries.size(); ++i) {
        const unsigned position = static_cast<unsigned>(i + 1);
        const uint16_t number = view.entries[i];
        const std::string file = AudioFileName(number);
        const std::string track = "track " + std::to_string(position) + ": ";
        // emplace leaves an existing key alone, so repeats refer to the first position. With
        // entries 5, 7, 5 the third is reported as also being track 1, and a fourth entry 5 would
        // name track 1 again.
        if (!first_position.emplace(number, position).second) {
          Add(ProblemKind::kEntry, file, position,
              track + file + " is also track " + std::to_string(first_position[number]));
        }
        // The error_code overloads keep a failed lookup from throwing filesystem_error, which the
        // handler below does not catch. Such a failure counts as a missing file.
        std::error_code error;
        // A list may hold group numbers: an entry names its audio file or its group file.
        if (!fs::exists(report_.directory / file, error) &&
            !fs::is_regular_file(report_.directory / GroupFileName(number), error)) {
          Add(ProblemKind::kEntry, file, position, track + file + " is missing");
        }
      }
      report_.tracks = static_cast<unsigned>(view.entries.size());
      entries = view.entries;
      // Set last, so that an Error thrown while opening or reading leaves it false and Run does
      // not call every audio file unlisted.
      entries_read_ = true;
    } catch (const Error& error) {
      Add(IsBusy(error) ? ProblemKind::kBusy : ProblemKind::kList, leaf, 0,
          leaf + ": " + error.what());
    }
    return entries;
  }

  void CheckTrack(uint16_t number) {
    const std::string leaf = AudioFileName(number);
    CheckAudioFile(leaf, report_.directory / leaf);
  }

  // Works from the outside in: size, header tag, parsed header, part table, then data blocks. A
  // file that cannot be opened or parsed ends the check early, since the later steps compare
  // against the parsed header.
  void CheckAudioFile(const std::string& leaf, const fs::path& path) {
    ++report_.audio_files;
    const auto problem = [&](ProblemKind kind, const std::string& text) {
      Add(kind, leaf, 0, leaf + ": " + text);
    };
    const long long size = FileSizeOf(path);
    if (size < 0) {
      problem(ProblemKind::kAudioFile, "cannot be opened");
      return;
    }
    if (size % kBlock != 0) {
      problem(ProblemKind::kAudioFile, "truncated: " + std::to_string(size) +
                                           " bytes, not a whole number of 16384-byte blocks");
    }
    // The first block is the header, hence the minus one. A file of 50000 bytes has three whole
    // blocks, so two data blocks, and its last 848 bytes are reported as truncation. A file
    // shorter than one block gives -1.
    const long long blocks_on_disk = size / kBlock - 1;
    const std::vector<uint8_t> tag = ReadBytesAt(path, kHeaderTrailer, kTagSize);
    if (tag.size() == kTagSize && !Is(tag, 0, "HD-0") && !Is(tag, 0, "0001")) {
      problem(ProblemKind::kAudioFile, "the header trailer has no \"HD-0\" or \"0001\" tag");
    }
    // Declared outside the try because the checks after it use the values. They run only if the
    // read succeeded.
    TrackInfo track;
    try {
      auto file = Create<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2,
                                            "creating an audio file object");
      ThrowIfFailed(file->Open(encoding_.PathBstr(path).get(), GENERIC_READ, FILE_SHARE_READ),
                    "cannot be opened");
      track = ReadTrackInfo(file.get(), encoding_);
      file->Close();
    } catch (const Error& error) {
      problem(IsBusy(error) ? ProblemKind::kBusy : ProblemKind::kAudioFile, error.what());
      return;
    }
    if (track.parts.size() != track.part_count) {
      problem(ProblemKind::kAudioFile,
              std::to_string(track.part_count) + " parts do not fit the header");
    }
    long long blocks = 0;
    for (const Part& part : track.parts) blocks += part.blocks;
    if (blocks != blocks_on_disk) {
      problem(ProblemKind::kAudioFile, "the part table spans " + std::to_string(blocks) +
                                           " blocks, the file holds " +
                                           std::to_string(blocks_on_disk < 0 ? 0 : blocks_on_disk));
    }
    // A negative result marks impossible bounds, so it is tested before the comparison with the
    // header's count. An empty part table gives 0 and matches a count of 0.
    const long long units = UnitsInParts(track.parts, UnitsPerBlock(track.unit_size));
    if (units < 0) {
      problem(ProblemKind::kAudioFile, "a part's first or last unit lies outside its block");
    } else if (units != static_cast<long long>(track.unit_count)) {
      problem(ProblemKind::kAudioFile, "the header counts " + std::to_string(track.unit_count) +
                                           " units, the part table " + std::to_string(units));
    }
    // Computed in 64 bits so that large counts from a damaged header cannot wrap round and appear
    // to fit. A region ending exactly at the trailer is accepted.
    const uint64_t region_end = kPartTable + uint64_t{kPartRecord} * track.part_count +
                                uint64_t{track.inf_size} * kAttributeUnit;
    if (region_end > kHeaderTrailer) {
      problem(ProblemKind::kAudioFile,
              "the part table and attribute region run into the header trailer");
    }
    if (!track.attributes_read) {
      problem(ProblemKind::kAudioFile, "the attribute region " + track.attribute_problem);
    }
    // The smaller count keeps the scan within the file and within the part table. If the table
    // claims 5 blocks and the file holds 3, three are read. The mismatch itself was reported
    // above.
    CheckBlocks(leaf, path, std::min(blocks, blocks_on_disk), track.codec);
  }

  // Units the part table describes, or -1 when a part's bounds do not make sense.
  static long long UnitsInParts(const std::vector<Part>& parts, long units_per_block) {
    long long total = 0;
    for (const Part& part : parts) {
      // Unit numbers start at 0 within a block, so a number equal to units_per_block is already
      // outside.
      if (part.blocks == 0 || static_cast<long>(part.first_unit) >= units_per_block ||
          static_cast<long>(part.last_unit) >= units_per_block) {
        return -1;
      }
      if (part.blocks == 1) {
        if (part.last_unit < part.first_unit) return -1;
        total += part.last_unit - part.first_unit + 1;
      } else {
        // Sums the rest of the first block, the full blocks between, and the last block up to and
        // including last_unit. With 100 units per block, 3 blocks, first unit 10 and last unit 19
        // that is 90 + 100 + 20 = 210. A one-block part needs the branch above, where the same
        // bounds give 10.
        total += (units_per_block - part.first_unit) +
                 static_cast<long long>(part.blocks - 2) * units_per_block + part.last_unit + 1;
      }
    }
    return total;
  }

  // Every data block carries its tag in header and trailer, and the trailer repeats the
  // header's seed, maker code, number and serial. (Serials need not count up: dividing and
  // combining copy blocks as they are.)
  void CheckBlocks(const std::string& leaf, const fs::path& path, long long blocks, int codec) {
    const char* tag = codec == 3 ? "QPX " : "QPD ";
    int shown = 0;
    long long bad = 0;
    for (long long b = 0; b < blocks; ++b) {
      // Data block 0 follows the header block, so it starts at byte 16384 and block 2 at 49152.
      const uint64_t at = uint64_t{kBlock} * static_cast<uint64_t>(b + 1);
      const std::vector<uint8_t> header = ReadBytesAt(path, at, kBlockHeaderSize);
      const std::vector<uint8_t> trailer = ReadBytesAt(path, at + kBlockTrailer, kBlockHeaderSize);
      // The fields sit at different offsets in the two copies: header bytes 16 to 23 match trailer
      // bytes 0 to 7, and header bytes 6 to 15 match trailer bytes 22 to 31. A short read fails
      // these tests, so the block counts as bad.
      const bool ok = Is(header, 0, tag) && Is(trailer, 16, tag) &&
                      Same(header, 16, trailer, 0, 8) && Same(header, 6, trailer, 22, 10);
      if (ok) continue;
      ++bad;
      if (shown++ < kBlockProblemsShown) {
        Add(ProblemKind::kDataBlock, leaf, 0,
            leaf + ": data block " + std::to_string(b) +
                ": its header and trailer do not carry the same tag and fields");
      }
    }
    // Keeps a badly damaged file from flooding the report: with 5 bad blocks, three are named and
    // this line adds "2 more such blocks".
    if (bad > kBlockProblemsShown) {
      Add(ProblemKind::kDataBlock, leaf, 0,
          leaf + ": " + std::to_string(bad - kBlockProblemsShown) + " more such blocks");
    }
  }

  void CheckAlbum(const std::string& leaf, const fs::path& path) {
    ++report_.albums;
    const auto problem = [&](ProblemKind kind, const std::string& text) {
      Add(kind, leaf, 0, leaf + ": " + text);
    };
    const long long size = FileSizeOf(path);
    try {
      const AlbumInfo view = ReadAlbumFile(path, encoding_);
      if (view.track_count > kMaxListTracks) {
        problem(ProblemKind::kAlbum, std::to_string(view.track_count) + " tracks, more than 400");
      }
      if (size < static_cast<long long>(view.data_origin)) {
        problem(ProblemKind::kAlbum, "cut short: " + std::to_string(size) +
                                         " bytes, its data region starts at " +
                                         std::to_string(view.data_origin));
      }
      for (const AlbumList& list : view.lists) {
        const std::string which =
            list.number == 0 ? std::string("album list") : "track " + std::to_string(list.number);
        if (!list.problem.empty()) problem(ProblemKind::kAlbum, which + ": " + list.problem);
        // The region's start counts from data_origin. With an origin of 1000, a start of 200 and a
        // length of 300 the region ends at 1500, which an album of 1400 bytes cannot hold. The
        // size test below matters because a negative size cast to unsigned would look huge.
        const uint64_t end = uint64_t{view.data_origin} + list.start + list.length;
        if (list.length > 0 && size >= 0 && end > static_cast<uint64_t>(size)) {
          problem(ProblemKind::kAlbum, which + ": its region ends at " + std::to_string(end) +
                                           ", past the album's end at " + std::to_string(size));
        }
        // The directory is indexed by list number, with entry 0 for the album list itself. An
        // entry that cannot be read in full is skipped.
        const std::vector<uint8_t> entry = ReadBytesAt(
            path, kAlbumDirectory + uint64_t{kAlbumRegionUnit} * list.number, kAlbumRegionUnit);
        if (entry.size() == kAlbumRegionUnit && (entry[2] & kAlbumReleasedBit) != 0) {
          problem(ProblemKind::kAlbum,
                  which + ": its directory entry is released, yet within the count");
        }
        CheckMedia(leaf, which, list.attributes);
      }
    } catch (const Error& error) {
      problem(IsBusy(error) ? ProblemKind::kBusy : ProblemKind::kAlbum, error.what());
    }
  }

  // Every media object names a file of the card (its last path element, as FAT compares).
  void CheckMedia(const std::string& leaf, const std::string& which,
                  const std::vector<Attribute>& attributes) {
    for (const Attribute& attribute : attributes) {
      CheckMedia(leaf, which, attribute.children);
      const auto* media = std::get_if<MediaObject>(&attribute.content);
      if (media == nullptr || media->uri.empty()) continue;
      // Either slash ends a directory, so "/MUSIC/title.dat" is looked up as "title.dat", and a
      // URI without a slash is used whole.
      const size_t cut = media->uri.find_last_of("/\\");
      const std::string name = cut == std::string::npos ? media->uri : media->uri.substr(cut + 1);
      if (!HasFile(name)) {
        Add(ProblemKind::kAlbumMedia, leaf, 0,
            leaf + ": " + which + ": its media object names " + media->uri +
                ", which is not on the card");
      }
    }
  }

  // The directory is listed on first use and kept for the Checker's life, so files added later are
  // not seen.
  bool HasFile(const std::string& name) {
    if (files_.empty()) {
      for (const std::string& file : FilesIn(report_.directory)) files_.push_back(Upper(file));
    }
    return std::find(files_.begin(), files_.end(), Upper(name)) != files_.end();
  }

  static std::string Upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative char values
    // other than EOF.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }

  // Recognises a sharing violation by its code, or by the word "busy" in the context, which is how
  // FailureWords phrases it. Rewording that text would change the kind reported here.
  static bool IsBusy(const Error& error) {
    return error.code() == HRESULT_FROM_WIN32(32) ||
           error.context().find("busy") != std::string::npos;
  }

  void CheckNameFile() {
    const fs::path path = report_.directory / kNameFile;
    const long long size = FileSizeOf(path);
    // A card without a name file is not a problem.
    if (size < 0) return;
    const std::string leaf = kNameFile;
    if (size != static_cast<long long>(kNameFileSize)) {
      Add(ProblemKind::kNameFile, leaf, 0, leaf + ": " + std::to_string(size) + " bytes, not 816");
    }
    if (RecogniseFile(path) != FileKind::kNames) {
      Add(ProblemKind::kNameFile, leaf, 0, leaf + ": no \"NM-0\" identifier");
    }
  }

  // Null when CheckList has to open the list itself.
  IKorvelAudioPbList* open_list_;
  const Encoding& encoding_;
  std::vector<std::string> files_;  // the card directory's files, upper case
  bool entries_read_ = false;
  fs::path list_path_;
  CheckReport report_;
};

}  // namespace

std::vector<Problem> ListFileProblems(const fs::path& directory, const fs::path& list_path,
                                      const Encoding& encoding) {
  return Checker(directory, list_path, nullptr, encoding).ListProblems();
}

std::vector<Problem> AudioFileProblems(const fs::path& directory, uint16_t number,
                                       const Encoding& encoding) {
  return Checker(directory, directory / kPlaybackListFile, nullptr, encoding)
      .AudioFileProblems(number);
}

std::vector<Problem> AudioFileProblemsAt(const fs::path& path, const Encoding& encoding) {
  const fs::path directory = CardDirectory(path);
  return Checker(directory, directory / kPlaybackListFile, nullptr, encoding)
      .AudioFileProblemsAt(path);
}

std::vector<Problem> AlbumFileProblems(const fs::path& path, const Encoding& encoding) {
  // The card directory matters here, as media objects are looked up among its files.
  return Checker(CardDirectory(path), CardDirectory(path) / kPlaybackListFile, nullptr, encoding)
      .AlbumProblems(path);
}

CheckReport RunCheck(const fs::path& directory, const fs::path& list_path,
                     IKorvelAudioPbList* open_list, const Encoding& encoding) {
  return Checker(directory, list_path, open_list, encoding).Run();
}

}  // namespace card
}  // namespace korvel
