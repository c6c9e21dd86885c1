#include "korvel/card.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "attribute_codec.h"
#include "card_check.h"
#include "card_files.h"
#include "card_layout.h"
#include "card_state.h"
#include "component.h"

namespace korvel {

using namespace card;

namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// Puts `item` in place of the item at `index`, or at the end when `index` is -1.
void ReplaceOrAdd(IKorvelAttributeList* attributes, LONG index, IKorvelAttribute* item,
                  const char* what) {
  if (index >= 0) {
    ThrowIfFailed(attributes->DeleteItem(index), std::string("taking out the old ") + what);
    ThrowIfFailed(attributes->InsertItem(index, item), std::string("putting in the ") + what);
  } else {
    ThrowIfFailed(attributes->AddItem(item), std::string("adding the ") + what);
  }
}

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
  if (position < 1 || position > count) {
    throw Error(E_INVALIDARG, "no track " + std::to_string(position) + " (the list holds " +
                                  std::to_string(count) + ")");
  }
  return static_cast<USHORT>(position);
}

ComPtr<IKorvelAudioFile2> CardState::OpenTrack(USHORT position, DWORD file_access) const {
  ComPtr<IKorvelAudioFile2> file;
  ThrowIfFailed(OpenList()->OpenAudioFile(position, file_access, ShareFor(file_access),
                                          IidPtr(file), file.out()),
                "opening the audio file of track " + std::to_string(position));
  return file;
}

// ---- Card ------------------------------------------------------------------------------------

Card::Card(std::shared_ptr<CardState> state) : state_(std::move(state)) {}
Card::Card(Card&&) noexcept = default;
Card& Card::operator=(Card&&) noexcept = default;

Card::~Card() = default;

CardState::~CardState() {
  if (!list) return;
  TextScope scope(*encoding);
  list->Close();
}

Card Card::Open(const std::filesystem::path& path, Access access, const TextOptions& text) {
  auto state = std::make_shared<CardState>();
  state->encoding = Encoding::For(text);
  state->list_path = CardFile(path, kPlaybackListFile);
  state->directory = CardDirectory(path);
  state->access = RightsFor(access);
  TextScope scope(*state->encoding);
  state->list = card::OpenList(state->list_path, state->access, *state->encoding);
  return Card(std::move(state));
}

Card Card::Create(const std::filesystem::path& directory, const std::string& name, bool replace,
                  const TextOptions& text) {
  const auto encoding = Encoding::For(text);
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error) &&
      !std::filesystem::create_directory(directory, error)) {
    throw Error(HRESULT_FROM_WIN32(3),
                "cannot make the directory " + directory.string() + ": " + error.message());
  }
  const std::filesystem::path list_path = directory / kPlaybackListFile;
  if (!replace && std::filesystem::exists(list_path, error)) {
    throw Error(HRESULT_FROM_WIN32(183), list_path.string() + " exists already");
  }
  {
    TextScope scope(*encoding);
    ScopedBstr card_name = Utf8Bstr(name);
    auto list = card::Create<IKorvelAudioPbList3>(CLSID_KorvelAudioPbList, IID_IKorvelAudioPbList3,
                                                  "creating a playback list object");
    ThrowIfFailed(list->Create(encoding->PathBstr(list_path).get(), kReadWrite, 0),
                  "creating " + list_path.string());
    _KVA_PBLISTHEADER header;
    list->InitHeader(&header);
    header.m_MakerCode = kMakerCode;
    header.m_CharCode1 = kMultiByteText;
    header.m_Name1 = card_name.get();
    ThrowIfFailed(list->PutHeader(&header), "writing the header of " + list_path.string());
    ThrowIfFailed(list->Close(), "closing " + list_path.string());
  }
  Names names;
  names.maker = kMakerCode;
  names.date = Today();
  names.char_code1 = kMultiByteText;
  names.name1 = name;
  NameFile::Create(directory / kNameFile, names, text).Close();
  return Open(directory, Access::kReadWrite, text);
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
    if (!std::filesystem::exists(state_->directory / track.file_name, error)) {
      track.problem = prefix + " is missing";
    } else {
      try {
        auto file = state_->OpenTrack(position, GENERIC_READ);
        track.info = ReadTrackInfo(file.get(), *state_->encoding);
        file->Close();
      } catch (const Error& failure) {
        track.problem = prefix + ": " + failure.what();
      }
    }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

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
  const std::set<unsigned> distinct(positions.begin(), positions.end());
  std::vector<USHORT> tracks;
  for (unsigned position : distinct) tracks.push_back(state_->CheckedPosition(position));
  IKorvelAudioPbList3* list = state_->OpenList();
  if (keep_files) {
    // From the back, so that the positions still to go do not move.
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
      ThrowIfFailed(list->RemoveTrack(*it), "removing track " + std::to_string(*it));
    }
  } else {
    ThrowIfFailed(list->DeleteTrackList(static_cast<LONG>(tracks.size()), tracks.data()),
                  "deleting the tracks");
  }
}

void Card::Move(unsigned from, unsigned to) {
  state_->RequireWriter("moving a track");
  TextScope scope(*state_->encoding);
  const USHORT source = state_->CheckedPosition(from);
  const USHORT destination = state_->CheckedPosition(to);
  ThrowIfFailed(state_->OpenList()->Move(source, destination),
                "moving track " + std::to_string(source));
}

uint16_t Card::Divide(unsigned position, uint32_t unit) {
  state_->RequireWriter("dividing a track");
  TextScope scope(*state_->encoding);
  const USHORT track = state_->CheckedPosition(position);
  uint32_t units = 0;
  {
    auto file = state_->OpenTrack(track, GENERIC_READ);
    units = ReadTrackInfo(file.get(), *state_->encoding).unit_count;
  }
  if (unit == 0 || unit >= units) {
    throw Error(E_INVALIDARG, "track " + std::to_string(track) + " holds " + std::to_string(units) +
                                  " units; it divides at unit 1 to " +
                                  std::to_string(units == 0 ? 0 : units - 1));
  }
  // The list does not enter the second half, nor say which number it gave it: it is the one
  // audio file that was not there before.
  const std::vector<uint16_t> before = AudioFileNumbers(state_->directory);
  ThrowIfFailed(state_->OpenList()->Divide(track, static_cast<LONG>(unit)),
                "dividing track " + std::to_string(track));
  std::vector<uint16_t> added;
  for (uint16_t number : AudioFileNumbers(state_->directory)) {
    if (!std::binary_search(before.begin(), before.end(), number)) added.push_back(number);
  }
  if (added.size() != 1) throw Error(E_FAIL, "cannot tell which audio file holds the second half");
  ThrowIfFailed(state_->OpenList()->InsertTrack(static_cast<USHORT>(track + 1), added[0]),
                "entering the second half");
  return added[0];
}

void Card::Combine(unsigned first, unsigned second) {
  state_->RequireWriter("combining tracks");
  TextScope scope(*state_->encoding);
  const USHORT one = state_->CheckedPosition(first);
  const USHORT two = state_->CheckedPosition(second);
  if (one == two) throw Error(E_INVALIDARG, "a track cannot be combined with itself");
  ThrowIfFailed(state_->OpenList()->Combine(one, two),
                "combining tracks " + std::to_string(one) + " and " + std::to_string(two));
}

void Card::SetTitle(unsigned position, const std::string& title) {
  state_->RequireWriter("setting a title");
  TextScope scope(*state_->encoding);
  const USHORT track = state_->CheckedPosition(position);
  auto file = state_->OpenTrack(track, kReadWrite);
  ScopedRecord<_KVA_FILEHEADER> header;
  ThrowIfFailed(file->GetHeader(&header), "reading the track header");
  SysFreeString(header->m_Name1);
  header->m_Name1 = SysAllocString(Utf8ToUtf16(title).c_str());
  header->m_CharCode1 = title.empty() ? 0 : kMultiByteText;
  ThrowIfFailed(file->PutHeader(header.get()), "writing the track header");
  auto attributes = AttributesOf(file.get());
  ComPtr<IKorvelAttribute> existing;
  LONG index = -1;
  LONG count = 0;
  ThrowIfFailed(attributes->GetCount(&count), "counting the attributes");
  for (LONG i = 0; i < count && index < 0; ++i) {
    ComPtr<IKorvelAttribute> item;
    ThrowIfFailed(attributes->GetItemByIndex(i, IidPtr(item), item.out()), "reading an attribute");
    BYTE kind = 0;
    item->get_id(&kind);
    if (kind == kTitleAttribute) index = i;
  }
  ReplaceOrAdd(attributes.get(), index,
               NewAttribute(Attribute::Title(title), *state_->encoding).get(), "title");
  attributes.Reset();
  ThrowIfFailed(file->Close(), "writing the track's attributes");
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
  ThrowIfFailed(attributes->GetItemByIndex(index, IidPtr(thumbnail), thumbnail.out()),
                "reading the thumbnail");
  Thumbnail picture = ReadThumbnail(thumbnail.get());
  file->Close();
  return picture;
}

Thumbnail Card::SetThumbnail(unsigned position, const std::filesystem::path& picture) {
  state_->RequireWriter("setting a thumbnail");
  TextScope scope(*state_->encoding);
  const USHORT track = state_->CheckedPosition(position);
  auto file = state_->OpenTrack(track, kReadWrite);
  auto attributes = AttributesOf(file.get());
  auto thumbnail =
      card::Create<IKVAThumbnail>(CLSID_KVAThumbnail, IID_IKVAThumbnail, "creating a thumbnail");
  ThrowIfFailed(thumbnail->ReadFromFile(state_->encoding->PathBstr(picture).get(), 0),
                "reading " + picture.string() + " (a .jpg, .jpeg or .gif picture)");
  auto as_attribute = Query<IKorvelAttribute>(thumbnail, IID_IKorvelAttribute);
  ReplaceOrAdd(attributes.get(), FindThumbnail(attributes.get()), as_attribute.get(), "thumbnail");
  attributes.Reset();
  ThrowIfFailed(file->Close(), "writing the track's attributes");
  return ReadThumbnail(thumbnail.get());
}

ListInfo Card::Group(unsigned position) const {
  TextScope scope(*state_->encoding);
  const USHORT track = state_->CheckedPosition(position);
  ScopedBstr name;
  ThrowIfFailed(state_->OpenList()->GetGroupFileName(track, &name),
                "naming the group file of entry " + std::to_string(track));
  auto group = card::OpenList(Utf16ToUtf8(name.get()), GENERIC_READ, *state_->encoding);
  ListInfo info = ReadListInfo(group.get(), *state_->encoding);
  group->Close();
  return info;
}

uint16_t Card::CreateGroup(const std::vector<uint16_t>& file_numbers) {
  state_->RequireWriter("creating a group");
  TextScope scope(*state_->encoding);
  if (file_numbers.size() > kMaxListTracks) {
    throw Error(KV_E_LIST_FULL, "a group holds at most 400 entries");
  }
  IKorvelAudioPbList3* list = state_->OpenList();
  ComPtr<IKorvelAudioPbList3> group;
  ThrowIfFailed(list->CreateGroupFile(IidPtr(group), group.out()), "creating a group file");
  _KVA_PBLISTHEADER header;
  group->InitHeader(&header);
  header.m_MakerCode = kMakerCode;
  ThrowIfFailed(group->PutHeader(&header), "writing the group header");
  std::vector<USHORT> numbers(file_numbers.begin(), file_numbers.end());
  if (!numbers.empty()) {
    ThrowIfFailed(group->AddTrackList(static_cast<USHORT>(numbers.size()), numbers.data()),
                  "entering the group's tracks");
  }
  ThrowIfFailed(group->Close(), "closing the group file");
  USHORT number = 0;
  ThrowIfFailed(list->GetTrackFileNumber(state_->TrackCount(), &number),
                "reading the group's number");
  return number;
}

CheckReport Card::Check() const {
  TextScope scope(*state_->encoding);
  return RunCheck(state_->directory, state_->list_path, state_->OpenList(), *state_->encoding);
}

void Card::Close() {
  if (!state_->list) return;
  TextScope scope(*state_->encoding);
  ComPtr<IKorvelAudioPbList3> list = std::move(state_->list);
  ThrowIfFailed(list->Close(), "closing " + state_->list_path.string());
}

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
