// The card API: a whole card (a directory holding a playback list, audio tracks, group lists,
// albums and a name file) as C++ objects and values, on top of the component interfaces.
//
//   korvel::Card card = korvel::Card::Open("/media/card", korvel::Access::kReadWrite);
//   for (const korvel::Track& track : card.tracks()) std::cout << track.info->title() << "\n";
//   korvel::TrackWriter writer = card.AddTrack({4, "Morning Walk"});
//   writer.WriteUnits(units.data(), units.size());
//   writer.Commit();
//
// Conventions. Text in and out is UTF-8; paths are std::filesystem::path. Each object has one
// card encoding for the format's multi-byte text (UTF-8 unless asked otherwise), applied to
// its component calls whatever the process locale. Failures throw korvel::Error (result code,
// its name, and which step on which file). Everything handed out owns what it holds and lets
// go of it when destroyed.
//
// Thread safety: an object serves one thread at a time; distinct objects may be used from
// distinct threads. Process safety: a Card opened for writing holds the card's writer lock (an
// open-file-description lock on KORVEL.LCK in the card directory; an Album for writing holds
// that album's own lock there), so a card has one writer at a time, in this process or any
// other; a second writer waits for it up to a bound and then fails with
// ERROR_SHARING_VIOLATION ("in use by another process"). A killed writer's lock goes with it.
// Readers take no lock and are never blocked by a writer: every change reaches its file in one
// rename (below).
//
// Data safety. Every editing operation first checks the files it will change with the rules
// of Check (DamagedCard when they break one: Repair first) and changes nothing when it fails.
// Its changes are made on copies beside the files ("NAME.korvel-new"), which take the files'
// names in one rename each, ordered so that a process killed at any point leaves every track
// that was there before listed and intact; at worst it leaves a copy or an unlisted file,
// which Check reports and Repair removes (or, when sound, lists again with `adopt`).
#ifndef KORVEL_CARD_H_
#define KORVEL_CARD_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "korvel/card_error.h"
#include "korvel/card_values.h"

namespace korvel {

enum class Access { kRead, kReadWrite };

// How long an editing open waits for another writer of the card by default.
constexpr std::chrono::milliseconds kDefaultLockWait{5000};

// An editing operation refused because a file it would change breaks a rule of Check (the
// list's size, identifiers, count or entries; an audio file's tags and part table; an album's
// directory). Code KV_E_NOT_VALID_FILE; `problems()` are what Check says of those files.
class KORVEL_CARD_API DamagedCard : public Error {
 public:
  DamagedCard(const std::string& context, std::vector<Problem> problems);
  const std::vector<Problem>& problems() const noexcept { return problems_; }

 private:
  std::vector<Problem> problems_;
};

struct RepairOptions {
  bool dry_run = false;  // plan only: nothing is written
  bool adopt = false;    // enter sound audio files that no entry names, by number
};

// One step of a repair.
enum class RepairStep {
  kBackUp,          // the old list saved beside it (PBLIST.KVL.bak, .bak1, ...)
  kKeepEntry,       // an entry whose file is a sound track stays
  kDropEntry,       // an entry naming a missing or broken file, or a file twice, goes
  kAdoptFile,       // a sound audio file no entry names is entered at the end
  kRemoveFile,      // a broken audio file without a data block is deleted
  kSetAsideFile,    // a broken audio file with data blocks is renamed NAME.damaged
  kRemoveLeftover,  // a copy left by a killed edit (NAME.korvel-new) is deleted
  kWriteList,       // the list is written again: count, identifiers, size and trailer
};

struct RepairAction {
  RepairStep step = RepairStep::kKeepEntry;
  std::string file;       // the file concerned, in the card directory
  unsigned position = 0;  // the old list position concerned, or 0
  std::string message;    // what is (or would be) done, in words
};

struct RepairReport {
  std::vector<RepairAction> actions;  // in the order they are done
  bool written = false;               // false for a dry run
  CheckReport after;                  // the check after the repair (not run for a dry run)
  std::vector<std::string> unlisted;  // sound audio files still not listed (without `adopt`)
  bool ok() const { return after.ok(); }
};

// How an object converts the format's multi-byte text. `encoding` is any iconv name; the
// component runs its calls in a locale of that codeset (C.UTF-8 for UTF-8; otherwise an
// installed locale of that codeset, found among the usual names). `locale` names the locale
// to use instead; the encoding is then its codeset.
struct TextOptions {
  std::string encoding = "UTF-8";
  std::string locale;
};

// Converts `text` from one iconv encoding to another; what does not convert becomes '?'.
KORVEL_CARD_API std::string Recode(const std::string& text, const std::string& from,
                                   const std::string& to);

// How a picture becomes a track's thumbnail. Any JPEG, PNG or GIF (told by its content, not
// its name) is scaled to fit a square of `max_side` pixels (never up) and stored as a baseline
// JPEG, or as a GIF when it was one and fits, within the room the track's attribute region
// has left (the quality lowered step by step until it fits), with its true size.
constexpr int kMaxThumbnailSide = 255;      // the format keeps each side in one byte
constexpr int kDefaultThumbnailSide = 160;  // suits a player's screen, leaves room for others
struct ThumbnailOptions {
  int max_side = kDefaultThumbnailSide;  // 1 to kMaxThumbnailSide
};

struct NewTrack {
  int mode = 4;                     // coding mode 0 to 7 of codec 1
  std::string title;                // the header's first name and a title attribute
  std::filesystem::path thumbnail;  // a JPEG, PNG or GIF file, or empty
  ThumbnailOptions thumbnail_options = {};
};

class Card;
struct CardState;

// A track being added. Units stream into a new audio file that no list entry names yet;
// Commit writes its attributes, closes it and only then enters it at the end of the list.
// A failed step, or destruction without Commit, deletes the file again: the card is left
// byte for byte as it was. Movable, not copyable; keeps its card's list open.
class KORVEL_CARD_API TrackWriter {
 public:
  TrackWriter(TrackWriter&&) noexcept;
  TrackWriter& operator=(TrackWriter&&) noexcept;
  ~TrackWriter();

  size_t unit_size() const;
  uint16_t file_number() const;
  std::string file_name() const;
  uint32_t units_written() const;
  // Appends one unit of unit_size() bytes, or whole units back to back.
  void WriteUnit(const uint8_t* unit, size_t size);
  void WriteUnits(const uint8_t* units, size_t size);
  // Finishes the track; returns its position in the list.
  unsigned Commit();

 private:
  friend class Card;
  struct State;
  explicit TrackWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A card directory and its playback list, open for reading or for writing.
class KORVEL_CARD_API Card {
 public:
  // `path` is the card directory or its playback list file. The list must exist. For writing,
  // waits up to `wait` for the card's writer lock.
  static Card Open(const std::filesystem::path& path, Access access = Access::kRead,
                   const TextOptions& text = {}, std::chrono::milliseconds wait = kDefaultLockWait);
  // A new card in `directory` (made when missing): an empty playback list named `name` and a
  // name file. An existing list is refused unless `replace`. Opened for writing.
  static Card Create(const std::filesystem::path& directory, const std::string& name,
                     bool replace = false, const TextOptions& text = {},
                     std::chrono::milliseconds wait = kDefaultLockWait);

  // Rebuilds a consistent card from what is in `path` (a card directory or its list): keeps
  // every entry whose file is a sound track, drops entries naming missing or broken files or a
  // file a second time, deletes broken audio files without a data block and renames the
  // others NAME.damaged (their bytes kept), deletes copies left by killed edits, and writes the
  // list again with its count, identifiers, size and trailer; with `adopt` it enters the sound
  // audio files no entry names, by number. The old list is saved beside it first (PBLIST.KVL.bak,
  // never replacing an older backup). Group lists named by the list's entries are repaired the same
  // way. Works on a list that does not open, or is missing.
  static RepairReport Repair(const std::filesystem::path& path, const RepairOptions& options = {},
                             const TextOptions& text = {},
                             std::chrono::milliseconds wait = kDefaultLockWait);

  Card(Card&&) noexcept;
  Card& operator=(Card&&) noexcept;
  ~Card();  // closes the list; Close() reports what that fails on

  const std::filesystem::path& directory() const;
  const std::filesystem::path& list_path() const;
  std::string encoding() const;

  ListInfo list() const;
  unsigned track_count() const;
  // The tracks in playback order; a track whose file is missing or unreadable carries its
  // problem instead of its information, and an incomplete one (no sound units, tags missing)
  // carries its problem beside its information.
  std::vector<Track> tracks() const;
  TrackInfo track(unsigned position) const;

  // Editing (open for writing). Positions count from 1 and are checked first.
  TrackWriter AddTrack(const NewTrack& track);
  // Deletes the tracks (their files too, unless `keep_files`).
  void Remove(std::vector<unsigned> positions, bool keep_files = false);
  void Move(unsigned from, unsigned to);
  // Splits a track before `unit` (1 to its units - 1); the second half is entered behind it.
  // Returns the second half's file number.
  uint16_t Divide(unsigned position, uint32_t unit);
  // Appends track `second` to track `first` and drops `second`.
  void Combine(unsigned first, unsigned second);
  void SetTitle(unsigned position, const std::string& title);
  Thumbnail GetThumbnail(unsigned position) const;  // Error when the track has none
  // Makes a picture (a file, or its bytes) the track's thumbnail, replacing one in place; see
  // ThumbnailOptions. Returns what was stored. E_INVALIDARG, with a message that names the
  // limits in bytes and pixels, for what is no picture or cannot be made to fit.
  Thumbnail SetThumbnail(unsigned position, const std::filesystem::path& picture,
                         const ThumbnailOptions& options = {});
  Thumbnail SetThumbnail(unsigned position, const std::vector<uint8_t>& picture,
                         const ThumbnailOptions& options = {});
  // The most picture bytes a thumbnail of the track may take: the free room of its attribute
  // region, counting a thumbnail it has as free.
  size_t ThumbnailByteLimit(unsigned position) const;

  // Group lists: the group files named by the list's entries.
  ListInfo Group(unsigned position) const;
  // A new group list holding `file_numbers`, its number entered in this list; returns it.
  uint16_t CreateGroup(const std::vector<uint16_t>& file_numbers);
  // Replaces the entries of the group list at `position` with `file_numbers`.
  void SetGroup(unsigned position, const std::vector<uint16_t>& file_numbers);
  // Deletes the group list at `position` (its group file too) and its entry.
  void RemoveGroup(unsigned position);
  // Whether the entry at `position` names a group list (its group file is on the card).
  bool IsGroup(unsigned position) const;

  // The consistency check of the whole card (see CheckCard).
  CheckReport Check() const;

  void Close();

 private:
  explicit Card(std::shared_ptr<CardState> state);
  std::shared_ptr<CardState> state_;
};

// Checks a card directory (or its list file): every entry names an audio file, every audio
// file's tags, parts, blocks and unit count agree and it is listed, every attribute region and
// album parses (its directory's regions inside the file, its timed structures nested and
// ended, its media objects naming audio files of the card), the name file has its size and
// identifier. A file another process holds is reported as busy. Finding problems is not an
// error.
KORVEL_CARD_API CheckReport CheckCard(const std::filesystem::path& path,
                                      const TextOptions& text = {});
// What a problem kind is called in words: "list", "entry", "audio file", "unlisted file", ...
KORVEL_CARD_API const char* ProblemKindName(ProblemKind kind);

// An album file: its header, album list and track lists with their timed structures.
class KORVEL_CARD_API Album {
 public:
  // For writing, the album's directory is a card: its writer lock is waited for up to `wait`,
  // and the album is checked first (DamagedCard). Each change is made on a copy that takes
  // the album's name when the change is complete; a failed change leaves the album as it was.
  static Album Open(const std::filesystem::path& path, Access access = Access::kRead,
                    const TextOptions& text = {},
                    std::chrono::milliseconds wait = kDefaultLockWait);
  // A new album with its number and, when given, a title. An existing file of that name is
  // refused (ERROR_FILE_EXISTS) unless `replace`.
  static Album Create(const std::filesystem::path& path, uint32_t number,
                      const std::string& title = {}, const TextOptions& text = {},
                      bool replace = false, std::chrono::milliseconds wait = kDefaultLockWait);
  // Rewrites the album without dead regions (no object may hold it open); the compacted album
  // takes the old one's name in one rename.
  static void Compact(const std::filesystem::path& path, const TextOptions& text = {},
                      std::chrono::milliseconds wait = kDefaultLockWait);

  Album(Album&&) noexcept;
  Album& operator=(Album&&) noexcept;
  ~Album();

  // Reads the header and every list; a list that does not parse is noted in its `problem`.
  AlbumInfo Read() const;
  unsigned track_count() const;
  std::vector<Attribute> List(unsigned number) const;  // 0: the album list
  // Appends a track list; returns its number.
  unsigned AddTrack(const std::vector<Attribute>& list);
  // Replaces list `number` (0: the album list, else 1 to the count).
  void PutTrack(unsigned number, const std::vector<Attribute>& list);
  void DeleteTrack(unsigned number);
  // Moves track list `from` so that it stands at `to` (both 1 to the count).
  void MoveTrack(unsigned from, unsigned to);
  void Close();

 private:
  struct State;
  explicit Album(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The card's name file.
class KORVEL_CARD_API NameFile {
 public:
  // `path` is the card directory or the name file.
  static NameFile Open(const std::filesystem::path& path, Access access = Access::kRead,
                       const TextOptions& text = {});
  static NameFile Create(const std::filesystem::path& path, const Names& names,
                         const TextOptions& text = {});
  NameFile(NameFile&&) noexcept;
  NameFile& operator=(NameFile&&) noexcept;
  ~NameFile();

  const std::filesystem::path& path() const;
  Names Read() const;
  // Names stored with character code 0x84xx are kept as UTF-16, others in the card encoding.
  void Write(const Names& names);
  void Close();

 private:
  struct State;
  explicit NameFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Telling a card's files apart by their content, and reading any of them.
enum class FileKind { kUnknown, kAudioTrack, kPlaybackList, kGroupList, kAlbum, kNames };
KORVEL_CARD_API FileKind RecogniseFile(const std::filesystem::path& path);
KORVEL_CARD_API const char* FileKindName(FileKind kind);  // "audio track", "playback list", ...
KORVEL_CARD_API TrackInfo ReadAudioFile(const std::filesystem::path& path,
                                        const TextOptions& text = {});
KORVEL_CARD_API ListInfo ReadListFile(const std::filesystem::path& path,
                                      const TextOptions& text = {});

// The unit size of a coding mode of codec 1 (0 to 7); E_INVALIDARG for another mode.
KORVEL_CARD_API size_t UnitSizeOfMode(int mode);
// Units per data block for a unit size.
KORVEL_CARD_API long UnitsPerBlock(long unit_size);
// "codec 1", "codec 3" or "codec ?".
KORVEL_CARD_API const char* CodecName(int codec);
// "QPD0001A.KVA" for a file number.
KORVEL_CARD_API std::string AudioFileName(uint16_t number);
// Whether this build of the component keeps track attributes, divides and combines.
KORVEL_CARD_API bool AudioExtrasAvailable();

}  // namespace korvel

#endif  // KORVEL_CARD_H_
