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
// distinct threads. Process safety: a Card, Album or NameFile opened for writing holds its
// file exclusively (other objects, in this or any process, cannot open it meanwhile), so a
// card has one writer at a time; readers share.
#ifndef KORVEL_CARD_H_
#define KORVEL_CARD_H_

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
  // `path` is the card directory or its playback list file. The list must exist.
  static Card Open(const std::filesystem::path& path, Access access = Access::kRead,
                   const TextOptions& text = {});
  // A new card in `directory` (made when missing): an empty playback list named `name` and a
  // name file. An existing list is refused unless `replace`. Opened for writing.
  static Card Create(const std::filesystem::path& directory, const std::string& name,
                     bool replace = false, const TextOptions& text = {});

  Card(Card&&) noexcept;
  Card& operator=(Card&&) noexcept;
  ~Card();  // closes the list; Close() reports what that fails on

  const std::filesystem::path& directory() const;
  const std::filesystem::path& list_path() const;
  std::string encoding() const;

  ListInfo list() const;
  unsigned track_count() const;
  // The tracks in playback order; a track whose file is missing or unreadable carries its
  // problem instead of its information.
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
// album parses, the name file has its size and identifier. Finding problems is not an error.
KORVEL_CARD_API CheckReport CheckCard(const std::filesystem::path& path,
                                      const TextOptions& text = {});

// An album file: its header, album list and track lists with their timed structures.
class KORVEL_CARD_API Album {
 public:
  static Album Open(const std::filesystem::path& path, Access access = Access::kRead,
                    const TextOptions& text = {});
  // A new album (replacing a file of that name) with its number and, when given, a title.
  static Album Create(const std::filesystem::path& path, uint32_t number,
                      const std::string& title = {}, const TextOptions& text = {});
  // Rewrites the album without dead regions (no object may hold it open).
  static void Compact(const std::filesystem::path& path, const TextOptions& text = {});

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
