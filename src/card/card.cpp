/*
 * Opens, creates, reads and edits a card: a directory with a playback list and the numbered audio
 * and group files its entries name. Card checks arguments and orders the steps, while the shared
 * CardState holds the encoding, the writer's lock and the list, which stays open for reading. An
 * edit requires write access, enters a TextScope before calling the component, checks the files it
 * starts from, changes a staged copy, checks that copy and renames it into place. A changed list
 * is then reopened. Positions count from 1 and shift with edits, whereas file numbers stay with
 * their files.
 */
#include "korvel/card.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "attribute_codec.h"
#include "card_check.h"
#include "card_files.h"
#include "card_layout.h"
#include "card_lock.h"
#include "card_state.h"
#include "component.h"
#include "staged_file.h"
#include "thumbnail_maker.h"

namespace korvel {

using namespace card;

namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// Puts `item` in place of the item at `index`, or at the end when `index` is -1.
void ReplaceOrAdd(IKorvelAttributeList* attributes, LONG index, IKorvelAttribute* item,
                  const char* what) {
  // The index must come from this same list with no change in between. Inserting where the old
  // item was taken out leaves the order of the other attributes as it was.
  if (index >= 0) {
    ThrowIfFailed(attributes->DeleteItem(index), std::string("taking out the old ") + what);
    ThrowIfFailed(attributes->InsertItem(index, item), std::string("putting in the ") + what);
  } else {
    ThrowIfFailed(attributes->AddItem(item), std::string("adding the ") + what);
  }
}

// What a listed track's file lacks to be a whole track ("" when nothing): a writer killed
// before it finished leaves a file without units or without its header trailer's tag.
std::string IncompleteTrack(const std::filesystem::path& path, const TrackInfo& info) {
  if (info.unit_count == 0) return "it holds no sound units";
  const std::vector<uint8_t> tag = ReadBytesAt(path, kHeaderTrailer, kTagSize);
  const auto is = [&tag](const char* text) {
    // The size is compared first because a short file yields a short tag, and an empty one would
    // equal any text.
    return tag.size() == kTagSize && std::equal(tag.begin(), tag.end(), text);
  };
  if (!is("HD-0") && !is("0001")) return "its header trailer has no tag";
  return "";
}

// Callers change this list in place and do not hand it back; closing the file follows their edits.
ComPtr<IKorvelAttributeList> AttributesOf(IKorvelAudioFile2* file) {
  ComPtr<IKorvelAttributeList> list;
  ThrowIfFailed(file->GetAttributeList(IidPtr(list), list.out()), "reading the track's attributes");
  return list;
}

}  // namespace

// ---- Shared state ----------------------------------------------------------------------------

void CardState::RequireWriter(const char* what) const {
  if (!writable()) {
    throw Error(HRESULT_FROM_WIN32(5),
                std::string(what) + ": " + list_path.string() + " is open for reading only");
  }
}

// The gate for every use of the open list, which is null once the card is closed. The pointer is
// borrowed, and ReopenList replaces the object behind it, so do not keep it across CommitList.
IKorvelAudioPbList3* CardState::OpenList() const {
  if (!list) throw Error(KV_E_NO_FILE_OPEN, "the card " + directory.string() + " is closed");
  return list.get();
}

USHORT CardState::TrackCount() const {
  USHORT count = 0;
  ThrowIfFailed(OpenList()->GetTrackCount(&count),
                "reading the track count of " + list_path.string());
  return count;
}

USHORT CardState::CheckedPosition(unsigned position) const {
  const USHORT count = TrackCount();
  // An empty list rejects every position. The cast below loses nothing, because the position is at
  // most a USHORT count.
  if (position < 1 || position > count) {
    throw Error(E_INVALIDARG, "no track " + std::to_string(position) + " (the list holds " +
                                  std::to_string(count) + ")");
  }
  return static_cast<USHORT>(position);
}

std::filesystem::path CardState::GroupFilePath(USHORT position) const {
  ScopedBstr name;
  ThrowIfFailed(OpenList()->GetGroupFileName(position, &name),
                "naming the group file of entry " + std::to_string(position));
  return Utf16ToUtf8(name.get());
}

ComPtr<IKorvelAudioPbList3> CardState::OpenGroup(USHORT position, DWORD file_access) const {
  // The namespace is spelled out because the member OpenList hides the free function.
  return card::OpenList(GroupFilePath(position), file_access, *encoding);
}

// Goes through the open list and so reaches listed files only. A staged copy has no entry and
// needs OpenFileAt.
ComPtr<IKorvelAudioFile2> CardState::OpenTrack(USHORT position, DWORD file_access) const {
  ComPtr<IKorvelAudioFile2> file;
  ThrowIfFailed(OpenList()->OpenAudioFile(position, file_access, ShareFor(file_access),
                                          IidPtr(file), file.out()),
                "opening the audio file of track " + std::to_string(position));
  return file;
}

uint16_t CardState::FileNumber(USHORT position) const {
  USHORT number = 0;
  ThrowIfFailed(OpenList()->GetTrackFileNumber(position, &number),
                "reading entry " + std::to_string(position));
  return number;
}

// Examines the list file on disk, not the open list object, and throws DamagedCard with all
// problems found and the first one in its message.
void CardState::RequireSoundList(const std::string& what) const {
  std::vector<Problem> problems = ListFileProblems(directory, list_path, *encoding);
  if (problems.empty()) return;
  // Built before the throw, since the problems are moved away there and the first message would be
  // gone.
  const std::string context = what + ": " + problems.front().message;
  throw DamagedCard(context, std::move(problems));
}

void CardState::RequireSoundTrack(USHORT position, const std::string& what) const {
  std::vector<Problem> problems = AudioFileProblems(directory, FileNumber(position), *encoding);
  if (problems.empty()) return;
  const std::string context = what + ": " + problems.front().message;
  throw DamagedCard(context, std::move(problems));
}

// Does everything for a list change except the rename, so a caller can finish other files before
// committing. Until CommitList runs, the real list is untouched and the open one still shows the
// old entries.
std::unique_ptr<StagedFile> CardState::PrepareList(
    const std::string& what, const std::function<void(IKorvelAudioPbList3* list)>& edit) const {
  RequireWriter(what.c_str());
  auto staged = std::make_unique<StagedFile>(list_path, true);
  auto copy = card::OpenList(staged->path(), kReadWrite, *encoding);
  edit(copy.get());
  // The copy has to be closed before it is checked, because the check reads the file. A failed
  // Close means that the new list was not written.
  ThrowIfFailed(copy->Close(), what + ": writing the new list");
  RequireWritten(ListFileProblems(directory, staged->path(), *encoding), what);
  SyncFile(staged->path());
  return staged;
}

void CardState::CommitList(StagedFile& staged) {
  // The open object still belongs to the replaced file, so it is reopened right after the rename;
  // otherwise later reads would show the old entries.
  staged.Commit();
  ReopenList();
}

// For edits that involve the list alone. Divide, Combine and CreateGroup call the two halves
// separately to place other work between them.
void CardState::EditList(const std::string& what,
                         const std::function<void(IKorvelAudioPbList3* list)>& edit) {
  std::unique_ptr<StagedFile> staged = PrepareList(what, edit);
  CommitList(*staged);
}

void CardState::ReopenList() {
  if (list) {
    // Moved out first, so that if reopening throws the card counts as closed instead of answering
    // from an outdated list.
    ComPtr<IKorvelAudioPbList3> old = std::move(list);
    old->Close();
  }
  list = card::OpenList(list_path, GENERIC_READ, *encoding);
}

uint16_t CardState::NewFileNumber() const {
  // Starts one above the highest listed number and does not fill gaps: entries 3, 7 and 5 give 8,
  // and an empty list gives 1. Being wider than uint16_t, it does not wrap when 1 is added to
  // 65535.
  unsigned number = 1;
  const USHORT count = TrackCount();
  for (USHORT position = 1; position <= count; ++position) {
    number = std::max(number, unsigned{FileNumber(position)} + 1);
  }
  std::error_code error;
  // Unlisted files can remain after an interrupted removal, so numbers whose audio file exists are
  // passed over: if 8 is on disk, 9 is tried next.
  while (number <= kMaxFileNumber &&
         std::filesystem::exists(directory / AudioFileName(static_cast<uint16_t>(number)), error)) {
    ++number;
  }
  if (number > kMaxFileNumber) throw Error(KV_E_LIST_FULL, "no free audio file number is left");
  return static_cast<uint16_t>(number);
}

ComPtr<IKorvelAudioFile2> CardState::OpenFileAt(const std::filesystem::path& path,
                                                DWORD file_access) const {
  auto file = Create<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2,
                                        "creating an audio file object");
  ThrowIfFailed(file->Open(encoding->PathBstr(path).get(), file_access, ShareFor(file_access)),
                "opening " + path.string());
  return file;
}

// Builds the name from the entry's number without looking at the disk, so the file need not exist.
std::filesystem::path CardState::TrackPath(USHORT position) const {
  return directory / AudioFileName(FileNumber(position));
}

void CardState::EditTrack(USHORT position, const std::string& what,
                          const std::function<void(IKorvelAudioFile2* file)>& edit) {
  RequireWriter(what.c_str());
  // The list and the track are checked before the copy is made, so damage already there is
  // reported as such and not carried through an edit.
  RequireSoundList(what);
  RequireSoundTrack(position, what);
  StagedFile staged(TrackPath(position), true);
  {
    // The inner block releases the file object before the copy is checked and renamed.
    auto file = OpenFileAt(staged.path(), kReadWrite);
    edit(file.get());
    ThrowIfFailed(file->Close(), what + ": writing the track");
  }
  RequireWritten(AudioFileProblemsAt(staged.path(), *encoding), what);
  // The list needs no reopening here, because the entry's file number and the file's name stay the
  // same.
  staged.Commit();
}

// ---- Card ------------------------------------------------------------------------------------

Card::Card(std::shared_ptr<CardState> state) : state_(std::move(state)) {}
// A moved-from card has no state, so it may only be assigned to or destroyed.
Card::Card(Card&&) noexcept = default;
Card& Card::operator=(Card&&) noexcept = default;

// The list is closed by CardState's destructor, when the last owner of the state lets go.
Card::~Card() = default;

CardState::~CardState() {
  // Also covers a state abandoned before its encoding was set, which the next line would otherwise
  // dereference.
  if (!list) return;
  TextScope scope(*encoding);
  // A failure is dropped because a destructor should not throw; call Card::Close to learn of it.
  list->Close();
}

Card Card::Open(const std::filesystem::path& path, Access access, const TextOptions& text,
                std::chrono::milliseconds wait) {
  auto state = std::make_shared<CardState>();
  state->encoding = Encoding::For(text);
  state->list_path = CardFile(path, kPlaybackListFile);
  state->directory = CardDirectory(path);
  state->access = RightsFor(access);
  std::error_code error;
  // Tested before the lock, so a wrong path fails at once instead of after a wait.
  if (!std::filesystem::is_regular_file(state->list_path, error)) {
    throw Error(HRESULT_FROM_WIN32(2), "no playback list at " + state->list_path.string());
  }
  // Only a card opened for writing takes the lock, and it does so before the list is opened, so
  // the list it reads is not one another writer is about to replace.
  if (state->writable()) state->lock = std::make_unique<CardLock>(state->directory, wait);
  TextScope scope(*state->encoding);
  state->list = card::OpenList(state->list_path, GENERIC_READ, *state->encoding);
  return Card(std::move(state));
}

Card Card::Create(const std::filesystem::path& directory, const std::string& name, bool replace,
                  const TextOptions& text, std::chrono::milliseconds wait) {
  const auto encoding = Encoding::For(text);
  // Checked before anything touches the disk, so a name that does not fit leaves no directory
  // behind.
  encoding->CheckMultiByteField(name, "the card's name", kName1MaxBytes);
  std::error_code error;
  // Makes one level only: a missing parent directory is an error.
  if (!std::filesystem::is_directory(directory, error) &&
      !std::filesystem::create_directory(directory, error)) {
    throw Error(HRESULT_FROM_WIN32(3),
                "cannot make the directory " + directory.string() + ": " + error.message());
  }
  const std::filesystem::path list_path = directory / kPlaybackListFile;
  // A card that is there already is said so at once, not after waiting for its writer; the
  // check is made again under the lock.
  if (!replace && std::filesystem::exists(list_path, error)) {
    throw Error(HRESULT_FROM_WIN32(183), list_path.string() + " exists already");
  }
  auto lock = std::make_unique<CardLock>(directory, wait);
  if (!replace && std::filesystem::exists(list_path, error)) {
    throw Error(HRESULT_FROM_WIN32(183), list_path.string() + " exists already");
  }
  {
    TextScope scope(*encoding);
    ScopedBstr card_name = Utf8Bstr(name);
    // Made beside the old list, which it replaces in one rename.
    StagedFile staged(list_path, false);
    // The namespace is needed because inside this member a plain Create would mean Card::Create.
    auto list = card::Create<IKorvelAudioPbList3>(CLSID_KorvelAudioPbList, IID_IKorvelAudioPbList3,
                                                  "creating a playback list object");
    ThrowIfFailed(list->Create(encoding->PathBstr(staged.path()).get(), kReadWrite, 0),
                  "creating " + list_path.string());
    _KVA_PBLISTHEADER header;
    // InitHeader comes first because the assignments below override some of its defaults. The
    // header borrows card_name, which must live until PutHeader has returned.
    list->InitHeader(&header);
    header.m_MakerCode = kMakerCode;
    header.m_CharCode1 = kMultiByteText;
    header.m_Name1 = card_name.get();
    ThrowIfFailed(list->PutHeader(&header), "writing the header of " + list_path.string());
    ThrowIfFailed(list->Close(), "closing " + list_path.string());
    Names names;
    names.maker = kMakerCode;
    names.date = Today();
    names.char_code1 = kMultiByteText;
    names.name1 = name;
    // Written before the list is renamed into place, so if this throws, an older list is still
    // there and a new directory has none.
    NameFile::Create(directory / kNameFile, names, text).Close();
    staged.Commit();
  }
  // The lock passes to the card without a gap another writer could take.
  auto state = std::make_shared<CardState>();
  state->encoding = encoding;
  state->list_path = list_path;
  state->directory = directory;
  state->access = kReadWrite;
  state->lock = std::move(lock);
  TextScope scope(*encoding);
  state->list = card::OpenList(list_path, GENERIC_READ, *encoding);
  return Card(std::move(state));
}

const std::filesystem::path& Card::directory() const { return state_->directory; }
const std::filesystem::path& Card::list_path() const { return state_->list_path; }
std::string Card::encoding() const { return state_->encoding->name(); }

ListInfo Card::list() const {
  TextScope scope(*state_->encoding);
  return ReadListInfo(state_->OpenList(), *state_->encoding);
}

unsigned Card::track_count() const {
  TextScope scope(*state_->encoding);
  return state_->TrackCount();
}

// One damaged entry does not stop the listing: its trouble goes into `problem` and the loop goes
// on. Exceptions are left for failures of the list itself.
std::vector<Track> Card::tracks() const {
  TextScope scope(*state_->encoding);
  std::vector<Track> tracks;
  const USHORT count = state_->TrackCount();
  for (USHORT position = 1; position <= count; ++position) {
    Track track;
    track.position = position;
    ThrowIfFailed(state_->OpenList()->GetTrackFileNumber(position, &track.file_number),
                  "reading entry " + std::to_string(position));
    track.file_name = AudioFileName(track.file_number);
    const std::string prefix = "track " + std::to_string(position) + ": " + track.file_name;
    std::error_code error;
    const std::string group = GroupFileName(track.file_number);
    // The files on disk decide what an entry is. An audio file wins when both exist, the group
    // file counts only without one, and with neither the entry is missing.
    if (!std::filesystem::exists(state_->directory / track.file_name, error) &&
        std::filesystem::is_regular_file(state_->directory / group, error)) {
      track.group = true;
      track.file_name = group;
    } else if (!std::filesystem::exists(state_->directory / track.file_name, error)) {
      track.problem = prefix + " is missing";
    } else {
      try {
        auto file = state_->OpenTrack(position, GENERIC_READ);
        track.info = ReadTrackInfo(file.get(), *state_->encoding);
        file->Close();
        // Runs after Close and after info has been set, since it needs the unit count. A track
        // found incomplete still keeps the info that was read.
        const std::string missing =
            IncompleteTrack(state_->directory / track.file_name, *track.info);
        if (!missing.empty()) track.problem = prefix + " is incomplete: " + missing;
      } catch (const Error& failure) {
        track.problem = prefix + ": " + failure.what();
      }
    }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

// Unlike tracks(), this throws when the file cannot be opened or read.
TrackInfo Card::track(unsigned position) const {
  TextScope scope(*state_->encoding);
  auto file = state_->OpenTrack(state_->CheckedPosition(position), GENERIC_READ);
  TrackInfo info = ReadTrackInfo(file.get(), *state_->encoding);
  file->Close();
  return info;
}

void Card::Remove(std::vector<unsigned> positions, bool keep_files) {
  state_->RequireWriter("removing tracks");
  TextScope scope(*state_->encoding);
  // The set drops duplicates and sorts, so {5, 2, 5} becomes 2, 5 and is removed as 5, then 2.
  // Taking out 2 first would move the old 5 to position 4.
  const std::set<unsigned> distinct(positions.begin(), positions.end());
  std::vector<USHORT> tracks;
  for (unsigned position : distinct) tracks.push_back(state_->CheckedPosition(position));
  state_->RequireSoundList("removing tracks");
  std::vector<std::filesystem::path> files;
  // Paths are collected before the edit, because afterwards the same positions name other entries.
  for (USHORT track : tracks) files.push_back(state_->TrackPath(track));
  state_->EditList("removing tracks", [&](IKorvelAudioPbList3* list) {
    // From the back, so that the positions still to go do not move.
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
      ThrowIfFailed(list->RemoveTrack(*it), "removing track " + std::to_string(*it));
    }
  });
  if (keep_files) return;
  // Only once no entry names them: a process killed here leaves unlisted files, never an
  // entry without its file.
  for (const std::filesystem::path& file : files) {
    std::error_code error;
    // A file that is already gone returns false without an error and counts as deleted.
    if (!std::filesystem::remove(file, error) && error) {
      throw SystemError(error.value(),
                        "deleting " + file.string() + " (its entry is out of the list already)");
    }
  }
}

void Card::Move(unsigned from, unsigned to) {
  state_->RequireWriter("moving a track");
  TextScope scope(*state_->encoding);
  const USHORT source = state_->CheckedPosition(from);
  const USHORT destination = state_->CheckedPosition(to);
  state_->RequireSoundList("moving a track");
  // Only the order of the entries changes; file numbers and audio files stay as they are.
  state_->EditList("moving track " + std::to_string(source), [&](IKorvelAudioPbList3* list) {
    ThrowIfFailed(list->Move(source, destination), "moving track " + std::to_string(source));
  });
}

uint16_t Card::Divide(unsigned position, uint32_t unit) {
  const std::string what = "dividing track " + std::to_string(position);
  state_->RequireWriter(what.c_str());
  TextScope scope(*state_->encoding);
  const USHORT track = state_->CheckedPosition(position);
  state_->RequireSoundList(what);
  state_->RequireSoundTrack(track, what);
  const std::filesystem::path first = state_->TrackPath(track);
  uint32_t units = 0;
  {
    auto file = state_->OpenFileAt(first, GENERIC_READ);
    // Counted from the file itself, so the range check below rests on what the track really holds.
    units = ReadTrackInfo(file.get(), *state_->encoding).unit_count;
    file->Close();
  }
  // Both halves must keep at least one unit: a track of 10 units divides at 1 to 9, and a track of
  // 1 unit cannot be divided.
  if (unit == 0 || unit >= units) {
    throw Error(E_INVALIDARG, "track " + std::to_string(track) + " holds " + std::to_string(units) +
                                  " units; it divides at unit 1 to " +
                                  std::to_string(units == 0 ? 0 : units - 1));
  }
  // Everything is written first: the first half on a copy, the second half in a new file that
  // no entry names, the list with the second half entered on a copy.
  const uint16_t number = state_->NewFileNumber();
  const std::filesystem::path second = state_->directory / AudioFileName(number);
  // Dividing shortens the file it works on, so it works on a copy, and the original stays whole
  // until the last rename.
  StagedFile cut(first, true);
  std::unique_ptr<StagedFile> list;
  try {
    auto file = state_->OpenFileAt(cut.path(), kReadWrite);
    ThrowIfFailed(file->Divide(static_cast<LONG>(unit), state_->encoding->PathBstr(second).get()),
                  what);
    ThrowIfFailed(file->Close(), what + ": writing the first half");
    RequireWritten(AudioFileProblemsAt(cut.path(), *state_->encoding), what);
    // Both halves must pass the check before the list is prepared, so no entry is made for a bad
    // half.
    RequireWritten(AudioFileProblemsAt(second, *state_->encoding), what);
    SyncFile(second);
    list = state_->PrepareList(what, [&](IKorvelAudioPbList3* copy) {
      // The second half goes right behind the first: dividing track 3 enters it at position 4 and
      // moves the later tracks up by one.
      ThrowIfFailed(copy->InsertTrack(static_cast<USHORT>(track + 1), number),
                    "entering the second half");
    });
  } catch (...) {
    std::error_code ignored;
    // Until the list is committed no entry names this file, so it can be deleted. The commits
    // stand outside the try because after them the list does name it.
    std::filesystem::remove(second, ignored);
    throw;
  }
  // Then the renames: the list first, so that until the first half takes its name the card
  // holds the whole track and its second half once more, never less than before.
  state_->CommitList(*list);
  cut.Commit();
  return number;
}

void Card::Combine(unsigned first, unsigned second) {
  const std::string what =
      "combining tracks " + std::to_string(first) + " and " + std::to_string(second);
  state_->RequireWriter(what.c_str());
  TextScope scope(*state_->encoding);
  const USHORT one = state_->CheckedPosition(first);
  const USHORT two = state_->CheckedPosition(second);
  // Compared after both positions are checked, so an invalid position is reported as that.
  if (one == two) throw Error(E_INVALIDARG, "a track cannot be combined with itself");
  state_->RequireSoundList(what);
  state_->RequireSoundTrack(one, what);
  state_->RequireSoundTrack(two, what);
  // Taken now, because once the list is committed position `two` names a different entry or none.
  const std::filesystem::path appended = state_->TrackPath(two);
  // Everything is written first, on copies: the first track with the second appended (from a
  // copy of the second, which the component consumes), and the list without the second.
  StagedFile grown(state_->TrackPath(one), true);
  {
    // The component uses up the file it appends, so it gets a copy and the second track's own file
    // lasts until the end. The block ends the use of both copies before the result is checked.
    StagedFile consumed(appended, true);
    auto file = state_->OpenFileAt(grown.path(), kReadWrite);
    ThrowIfFailed(file->Combine(state_->encoding->PathBstr(consumed.path()).get()), what);
    ThrowIfFailed(file->Close(), what + ": writing the combined track");
  }
  RequireWritten(AudioFileProblemsAt(grown.path(), *state_->encoding), what);
  std::unique_ptr<StagedFile> list = state_->PrepareList(what, [&](IKorvelAudioPbList3* copy) {
    ThrowIfFailed(copy->RemoveTrack(two), "taking out track " + std::to_string(two));
  });
  // Then the renames: the combined track first, so that the second track's units stay listed
  // at every moment (twice over until the list drops it); its file goes last.
  grown.Commit();
  state_->CommitList(*list);
  std::error_code error;
  // Reached only when the combined track and the new list are both in place, so a failure here
  // leaves an unlisted file and loses no units.
  if (!std::filesystem::remove(appended, error) && error) {
    throw SystemError(error.value(), "deleting " + appended.string() + " (its units are in track " +
                                         std::to_string(one) + " already)");
  }
}

// A title is kept in two places, the header's name 1 in the card's encoding and a title attribute
// in wide text. Both are changed in one staged edit, so they cannot drift apart if a step fails.
void Card::SetTitle(unsigned position, const std::string& title) {
  state_->RequireWriter("setting a title");
  TextScope scope(*state_->encoding);
  const USHORT track = state_->CheckedPosition(position);
  // Done before EditTrack, so an unsuitable title fails without a copy being made.
  state_->encoding->CheckMultiByteField(title, "a title (the track header's name 1)",
                                        kName1MaxBytes);
  state_->EditTrack(
      track, "setting the title of track " + std::to_string(track), [&](IKorvelAudioFile2* file) {
        ScopedRecord<_KVA_FILEHEADER> header;
        ThrowIfFailed(file->GetHeader(&header), "reading the track header");
        // The header record owns its string, so the old one is freed before the pointer is
        // overwritten. SysFreeString accepts null, which covers a header without a name.
        SysFreeString(header->m_Name1);
        header->m_Name1 = SysAllocString(Utf8ToUtf16(title).c_str());
        // An empty title sets the header's code to 0, but the title attribute is still written,
        // with empty text.
        header->m_CharCode1 = title.empty() ? 0 : kMultiByteText;
        ThrowIfFailed(file->PutHeader(header.get()), "writing the track header");
        auto attributes = AttributesOf(file);
        ReplaceOrAdd(attributes.get(), FindAttribute(attributes.get(), kTitleAttribute),
                     NewAttribute(Attribute::Title(title), *state_->encoding).get(), "title");
      });
}

Thumbnail Card::GetThumbnail(unsigned position) const {
  TextScope scope(*state_->encoding);
  const USHORT track = state_->CheckedPosition(position);
  auto file = state_->OpenTrack(track, GENERIC_READ);
  auto attributes = AttributesOf(file.get());
  const LONG index = FindThumbnail(attributes.get());
  if (index < 0) {
    throw Error(KV_E_NO_VALUE, "track " + std::to_string(track) + " has no thumbnail");
  }
  ComPtr<IKVAThumbnail> thumbnail;
  // Asks for the thumbnail interface directly at the index found, with no change to the list in
  // between.
  ThrowIfFailed(attributes->GetItemByIndex(index, IidPtr(thumbnail), thumbnail.out()),
                "reading the thumbnail");
  Thumbnail picture = ReadThumbnail(thumbnail.get());
  file->Close();
  return picture;
}

Thumbnail Card::SetThumbnail(unsigned position, const std::filesystem::path& picture,
                             const ThumbnailOptions& options) {
  // Checked here as well as in the overload, so that on a card open for reading only the picture
  // file is not even read.
  state_->RequireWriter("setting a thumbnail");
  return SetThumbnail(position, ReadPictureFile(picture), options);
}

Thumbnail Card::SetThumbnail(unsigned position, const std::vector<uint8_t>& picture,
                             const ThumbnailOptions& options) {
  state_->RequireWriter("setting a thumbnail");
  // The limit depends on the track's other attributes, so it is worked out before the picture is
  // made. What is returned at the end is the picture as stored, which may differ from the one
  // passed in.
  const Thumbnail thumbnail = MakeThumbnail(picture, ThumbnailByteLimit(position), options,
                                            "track " + std::to_string(position));
  TextScope scope(*state_->encoding);
  const USHORT track = state_->CheckedPosition(position);
  state_->EditTrack(track, "setting the thumbnail of track " + std::to_string(track),
                    [&](IKorvelAudioFile2* file) {
                      auto attributes = AttributesOf(file);
                      ReplaceOrAdd(attributes.get(), FindThumbnail(attributes.get()),
                                   NewAttribute(Attribute::Of(thumbnail), *state_->encoding).get(),
                                   "thumbnail");
                    });
  return thumbnail;
}

size_t Card::ThumbnailByteLimit(unsigned position) const {
  const TrackInfo info = track(position);
  // The limit is computed from the attributes, so an unreadable list must stop here and not be
  // taken for an empty one.
  if (!info.attributes_read) {
    throw Error(KV_E_NOT_VALID_FILE,
                "track " + std::to_string(position) +
                    ": its attributes cannot be read: " + info.attribute_problem);
  }
  return card::ThumbnailByteLimit(info.part_count, info.attributes);
}

ListInfo Card::Group(unsigned position) const {
  TextScope scope(*state_->encoding);
  const USHORT track = state_->CheckedPosition(position);
  auto group = state_->OpenGroup(track, GENERIC_READ);
  ListInfo info = ReadListInfo(group.get(), *state_->encoding);
  group->Close();
  return info;
}

// Takes file numbers, not positions, and returns the new group's own number. The group file is
// made under its final name while the list is still a copy.
uint16_t Card::CreateGroup(const std::vector<uint16_t>& file_numbers) {
  state_->RequireWriter("creating a group");
  TextScope scope(*state_->encoding);
  if (file_numbers.size() > kMaxListTracks) {
    throw Error(KV_E_LIST_FULL, "a group holds at most 400 entries");
  }
  state_->RequireSoundList("creating a group");
  USHORT number = 0;
  std::filesystem::path group_path;
  std::unique_ptr<StagedFile> list;
  try {
    list = state_->PrepareList("creating a group", [&](IKorvelAudioPbList3* copy) {
      ComPtr<IKorvelAudioPbList3> group;
      ThrowIfFailed(copy->CreateGroupFile(&IID_IKorvelAudioPbList3, group.out()),
                    "creating a group file");
      USHORT count = 0;
      // The new group is the last entry of the copy, so the count is its position: with 4 entries
      // before, this reads 5 and entry 5 gives the number.
      ThrowIfFailed(copy->GetTrackCount(&count), "reading the group's number");
      ThrowIfFailed(copy->GetTrackFileNumber(count, &number), "reading the group's number");
      ScopedBstr name;
      ThrowIfFailed(copy->GetGroupFileName(count, &name), "naming the group file");
      // Stored outside the lambda as soon as it is known, so the catch block can delete the file
      // if a later step fails.
      group_path = Utf16ToUtf8(name.get());
      _KVA_PBLISTHEADER header;
      group->InitHeader(&header);
      header.m_MakerCode = kMakerCode;
      ThrowIfFailed(group->PutHeader(&header), "writing the group header");
      AppendTrackNumbers(group.get(), file_numbers, "entering the group's tracks");
      // Closed inside the edit, so the group file is complete before PrepareList checks the list
      // that names it.
      ThrowIfFailed(group->Close(), "closing the group file");
    });
    SyncFile(group_path);
  } catch (...) {
    std::error_code ignored;
    // The path is empty when the failure came before the group file was named.
    if (!group_path.empty()) std::filesystem::remove(group_path, ignored);
    throw;
  }
  state_->CommitList(*list);  // the group file is whole before the list names it
  return number;
}

bool Card::IsGroup(unsigned position) const {
  TextScope scope(*state_->encoding);
  USHORT number = 0;
  ThrowIfFailed(state_->OpenList()->GetTrackFileNumber(state_->CheckedPosition(position), &number),
                "reading entry " + std::to_string(position));
  std::error_code error;
  // The same rule as in tracks(): an existing audio file makes the entry a track even beside a
  // group file. An entry with neither file is no group.
  return !std::filesystem::exists(state_->directory / AudioFileName(number), error) &&
         std::filesystem::is_regular_file(state_->directory / GroupFileName(number), error);
}

namespace {

void RequireGroup(const Card& card, unsigned position) {
  if (!card.IsGroup(position)) {
    throw Error(E_INVALIDARG, "entry " + std::to_string(position) + " is no group list");
  }
}

}  // namespace

// Replaces the group's whole content with these file numbers; an empty vector leaves an empty
// group. The card's list is neither changed nor reopened, because the entry still names the same
// file.
void Card::SetGroup(unsigned position, const std::vector<uint16_t>& file_numbers) {
  state_->RequireWriter("changing a group");
  RequireGroup(*this, position);
  if (file_numbers.size() > kMaxListTracks) {
    throw Error(KV_E_LIST_FULL, "a group holds at most 400 entries");
  }
  TextScope scope(*state_->encoding);
  const USHORT entry = state_->CheckedPosition(position);
  state_->RequireSoundList("changing a group");
  // On a copy that takes the group file's name once it is whole, as the list's edits do.
  StagedFile staged(state_->GroupFilePath(entry), true);
  auto group = card::OpenList(staged.path(), kReadWrite, *state_->encoding);
  USHORT count = 0;
  ThrowIfFailed(group->GetTrackCount(&count), "reading the group's count");
  std::vector<USHORT> all(count);
  // Positions count from 1, so 3 entries give {1, 2, 3}. They go in one call, so no position
  // shifts between removals.
  for (USHORT at = 0; at < count; ++at) all[at] = static_cast<USHORT>(at + 1);
  if (!all.empty()) {
    ThrowIfFailed(group->RemoveTrackList(count, all.data()), "emptying the group");
  }
  AppendTrackNumbers(group.get(), file_numbers, "entering the group's tracks");
  ThrowIfFailed(group->Close(), "closing the group file");
  staged.Commit();
}

void Card::RemoveGroup(unsigned position) {
  state_->RequireWriter("removing a group");
  RequireGroup(*this, position);
  TextScope scope(*state_->encoding);
  const USHORT entry = state_->CheckedPosition(position);
  state_->RequireSoundList("removing a group");
  // Read while the entry still exists, since the name comes from the list. Only the group file is
  // deleted later; the audio files it refers to stay.
  const std::filesystem::path group_file = state_->GroupFilePath(entry);
  state_->EditList(
      "removing the group of entry " + std::to_string(entry), [&](IKorvelAudioPbList3* list) {
        ThrowIfFailed(list->RemoveTrack(entry), "removing entry " + std::to_string(entry));
      });
  // Only once no entry names it, as tracks are removed: a kill here leaves an unnamed file.
  std::error_code error;
  // A group file that has already vanished is no error, as in Remove.
  if (!std::filesystem::remove(group_file, error) && error) {
    throw SystemError(error.value(), "deleting " + group_file.string() +
                                         " (its entry is out of the list already)");
  }
}

CheckReport Card::Check() const {
  TextScope scope(*state_->encoding);
  // Hands over the list already open, so a closed card throws here; CheckCard passes none and
  // needs no open card.
  return RunCheck(state_->directory, state_->list_path, state_->OpenList(), *state_->encoding);
}

void Card::Close() {
  if (!state_->list) return;
  TextScope scope(*state_->encoding);
  // Moved out before closing, so the card counts as closed even if Close throws, and neither a
  // second call nor the destructor closes it again.
  ComPtr<IKorvelAudioPbList3> list = std::move(state_->list);
  // The lock can go before the list is closed, because the list is open for reading only and edits
  // were committed when they were made.
  state_->lock.reset();  // the next writer may come
  ThrowIfFailed(list->Close(), "closing " + state_->list_path.string());
}

DamagedCard::DamagedCard(const std::string& context, std::vector<Problem> problems)
    : Error(KV_E_NOT_VALID_FILE, context), problems_(std::move(problems)) {}

// Checks a card without opening it first, so it also serves one whose list Card::Open would
// refuse. It takes no lock.
CheckReport CheckCard(const std::filesystem::path& path, const TextOptions& text) {
  const auto encoding = Encoding::For(text);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    throw Error(HRESULT_FROM_WIN32(3), "no card at " + path.string());
  }
  TextScope scope(*encoding);
  return RunCheck(CardDirectory(path), CardFile(path, kPlaybackListFile), nullptr, *encoding);
}

}  // namespace korvel
