// Repairing a card: a consistent list rebuilt from what the card holds. The new list is made
// beside the old one and takes its name in one rename; files are deleted or set aside only
// after that, when no entry names them.
#include <algorithm>
#include <map>
#include <set>

#include "attribute_codec.h"
#include "card_check.h"
#include "card_files.h"
#include "card_layout.h"
#include "card_lock.h"
#include "component.h"
#include "korvel/card.h"
#include "staged_file.h"

namespace korvel {

using namespace card;

namespace {

uint16_t Big16(const std::vector<uint8_t>& bytes, size_t at) {
  // The caller makes sure that at + 1 lies inside `bytes`. The bytes 01 90 give 0x0190, that is
  // 400.
  return static_cast<uint16_t>((bytes[at] << 8u) | bytes[at + 1]);
}

// `base` + `suffix`, or + `suffix` and 1, 2, ... when that file exists: nothing is replaced.
fs::path FreeName(const fs::path& base, const std::string& suffix) {
  std::error_code error;
  fs::path candidate = base.string() + suffix;
  // For "PBLIST.KVL" and ".bak" the tries are PBLIST.KVL.bak, PBLIST.KVL.bak1, PBLIST.KVL.bak2.
  // Plan calls this for its messages and Apply again for the real name; the two agree as long as
  // no such file appears in between.
  for (unsigned n = 1; fs::exists(candidate, error); ++n) {
    candidate = base.string() + suffix + std::to_string(n);
  }
  return candidate;
}

// What the old list still tells: its header (when it opens) and the entries of its table.
struct OldList {
  bool exists = false;
  bool header_read = false;
  // Its two name pointers are null once ReadOldList is done; the texts are in name1 and name2.
  _KVA_PBLISTHEADER header{};
  std::string name1, name2;
  uint32_t identifier = 0;
  std::vector<Attribute> attributes;
  std::vector<uint16_t> entries;  // as the table holds them, up to 400
};

OldList ReadOldList(const fs::path& path, const Encoding& encoding) {
  OldList old;
  // The entries are taken from the raw bytes, so they survive even when the list object refuses
  // the file. A missing file gives no bytes and therefore no entries.
  const std::vector<uint8_t> bytes = ReadBytesAt(path, 0, kListSize);
  old.exists = FileSizeOf(path) >= 0;
  if (bytes.size() >= kListCountField + 2) {
    // The count may be damaged, so it is held to 400; the table then ends at 848 + 2 * 400 = 1648
    // at the latest.
    const unsigned count = std::min<unsigned>(Big16(bytes, kListCountField), kMaxListTracks);
    for (unsigned i = 0; i < count; ++i) {
      const size_t at = kListTable + size_t{kListEntrySize} * i;
      // A file cut short ends the table early: with 850 bytes the entry at 848 is read and the one
      // at 850 is not.
      if (at + kListEntrySize > bytes.size()) break;
      old.entries.push_back(Big16(bytes, at));
    }
  }
  if (bytes.size() >= kTagSize) {
    old.identifier = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                     (uint32_t{bytes[2]} << 8) | bytes[3];
  }
  // OpenList throws for a missing or unreadable list. What was stored before a throw stays, so a
  // header already copied is kept even if reading the attributes fails.
  try {
    auto list = OpenList(path, GENERIC_READ, encoding);
    ScopedRecord<_KVA_PBLISTHEADER> header;
    if (SUCCEEDED(list->GetHeader(&header)) && header.get() != nullptr) {
      old.header_read = true;
      old.header = *header;
      old.name1 = Utf16ToUtf8(header->m_Name1);
      old.name2 = Utf16ToUtf8(header->m_Name2);
      old.header.m_Name1 = old.header.m_Name2 = nullptr;  // the record owns them
    }
    ComPtr<IKorvelAttributeList> attributes;
    if (SUCCEEDED(list->GetAttributeList(&IID_IKorvelAttributeList, attributes.out())) &&
        attributes) {
      old.attributes = ReadAttributes(attributes.get(), encoding);
    }
    list->Close();
  } catch (const Error&) {
    // A list that does not open keeps only what its bytes tell.
  }
  return old;
}

// Plans first and acts afterwards. Plan compares the old list with the directory and fills
// entries_, removed_, set_aside_ and the notes without changing a file; Apply then carries out
// those decisions. A dry run stops after Plan, so its notes describe what a real run would do. The
// encoding is held by reference and must outlive the object.
class Repairer {
 public:
  Repairer(fs::path directory, fs::path list_path, const RepairOptions& options,
           const Encoding& encoding)
      : directory_(std::move(directory)),
        list_path_(std::move(list_path)),
        options_(options),
        encoding_(encoding) {}

  RepairReport Run() {
    Plan();
    if (!options_.dry_run && Needed()) Apply();
    // Needed gives the same answer as before Apply, because Apply leaves the planned lists and
    // list_sound_ untouched.
    report_.written = !options_.dry_run && Needed();
    // The check runs on the files as they now are, also when nothing had to be repaired.
    if (!options_.dry_run) report_.after = RunCheck(directory_, list_path_, nullptr, encoding_);
    return std::move(report_);
  }

 private:
  void Note(RepairStep step, const std::string& file, unsigned position, std::string message) {
    report_.actions.push_back(RepairAction{step, file, position, std::move(message)});
  }

  // A missing file is not sound. The answer is remembered because a broken file that the list
  // names is asked about twice, once for its entry and once in the walk over the directory. It
  // stays valid since no file changes before Apply.
  bool Sound(uint16_t number) {
    auto found = sound_.find(number);
    if (found != sound_.end()) return found->second;
    std::error_code error;
    const bool sound = fs::exists(directory_ / AudioFileName(number), error) &&
                       AudioFileProblems(directory_, number, encoding_).empty();
    sound_[number] = sound;
    return sound;
  }

  // Whether a broken audio file may hold sound units: any data block behind its header
  // (whatever the header counts: a writer killed before it wrote the count leaves 0).
  static bool HoldsUnits(const fs::path& path) {
    // A file of exactly 16384 bytes is a header alone and gives false, one byte more gives true. A
    // missing file has size -1 and gives false.
    return FileSizeOf(path) > static_cast<long long>(kBlock);
  }

  void Plan() {
    old_ = ReadOldList(list_path_, encoding_);
    const std::vector<Problem> list_problems = ListFileProblems(directory_, list_path_, encoding_);
    // Starts from the check of the list file itself; a dropped entry or an adopted file clears it
    // later. Once false, the list is written again.
    list_sound_ = list_problems.empty();
    std::set<uint16_t> listed;
    for (size_t i = 0; i < old_.entries.size(); ++i) {
      // Positions are those of the old list, counted from 1, and do not shift when entries before
      // them are dropped.
      const unsigned position = static_cast<unsigned>(i + 1);
      const uint16_t number = old_.entries[i];
      const std::string file = AudioFileName(number);
      const std::string track = "track " + std::to_string(position) + ": " + file;
      std::error_code error;
      // The first mention of a number wins. With entries 5, 5, 7, a sound file 5 and neither a
      // file nor a group for 7, the new list holds just 5, and positions 2 and 3 are reported as
      // dropped.
      if (listed.count(number) != 0) {
        Note(RepairStep::kDropEntry, file, position, track + " is listed before: entry dropped");
      } else if (!fs::exists(directory_ / file, error) &&
                 fs::exists(directory_ / GroupFileName(number), error)) {
        Note(RepairStep::kKeepEntry, GroupFileName(number), position,
             "track " + std::to_string(position) + ": group " + GroupFileName(number) + " kept");
        entries_.push_back(number);
        listed.insert(number);
        continue;
      } else if (!fs::exists(directory_ / file, error)) {
        Note(RepairStep::kDropEntry, file, position, track + " is missing: entry dropped");
      } else if (!Sound(number)) {
        Note(RepairStep::kDropEntry, file, position, track + " is broken: entry dropped");
      } else {
        Note(RepairStep::kKeepEntry, file, position, track + " kept");
        entries_.push_back(number);
        listed.insert(number);
        continue;
      }
      // Reached by the dropping branches alone, since both keeping branches continue the loop.
      list_sound_ = false;
    }
    // Looks at the files the new list does not name so far, among them those whose entries were
    // just dropped as broken.
    for (uint16_t number : AudioFileNumbers(directory_)) {
      if (listed.count(number) != 0) continue;
      const std::string file = AudioFileName(number);
      const fs::path path = directory_ / file;
      if (Sound(number)) {
        // Adopted files go behind the kept entries in ascending number order. Kept groups count
        // towards the 400 too; once the list is full, further sound files are reported as unlisted
        // and left alone.
        if (options_.adopt && entries_.size() < kMaxListTracks) {
          Note(RepairStep::kAdoptFile, file, 0, file + ": a sound track no entry names: entered");
          entries_.push_back(number);
          list_sound_ = false;
        } else {
          report_.unlisted.push_back(file);
        }
      } else if (HoldsUnits(path)) {
        // Data blocks may still hold audio, so the file is renamed and not deleted.
        set_aside_.push_back(path);
        Note(RepairStep::kSetAsideFile, file, 0,
             file + ": broken, with data blocks: renamed " +
                 FreeName(path, ".damaged").filename().string());
      } else {
        removed_.push_back(path);
        Note(RepairStep::kRemoveFile, file, 0, file + ": broken, without a data block: deleted");
      }
    }
    for (const std::string& name : FilesIn(directory_)) {
      if (!IsStagingName(name)) continue;
      removed_.push_back(directory_ / name);
      Note(RepairStep::kRemoveLeftover, name, 0,
           name + ": a copy left by an unfinished edit: deleted");
    }
    // These notes come last in the report although Apply does this work first.
    if (!list_sound_) {
      if (old_.exists) {
        Note(RepairStep::kBackUp, list_path_.filename().string(), 0,
             list_path_.filename().string() + ": saved as " +
                 FreeName(list_path_, ".bak").filename().string());
      }
      Note(RepairStep::kWriteList, list_path_.filename().string(), 0,
           list_path_.filename().string() + ": written again with " +
               std::to_string(entries_.size()) + " entries");
    }
  }

  // Unlisted sound files do not count: they alone cause no write.
  bool Needed() const { return !list_sound_ || !removed_.empty() || !set_aside_.empty(); }

  void Apply() {
    if (!list_sound_) {
      // A copy and not a rename, so the old list keeps its name until the new one replaces it.
      if (old_.exists) CopyCardFile(list_path_, FreeName(list_path_, ".bak"));
      WriteList();
    }
    // Only now that the list names none of them.
    for (const fs::path& path : set_aside_) RenameCardFile(path, FreeName(path, ".damaged"));
    // If the run stops before or during these steps, the new list is already in place and the
    // files left over are merely unlisted; another repair finds them again. The other order could
    // leave the old list naming files that are gone.
    for (const fs::path& path : removed_) {
      std::error_code error;
      // remove returns false without an error when the file is already gone, which is the wanted
      // result; a real error ends the repair.
      if (!fs::remove(path, error) && error) {
        throw SystemError(error.value(), "deleting " + path.string());
      }
    }
  }

  void WriteList() {
    // The new list is built at the staged path. An exception before Commit leaves the list at
    // list_path_ as it was.
    StagedFile staged(list_path_, false);
    auto list = Create<IKorvelAudioPbList3>(CLSID_KorvelAudioPbList, IID_IKorvelAudioPbList3,
                                            "creating a playback list object");
    ThrowIfFailed(
        list->Create(encoding_.PathBstr(staged.path()).get(), GENERIC_READ | GENERIC_WRITE, 0),
        "creating the repaired list");
    _KVA_PBLISTHEADER header;
    // Gives the fields a starting value. Maker code, character codes and names are then taken from
    // the old header if it could be read; the revision and date are not carried over.
    list->InitHeader(&header);
    // The header below borrows these strings, so they have to live until PutHeader has returned.
    ScopedBstr name1 = Utf8Bstr(old_.name1), name2 = Utf8Bstr(old_.name2);
    if (old_.header_read) {
      header.m_MakerCode = old_.header.m_MakerCode;
      header.m_CharCode1 = old_.header.m_CharCode1;
      header.m_CharCode2 = old_.header.m_CharCode2;
      header.m_Name1 = name1.get();
      header.m_Name2 = name2.get();
    } else {
      header.m_MakerCode = kMakerCode;
    }
    ThrowIfFailed(list->PutHeader(&header), "writing the repaired list's header");
    // With no entries left this adds nothing, and the result is a list without tracks.
    AppendTrackNumbers(list.get(), entries_, "entering the tracks");
    if (!old_.attributes.empty()) {
      ComPtr<IKorvelAttributeList> attributes;
      // A list object that offers no attribute list does not stop the repair; the tracks are still
      // written.
      if (SUCCEEDED(list->GetAttributeList(&IID_IKorvelAttributeList, attributes.out())) &&
          attributes) {
        for (const Attribute& attribute : old_.attributes) {
          attributes->AddItem(NewAttribute(attribute, encoding_).get());
        }
      }
    }
    // Closed and checked before the rename, so a failure to write the list out cannot put an
    // incomplete file in the old one's place.
    ThrowIfFailed(list->Close(), "writing the repaired list");
    staged.Commit();
  }

  fs::path directory_, list_path_;
  RepairOptions options_;
  const Encoding& encoding_;
  OldList old_;
  bool list_sound_ = true;
  std::vector<uint16_t> entries_;
  std::vector<fs::path> removed_, set_aside_;
  std::map<uint16_t, bool> sound_;
  RepairReport report_;
};

}  // namespace

RepairReport Card::Repair(const std::filesystem::path& path, const RepairOptions& options,
                          const TextOptions& text, std::chrono::milliseconds wait) {
  const auto encoding = Encoding::For(text);
  std::error_code error;
  // CardDirectory returns a path that does not exist unchanged, so this test catches it. It comes
  // before the lock, which creates its file inside the directory.
  if (!fs::is_directory(CardDirectory(path), error)) {
    throw Error(HRESULT_FROM_WIN32(3), "no card at " + path.string());
  }
  const fs::path directory = CardDirectory(path);
  // A dry run writes nothing, not even the lock file.
  std::unique_ptr<CardLock> lock;
  // Held until the function returns, so planning, changes and the final check all happen under it.
  // A dry run does not use `wait`.
  if (!options.dry_run) lock = std::make_unique<CardLock>(directory, wait);
  TextScope scope(*encoding);
  // When `path` names a file, that file is repaired as the list and its directory is searched for
  // tracks; a directory stands for its PBLIST.KVL.
  return Repairer(directory, CardFile(path, kPlaybackListFile), options, *encoding).Run();
}

}  // namespace korvel
