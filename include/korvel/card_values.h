// Plain values of the card API: what a card's files hold, read into C++ types (text as UTF-8).
// They own everything they hold and may be copied, moved and used from any thread.
#ifndef KORVEL_CARD_VALUES_H_
#define KORVEL_CARD_VALUES_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvel/card_export.h"

namespace korvel {

// Character codes of the format's text fields: multi-byte text in the card encoding, and
// big-endian UTF-16 (any code whose high byte is 0x84).
constexpr uint16_t kMultiByteText = 0x0001;
constexpr uint16_t kWideText = 0x8400;

// The timed structure of an album's track: sequences and parallel groups hold children,
// media objects and tempo settings are leaves.
struct Sequence {
  uint16_t repeat = 1;
  uint32_t begin = 0, end = 0;
  bool operator==(const Sequence& o) const {
    return repeat == o.repeat && begin == o.begin && end == o.end;
  }
};
struct Parallel {
  uint16_t repeat = 1, end_sync = 0;
  uint32_t begin = 0, end = 0;
  bool operator==(const Parallel& o) const {
    return repeat == o.repeat && end_sync == o.end_sync && begin == o.begin && end == o.end;
  }
};
struct MediaObject {
  uint16_t type = 0, fill = 0;
  uint32_t begin = 0, end = 0, clip_begin = 0, clip_end = 0;
  std::string uri;
  bool operator==(const MediaObject& o) const {
    return type == o.type && fill == o.fill && begin == o.begin && end == o.end &&
           clip_begin == o.clip_begin && clip_end == o.clip_end && uri == o.uri;
  }
};
struct Tempo {
  uint16_t resolution = 480;
  uint32_t tempo = 0;
  bool operator==(const Tempo& o) const { return resolution == o.resolution && tempo == o.tempo; }
};

enum class PictureForm { kJpeg = 0, kGif = 1 };
KORVEL_CARD_API const char* PictureFormName(PictureForm form);  // "JPEG", "GIF"

// A thumbnail: the picture's bytes as read in (without the record's padding) and its size.
struct Thumbnail {
  PictureForm form = PictureForm::kJpeg;
  int width = 0, height = 0;
  std::vector<uint8_t> picture;
};

// One attribute of an attribute region.
struct KORVEL_CARD_API Attribute {
  using Content = std::variant<std::monostate, Thumbnail, Sequence, Parallel, MediaObject, Tempo>;

  uint8_t kind = 0;
  uint16_t size = 0;  // value bytes saved (read only: a written attribute saves its value)
  uint16_t maker = 0;
  uint16_t char_code = 0;
  // A plain attribute's value: as text when its character code is not 0, else as bytes.
  std::optional<std::string> text;
  std::vector<uint8_t> value;
  // What a typed attribute holds.
  Content content;
  // The children of a sequence or parallel group.
  std::vector<Attribute> children;

  // "title", "thumbnail", "sequence", "parallel", "media", "tempo", or "" for another kind.
  std::string role() const;
  bool is_title() const { return role() == "title"; }

  // A title (the convention of this API: kind 0x10, big-endian UTF-16 text).
  static Attribute Title(const std::string& text);
  // A timed-structure attribute of its usual kind.
  static Attribute Of(const Sequence& sequence, std::vector<Attribute> children = {});
  static Attribute Of(const Parallel& parallel, std::vector<Attribute> children = {});
  static Attribute Of(const MediaObject& media);
  static Attribute Of(const Tempo& tempo);
  static Attribute Of(const Thumbnail& thumbnail);
};

// The first title's text among `attributes`, or empty.
KORVEL_CARD_API std::string TitleOf(const std::vector<Attribute>& attributes);

// One part of an audio track: its data blocks, the first unit in the first block and the
// last unit in the last block.
struct Part {
  unsigned blocks = 0;
  unsigned first_unit = 0, last_unit = 0;
  uint32_t con_num0 = 0;
};

// What an audio file holds, but its sound units.
struct KORVEL_CARD_API TrackInfo {
  uint16_t maker = 0;
  uint16_t char_code1 = 0, char_code2 = 0;
  std::string name1, name2;
  unsigned inf_size = 0;  // attribute region, in 16-byte units
  unsigned part_count = 0;
  uint32_t unit_count = 0;
  unsigned index_position = 0, index_duration = 0;
  int mode = -1, codec = -1, joint = 0;
  long unit_size = -1;
  std::vector<Part> parts;
  bool attributes_read = false;
  std::string attribute_problem;  // why they could not be read
  std::vector<Attribute> attributes;

  // The title attribute's text, else the header's first name.
  std::string title() const;
  // The attribute region's length in bytes.
  unsigned attribute_bytes() const;
};

// One entry of the playback list.
struct Track {
  unsigned position = 0;  // from 1
  uint16_t file_number = 0;
  std::string file_name;          // "QPD0001A.KVA"
  std::optional<TrackInfo> info;  // absent when the file is missing or cannot be read
  std::string problem;            // why, then
  bool group = false;             // the entry names a group list (Card::Group), not a track
};

// A playback list's or group list's header and entries.
struct ListInfo {
  uint16_t maker = 0;
  uint32_t revision = 0;
  uint16_t char_code1 = 0, char_code2 = 0;
  std::string name1, name2;
  unsigned inf_size = 0, track_count = 0, version = 0;
  uint32_t update_date = 0;
  std::vector<uint16_t> entries;  // file numbers in playback order
  bool attributes_read = false;
  std::vector<Attribute> attributes;
};

// One list of an album: 0 is the album's own list, 1 to the count its tracks.
struct AlbumList {
  unsigned number = 0;
  uint32_t start = 0, length = 0;  // its region, in bytes from the data origin
  std::string problem;             // why it does not parse
  std::vector<Attribute> attributes;
};

struct AlbumInfo {
  unsigned track_count = 0;
  uint16_t maker = 0;
  uint32_t update_date = 0, data_origin = 0, album_number = 0;
  std::array<uint8_t, 16> rvid{};
  std::vector<AlbumList> lists;  // the album list first, then tracks 1 to the count
};

// The card's name file.
struct Names {
  uint16_t maker = 0;
  double date = 0;  // days since 1899-12-30
  uint16_t char_code1 = 0, char_code2 = 0;
  std::string name1, name2;
};

// A date value (days since 1899-12-30) as "YYYY-MM-DD"; a day outside the years 0001 to 9999
// as "day N", its whole day number.
KORVEL_CARD_API std::string FormatDate(double date);
// Why a text is not a date: not of the form YYYY-MM-DD (four, two and two digits, years from
// 0001), or a day the calendar does not have (2023-02-29).
enum class DateProblem { kNone, kForm, kNoSuchDay };
// The date value of "YYYY-MM-DD"; nothing when the text is not a date, and then, with `problem`,
// why (kNone when it is one).
KORVEL_CARD_API std::optional<double> ParseDate(const std::string& text,
                                                DateProblem* problem = nullptr);
// Today as a date value.
KORVEL_CARD_API double Today();

// What `check` finds wrong on a card.
enum class ProblemKind {
  kList,          // the playback list: missing, size, identifiers, revision, attributes
  kEntry,         // a list entry: its file missing, or twice in the list
  kAudioFile,     // an audio file: size, tags, header, part table, attributes
  kDataBlock,     // a data block's header and trailer disagree
  kUnlistedFile,  // an audio file no entry names
  kAlbum,         // an album that does not parse, is cut short or has a region past its end
  kNameFile,      // the name file's size or identifier
  kAlbumMedia,    // an album's media object names a file the card does not hold
  kBusy,          // a file another process holds, which could not be read
};

struct Problem {
  ProblemKind kind = ProblemKind::kList;
  std::string file;       // the file's name in the card directory
  unsigned position = 0;  // the list position concerned, or 0
  std::string message;    // a sentence that names the file (and position)
};

struct CheckReport {
  std::filesystem::path directory;
  unsigned tracks = 0, audio_files = 0, albums = 0;
  std::vector<Problem> problems;
  bool ok() const { return problems.empty(); }
};

}  // namespace korvel

#endif  // KORVEL_CARD_VALUES_H_
