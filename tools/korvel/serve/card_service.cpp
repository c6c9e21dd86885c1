// The card's JSON views and the page's edits, over the card API.
#include "card_service.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvel_tool {
namespace {

using nlohmann::json;

// Win32 error numbers in the HRESULT form in which AnswerFor compares them; 2, for example,
// becomes 0x80070002.
constexpr HRESULT kFileNotFound = HRESULT_FROM_WIN32(2);
constexpr HRESULT kPathNotFound = HRESULT_FROM_WIN32(3);
constexpr HRESULT kSharingViolation = HRESULT_FROM_WIN32(32);

// FNV-1a over what the page shows of a track and may change: its file, units and attributes.
class Stamp {
 public:
  // Each byte is mixed in by exclusive or before the multiplication, which wraps at 64 bits. The
  // result depends on the order of the bytes, so callers must add fields in a fixed order.
  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * 0x100000001B3ull;
  }
  // The length follows the text to mark where it ends; without it "ab" then "c" would hash like
  // "a" then "bc".
  void Add(const std::string& text) {
    Add(text.data(), text.size());
    Add(uint64_t{text.size()});
  }
  // Hashes the eight bytes as they lie in memory. Callers widen smaller numbers to uint64_t, so
  // each takes the same number of bytes.
  void Add(uint64_t value) { Add(&value, sizeof value); }
  // 16 digits and the closing zero fill the buffer. As a string the value keeps all 64 bits in a
  // browser, whose numbers are exact only up to 2^53.
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash_);
    return text;
  }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Walks the tree depth first, each attribute before its children. An absent text is hashed like an
// empty one.
void AddAttributes(Stamp& stamp, const std::vector<korvel::Attribute>& attributes) {
  for (const korvel::Attribute& item : attributes) {
    stamp.Add(uint64_t{item.kind});
    stamp.Add(item.text.value_or(""));
    stamp.Add(item.value.data(), item.value.size());
    if (const auto* thumbnail = std::get_if<korvel::Thumbnail>(&item.content)) {
      stamp.Add(thumbnail->picture.data(), thumbnail->picture.size());
    }
    AddAttributes(stamp, item.children);
  }
}

// TrackJson sends this stamp to the page and CheckTrack computes it again before an edit. Both
// have to go through here: if the fields or their order differed, every edit would be refused as a
// conflict. Without info only the file number counts.
std::string TrackStamp(uint16_t file_number, const korvel::TrackInfo* info) {
  Stamp stamp;
  stamp.Add(uint64_t{file_number});
  if (info != nullptr) {
    stamp.Add(uint64_t{info->unit_count});
    stamp.Add(info->name1);
    AddAttributes(stamp, info->attributes);
  }
  return stamp.Hex();
}

// Covers the order of the entries as well as the revision, so swapping two tracks gives another
// version even if the revision stayed the same. OpenForEdit compares it with the one the page
// sends back.
std::string ListVersion(const korvel::ListInfo& list) {
  Stamp stamp;
  stamp.Add(uint64_t{list.revision});
  for (uint16_t entry : list.entries) stamp.Add(uint64_t{entry});
  return stamp.Hex();
}

// Finds the first thumbnail among the top-level attributes, without looking into children. The
// pointer leads into info and is valid only as long as info is; null means there is none.
const korvel::Thumbnail* ThumbnailOf(const korvel::TrackInfo& info) {
  for (const korvel::Attribute& item : info.attributes) {
    if (const auto* thumbnail = std::get_if<korvel::Thumbnail>(&item.content)) return thumbnail;
  }
  return nullptr;
}

json TrackJson(const korvel::Track& track) {
  json out = {{"position", track.position},
              {"file_number", track.file_number},
              {"file_name", track.file_name},
              {"stamp", TrackStamp(track.file_number, track.info ? &*track.info : nullptr)}};
  // A track that cannot be read still gets its position, file and stamp, with the problem in place
  // of the details.
  if (!track.info) {
    out["problem"] = track.problem;
    return out;
  }
  const korvel::TrackInfo& info = *track.info;
  out["title"] = info.title();
  out["mode"] = info.mode;
  out["codec"] = korvel::CodecName(info.codec);
  out["units"] = info.unit_count;
  out["unit_size"] = info.unit_size;
  out["parts"] = info.part_count;
  // Set to null first, so the key is there for a track without a picture too.
  out["thumbnail"] = nullptr;
  if (const korvel::Thumbnail* thumbnail = ThumbnailOf(info)) {
    out["thumbnail"] = {{"form", korvel::PictureFormName(thumbnail->form)},
                        {"width", thumbnail->width},
                        {"height", thumbnail->height}};
  }
  // Here the track itself was readable and only its attributes were not, so the problem goes out
  // beside the title and units.
  if (!info.attributes_read) out["problem"] = info.attribute_problem;
  return out;
}

// The timed structure as the page draws it: every attribute with its role and fields.
json StructureJson(const std::vector<korvel::Attribute>& attributes,
                   const std::map<std::string, std::string>& titles) {
  json out = json::array();
  for (const korvel::Attribute& item : attributes) {
    json j = {{"kind", item.kind}, {"role", item.role()}};
    if (item.text) j["text"] = *item.text;
    // The visitor is instantiated for each content type, and if constexpr keeps only the branch
    // that fits it. A type without a branch adds no fields, leaving the kind, role and text.
    std::visit(
        [&](const auto& content) {
          using T = std::decay_t<decltype(content)>;
          if constexpr (std::is_same_v<T, korvel::Sequence>) {
            j.update({{"repeat", content.repeat}, {"begin", content.begin}, {"end", content.end}});
          } else if constexpr (std::is_same_v<T, korvel::Parallel>) {
            j.update({{"repeat", content.repeat},
                      {"end_sync", content.end_sync},
                      {"begin", content.begin},
                      {"end", content.end}});
          } else if constexpr (std::is_same_v<T, korvel::MediaObject>) {
            j.update({{"type", content.type},
                      {"fill", content.fill},
                      {"begin", content.begin},
                      {"end", content.end},
                      {"clip_begin", content.clip_begin},
                      {"clip_end", content.clip_end},
                      {"uri", content.uri}});
            // The map is keyed by track file name, so a title is added only when the uri is
            // exactly the file name of a readable track.
            const auto title = titles.find(content.uri);
            if (title != titles.end()) j["track_title"] = title->second;
          } else if constexpr (std::is_same_v<T, korvel::Tempo>) {
            j.update({{"resolution", content.resolution}, {"tempo", content.tempo}});
          }
        },
        item.content);
    // The titles are passed down unchanged, so a media object finds its track's title at any
    // depth.
    if (!item.children.empty()) j["children"] = StructureJson(item.children, titles);
    out.push_back(std::move(j));
  }
  return out;
}

json ProblemJson(const korvel::Problem& problem) {
  return {{"kind", korvel::ProblemKindName(problem.kind)},
          {"file", problem.file},
          {"position", problem.position},
          {"message", problem.message}};
}

// A plain file name in the card directory: no separators, nothing hidden.
bool IsPlainName(const std::string& name) {
  // Refusing a leading dot also rules out "." and "..", and refusing a slash any longer path, so
  // the name joined to the directory is a direct child of it. A zero byte would cut the name short
  // in system calls.
  return !name.empty() && name.size() <= 255 && name[0] != '.' &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// A private scratch directory for one uploaded picture, removed with this object.
class ScratchFile {
 public:
  ScratchFile(const std::vector<uint8_t>& bytes, const std::string& extension) {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "korvel-serve-XXXXXX");
    // mkdtemp replaces the six X characters in place, so it needs the writable string; afterwards
    // pattern holds the real directory name.
    if (mkdtemp(pattern.data()) == nullptr) {
      throw ApiError(500, "scratch", "cannot make a scratch directory for the picture");
    }
    directory_ = pattern;
    path_ = directory_ / ("picture" + extension);
    // If opening fails, the stream ignores the write, and the one test after it covers both cases.
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings out errors that buffering would hide until the stream is
    // destroyed, where they could no longer be reported.
    if (!out.flush())
      throw ApiError(500, "scratch", "cannot write the picture to " + path_.string());
  }
  ~ScratchFile() {
    // With an error code remove_all does not report a failure by throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  // A copy would remove the same directory a second time, possibly while the other object still
  // uses it.
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path directory_, path_;
};

// The file name extension that says what kind of picture the bytes are.
std::string PictureExtension(const std::vector<uint8_t>& bytes) {
  // The size is tested first because std::equal reads as many bytes as magic has. An upload that
  // is empty or too short matches nothing and ends in the error below.
  auto starts = [&bytes](std::initializer_list<uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  if (starts({0xFF, 0xD8, 0xFF})) return ".jpg";
  if (starts({'G', 'I', 'F', '8'})) return ".gif";
  if (starts({0x89, 'P', 'N', 'G'})) return ".png";
  if (starts({'R', 'I', 'F', 'F'})) return ".webp";
  throw ApiError(400, "picture", "the dropped file is not a JPEG, GIF, PNG or WebP picture");
}

// The limit counts bytes, not characters: 1024 bytes pass and 1025 are refused, so a title in a
// multi-byte encoding may hold fewer characters.
unsigned CheckedTitleLength(const std::string& title) {
  if (title.size() > 1024) throw ApiError(400, "title", "a title holds at most 1024 bytes");
  return static_cast<unsigned>(title.size());
}

}  // namespace

CardService::CardService(std::filesystem::path directory, korvel::TextOptions text)
    : directory_(std::move(directory)), text_(std::move(text)) {}

json CardService::Card() {
  // The public methods take this mutex before they touch the card, so requests handled on
  // different threads run one after another.
  std::lock_guard<std::mutex> lock(mutex_);
  korvel::Card card = korvel::Card::Open(directory_, korvel::Access::kRead, text_);
  const korvel::ListInfo list = card.list();
  std::error_code error;
  // The form with an error code does not throw, so a failed query only turns free_bytes into null
  // and the rest of the answer still goes out.
  const std::filesystem::space_info space = std::filesystem::space(directory_, error);
  json modes = json::array();
  // The same range of modes that AddTrack accepts.
  for (int mode = 0; mode <= 7; ++mode) {
    modes.push_back({{"mode", mode}, {"unit_size", korvel::UnitSizeOfMode(mode)}});
  }
  return {{"directory", directory_.string()},
          {"name", list.name1},
          {"name2", list.name2},
          {"version", ListVersion(list)},
          {"revision", list.revision},
          {"tracks", list.track_count},
          {"free_bytes", error ? json(nullptr) : json(space.available)},
          {"attributes", korvel::AudioExtrasAvailable()},
          {"modes", modes}};
}

// Only takes the lock. The reading is in TracksLocked, which the edits call while they already
// hold the mutex; std::mutex cannot be locked twice by one thread.
json CardService::Tracks() {
  std::lock_guard<std::mutex> lock(mutex_);
  return TracksLocked();
}

// The caller must hold the mutex. The version and the stamps come from the same opened card, and
// the page sends them back with its next edit.
json CardService::TracksLocked() const {
  korvel::Card card = korvel::Card::Open(directory_, korvel::Access::kRead, text_);
  json tracks = json::array();
  for (const korvel::Track& track : card.tracks()) tracks.push_back(TrackJson(track));
  const korvel::ListInfo list = card.list();
  return {{"version", ListVersion(list)}, {"revision", list.revision}, {"tracks", tracks}};
}

korvel::Thumbnail CardService::Thumbnail(unsigned position) {
  std::lock_guard<std::mutex> lock(mutex_);
  korvel::Card card = korvel::Card::Open(directory_, korvel::Access::kRead, text_);
  // Positions count from 1, so 0 is refused as well as one past the last track.
  if (position == 0 || position > card.track_count()) {
    throw ApiError(404, "position", "the card has no track " + std::to_string(position));
  }
  // A named copy is needed here: ThumbnailOf returns a pointer into it, which has to hold until
  // the thumbnail is copied out by the return.
  const korvel::TrackInfo info = card.track(position);
  const korvel::Thumbnail* thumbnail = ThumbnailOf(info);
  if (thumbnail == nullptr) {
    throw ApiError(404, "no_thumbnail", "track " + std::to_string(position) + " has no thumbnail");
  }
  return *thumbnail;
}

json CardService::Names() {
  std::lock_guard<std::mutex> lock(mutex_);
  const korvel::Names names =
      korvel::NameFile::Open(directory_, korvel::Access::kRead, text_).Read();
  return {{"maker", names.maker},           {"date", korvel::FormatDate(names.date)},
          {"name1", names.name1},           {"name2", names.name2},
          {"char_code1", names.char_code1}, {"char_code2", names.char_code2}};
}

// A card with problems is still a normal answer, with ok false and the problems listed.
json CardService::Check() {
  std::lock_guard<std::mutex> lock(mutex_);
  const korvel::CheckReport report = korvel::CheckCard(directory_, text_);
  json problems = json::array();
  for (const korvel::Problem& problem : report.problems) problems.push_back(ProblemJson(problem));
  return {{"ok", report.ok()},
          {"tracks", report.tracks},
          {"audio_files", report.audio_files},
          {"albums", report.albums},
          {"problems", problems}};
}

json CardService::Albums() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  // Collects the names first and opens the albums afterwards. The cheap tests come before
  // RecogniseFile, which is thus asked only about regular files with plain names.
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && IsPlainName(name) &&
        korvel::RecogniseFile(entry.path()) == korvel::FileKind::kAlbum) {
      names.push_back(name);
    }
  }
  // A directory is iterated in no particular order; sorting keeps the answer the same from one
  // request to the next.
  std::sort(names.begin(), names.end());
  json albums = json::array();
  for (const std::string& name : names) {
    json j = {{"file", name}};
    // Caught for each album, so one that cannot be read appears with its problem and does not hide
    // the others.
    try {
      const korvel::AlbumInfo info =
          korvel::Album::Open(directory_ / name, korvel::Access::kRead, text_).Read();
      j["number"] = info.album_number;
      j["tracks"] = info.track_count;
      // front() may not be called on an empty vector, hence the test. The title is taken from the
      // first list.
      j["title"] = info.lists.empty() ? "" : korvel::TitleOf(info.lists.front().attributes);
    } catch (const korvel::Error& error) {
      j["problem"] = error.what();
    }
    albums.push_back(std::move(j));
  }
  return albums;
}

json CardService::Album(const std::string& file_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Joining the paths touches no file; the name is tested first in the condition below, and the
  // file only if the name passes.
  const std::filesystem::path path = directory_ / file_name;
  if (!IsPlainName(file_name) || !std::filesystem::is_regular_file(path) ||
      korvel::RecogniseFile(path) != korvel::FileKind::kAlbum) {
    throw ApiError(404, "no_album", "the card has no album " + file_name);
  }
  // Track titles by file name, for StructureJson to put beside the media objects. Tracks without
  // info are left out, so their objects get no title.
  std::map<std::string, std::string> titles;
  for (const korvel::Track& track :
       korvel::Card::Open(directory_, korvel::Access::kRead, text_).tracks()) {
    if (track.info) titles[track.file_name] = track.info->title();
  }
  const korvel::AlbumInfo info = korvel::Album::Open(path, korvel::Access::kRead, text_).Read();
  json lists = json::array();
  for (const korvel::AlbumList& list : info.lists) {
    json j = {{"number", list.number},
              {"title", korvel::TitleOf(list.attributes)},
              {"attributes", StructureJson(list.attributes, titles)}};
    if (!list.problem.empty()) j["problem"] = list.problem;
    lists.push_back(std::move(j));
  }
  return {{"file", file_name},
          {"number", info.album_number},
          {"tracks", info.track_count},
          {"lists", lists}};
}

// Opens the card for writing first and compares afterwards, so the list tested is the one the edit
// will work on. An edit names its track by position, which in a changed list could mean another
// track. The caller must hold the mutex.
korvel::Card CardService::OpenForEdit(const std::string& version) const {
  korvel::Card card = korvel::Card::Open(directory_, korvel::Access::kReadWrite, text_);
  if (ListVersion(card.list()) != version) {
    throw ApiError(409, "conflict",
                   "The card's track list changed since this page read it, perhaps from "
                   "another tab. Your edit was not made: the page now shows the card as it "
                   "is; make the edit again if you still want it.");
  }
  return card;
}

// The second half of the conflict test: OpenForEdit covers the list, this covers the content of
// one track, which can change while the list stays the same. It has to run before the edit, on the
// card the edit uses.
void CardService::CheckTrack(korvel::Card& card, unsigned position,
                             const TrackCondition& seen) const {
  if (position == 0 || position > card.track_count()) {
    throw ApiError(404, "position", "the card has no track " + std::to_string(position));
  }
  // Positions count from 1 and entries from 0, so track 1 is entry 0.
  const uint16_t file_number = card.list().entries.at(position - 1);
  const korvel::TrackInfo info = card.track(position);
  // Built from the same fields as the stamp in TrackJson, so an untouched track gives an equal
  // one.
  if (TrackStamp(file_number, &info) != seen.stamp) {
    throw ApiError(409, "conflict",
                   "Track " + std::to_string(position) +
                       " changed since this page read it, perhaps from another tab. Your edit "
                       "was not made: the page now shows the track as it is; make the edit "
                       "again if you still want it.");
  }
}

// Needs only the list version, since moving a track does not depend on what the track holds.
json CardService::Move(const std::string& version, unsigned from, unsigned to) {
  std::lock_guard<std::mutex> lock(mutex_);
  {
    // The inner block ends this Card before TracksLocked opens the card again. The mutex is held
    // across both, so the answer shows the state this edit left; the other edits follow the same
    // pattern.
    korvel::Card card = OpenForEdit(version);
    card.Move(from, to);
    card.Close();
  }
  return TracksLocked();
}

json CardService::SetTitle(unsigned position, const TrackCondition& seen,
                           const std::string& title) {
  // Tested before the lock, so a title that is too long is refused without waiting for other
  // requests or opening the card.
  CheckedTitleLength(title);
  std::lock_guard<std::mutex> lock(mutex_);
  {
    korvel::Card card = OpenForEdit(seen.version);
    CheckTrack(card, position, seen);
    card.SetTitle(position, title);
    card.Close();
  }
  return TracksLocked();
}

json CardService::Remove(unsigned position, const TrackCondition& seen) {
  std::lock_guard<std::mutex> lock(mutex_);
  {
    korvel::Card card = OpenForEdit(seen.version);
    CheckTrack(card, position, seen);
    // Remove takes a list of positions; the braces make one with a single element.
    card.Remove({position});
    card.Close();
  }
  return TracksLocked();
}

json CardService::SetThumbnail(unsigned position, const TrackCondition& seen,
                               const std::vector<uint8_t>& picture) {
  // Made before the lock, so an unknown picture type is refused and the bytes are written while
  // other requests can still run. It has to live past SetThumbnail, which is given its path.
  const ScratchFile file(picture, PictureExtension(picture));
  std::lock_guard<std::mutex> lock(mutex_);
  {
    korvel::Card card = OpenForEdit(seen.version);
    CheckTrack(card, position, seen);
    try {
      card.SetThumbnail(position, file.path());
    } catch (const korvel::Error& error) {
      // The picture is what the caller sent: its faults are the caller's.
      if (error.code() == KV_E_NOT_VALID_FILE || error.code() == E_INVALIDARG) {
        throw ApiError(400, "picture",
                       std::string("the picture cannot be a thumbnail: ") + error.what());
      }
      // Other errors are about the card and go on unchanged to be mapped by AnswerFor.
      throw;
    }
    card.Close();
  }
  return TracksLocked();
}

// Writes a track from bytes that arrive in pieces of any size, cutting them into units. With units
// of 100 bytes, a first piece of 250 writes two units and keeps 50 bytes; a second of 130
// completes the third unit with 50 bytes and keeps 80. If the upload ended there, those 80 bytes
// would make it a refused file.
json CardService::AddTrack(int mode, const std::string& title,
                           const std::function<bool(const UnitSink&)>& read_units) {
  CheckedTitleLength(title);
  if (mode < 0 || mode > 7) throw ApiError(400, "mode", "the coding mode is 0 to 7");
  // Held during the whole upload, because read_units runs inside it; other requests wait until the
  // last piece has come.
  std::lock_guard<std::mutex> lock(mutex_);
  {
    // Opened without the version test: a new track does not name an existing one by position, so
    // an outdated page does no harm here.
    korvel::Card card = korvel::Card::Open(directory_, korvel::Access::kReadWrite, text_);
    korvel::NewTrack track;
    track.mode = mode;
    track.title = title;
    korvel::TrackWriter writer = card.AddTrack(track);
    const size_t unit_size = writer.unit_size();
    std::vector<uint8_t> pending;  // the start of a unit split between two pieces
    std::exception_ptr failure;    // a failed write, carried past the HTTP library
    const bool complete = read_units([&](const char* data, size_t size) {
      try {
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        if (!pending.empty()) {
          // Takes no more than the kept unit still lacks, and no more than the piece holds.
          const size_t take = std::min(size, unit_size - pending.size());
          pending.insert(pending.end(), bytes, bytes + take);
          bytes += take;
          size -= take;
          // The piece was too small to complete the unit; all of it is in pending now, so there is
          // nothing left to write.
          if (pending.size() < unit_size) return true;
          writer.WriteUnit(pending.data(), pending.size());
          pending.clear();
        }
        // Rounds down to a multiple of the unit size: 250 bytes with units of 100 give 200.
        const size_t whole = size - size % unit_size;
        if (whole > 0) writer.WriteUnits(bytes, whole);
        // pending is empty at this point, so the rest replaces nothing; when the piece ends on a
        // unit boundary it stays empty.
        pending.assign(bytes + whole, bytes + size);
        return true;
      } catch (...) {
        // Returning false ends the reading, and the exception is kept to be thrown again on this
        // side.
        failure = std::current_exception();
        return false;
      }
    });
    // Has to come before the test of complete: a failed write also stops the reading and would
    // otherwise be reported as a broken upload.
    if (failure) std::rethrow_exception(failure);
    if (!complete) throw ApiError(400, "upload", "the units file did not arrive whole");
    // A file shorter than one unit ends here, with its bytes still pending; only one without any
    // bytes reaches the test for an empty file.
    if (!pending.empty()) {
      throw ApiError(400, "units",
                     "a units file of mode " + std::to_string(mode) + " holds whole units of " +
                         std::to_string(unit_size) + " bytes; this one's size is not a multiple");
    }
    if (writer.units_written() == 0) throw ApiError(400, "units", "the units file is empty");
    // Reached only when all the data came and divided evenly; each refusal above leaves by an
    // exception before it.
    writer.Commit();
    card.Close();
  }
  return TracksLocked();
}

// Maps an exception to an HTTP status and a JSON body, in which "error" is a short code for
// programs and "message" the text for people. The dynamic type decides, so the exception has to be
// passed by reference and not as a sliced copy.
ErrorAnswer AnswerFor(const std::exception& error) {
  if (const auto* refused = dynamic_cast<const ApiError*>(&error)) {
    return {refused->status(), {{"error", refused->code()}, {"message", refused->what()}}};
  }
  if (const auto* failed = dynamic_cast<const korvel::Error*>(&error)) {
    // The answer for a card error without a case below.
    int status = 500;
    std::string code = "card";
    if (failed->code() == E_INVALIDARG) {
      status = 400;
      code = "invalid";
    } else if (failed->code() == kFileNotFound || failed->code() == kPathNotFound) {
      status = 404;
      code = "missing";
    } else if (failed->code() == kSharingViolation) {
      // 423 is the HTTP status for a locked resource: the files are in use elsewhere, and the same
      // request may work later.
      status = 423;
      code = "busy";
    } else if (failed->code() == KV_E_LIST_FULL) {
      status = 409;
      code = "list_full";
    }
    // The result code's name goes along, so errors that share a status and code can still be told
    // apart.
    return {status, {{"error", code}, {"result", failed->name()}, {"message", failed->what()}}};
  }
  // Anything that is neither a refusal nor a card error is reported as internal.
  return {500, {{"error", "internal"}, {"message", error.what()}}};
}

}  // namespace korvel_tool
