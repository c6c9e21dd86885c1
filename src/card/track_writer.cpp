// Adding a track: the new audio file is written whole and closed before the list names it, so
// that a failure (or a crash) never leaves an entry without its complete file.
#include <algorithm>
#include <system_error>

#include "attribute_codec.h"
#include "card_check.h"
#include "card_files.h"
#include "card_layout.h"
#include "card_state.h"
#include "component.h"
#include "korvel/card.h"
#include "staged_file.h"
#include "thumbnail_maker.h"

namespace korvel {

using namespace card;

// A writer that has been moved from holds no State. The shared_ptr keeps the card's state alive
// for as long as the writer holds this.
struct TrackWriter::State {
  std::shared_ptr<CardState> card;
  NewTrack track;
  ComPtr<IKorvelAudioFile2> file;
  std::filesystem::path path;
  uint16_t number = 0;
  size_t unit_size = 0;
  uint32_t units = 0;
  bool done = false;  // committed or rolled back

  // Lets go of the half-made file without writing it back, and deletes it.
  void RollBack() noexcept {
    // A committed track also has the flag set, so the destructor's call leaves its file in place.
    if (done) return;
    done = true;
    {
      TextScope scope(*card->encoding);
      file.Reset();
    }
    // The error_code overload does not throw on a failed removal, which matters because an
    // exception leaving this noexcept function would end the process.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }

  void RequireOpen() const {
    if (done) throw Error(E_UNEXPECTED, "the writer of " + path.filename().string() + " is done");
  }

  // Runs `step`; a failure rolls the track back before it is passed on.
  template <class Step>
  void Guarded(Step step) {
    // The exception goes on unchanged after the rollback. The state is done by then, so a later
    // WriteUnit, WriteUnits or Commit stops in RequireOpen with E_UNEXPECTED.
    try {
      step();
    } catch (...) {
      RollBack();
      throw;
    }
  }
};

namespace {

// Each record is filled by its Init call and then changed only where needed, so the other fields
// keep their initial values. `title` must live until PutHeader returns, because the header holds
// its bare pointer.
void WriteHeaders(IKorvelAudioFile2* file, const NewTrack& track) {
  ScopedBstr title = Utf8Bstr(track.title);
  _KVA_FILEHEADER header;
  file->InitHeader(&header);
  header.m_MakerCode = kMakerCode;
  header.m_PartCount = 1;
  if (!track.title.empty()) {
    header.m_CharCode1 = kMultiByteText;
    header.m_Name1 = title.get();
  }
  ThrowIfFailed(file->PutHeader(&header), "writing the track header");
  _KVA_TRACKINF info;
  file->InitTrackInf(&info);
  info.m_Mode = static_cast<BYTE>(track.mode);
  ThrowIfFailed(file->PutTrackInf(&info), "writing the track information");
  _KVA_PARTINF part;
  file->InitPartInf(&part);
  ThrowIfFailed(file->PutPartInf(0, &part), "writing the part record");
}

// Commit calls this while the file is still open. The picture is read and scaled only here, so one
// that cannot be used fails the commit, and the units already written are lost with it.
void WriteAttributes(IKorvelAudioFile2* file, const NewTrack& track, const Encoding& encoding) {
  if (track.title.empty() && track.thumbnail.empty()) return;
  ComPtr<IKorvelAttributeList> attributes;
  ThrowIfFailed(file->GetAttributeList(IidPtr(attributes), attributes.out()),
                "reading the track's attribute list");
  if (!track.title.empty()) {
    ThrowIfFailed(attributes->AddItem(NewAttribute(Attribute::Title(track.title), encoding).get()),
                  "adding the title");
  }
  if (!track.thumbnail.empty()) {
    Attribute title = Attribute::Title(track.title);
    // The byte limit depends on the attributes that stay, so the title carries the size of its
    // UTF-16 form into ThumbnailByteLimit.
    title.size = static_cast<uint16_t>(Utf8ToUtf16BigEndian(track.title).size());
    const std::vector<Attribute> others =
        track.title.empty() ? std::vector<Attribute>{} : std::vector<Attribute>{title};
    const Thumbnail thumbnail =
        MakeThumbnail(ReadPictureFile(track.thumbnail), ThumbnailByteLimit(1, others),
                      track.thumbnail_options, "the thumbnail " + track.thumbnail.string());
    ThrowIfFailed(attributes->AddItem(NewAttribute(Attribute::Of(thumbnail), encoding).get()),
                  "adding the thumbnail");
  }
}

}  // namespace

TrackWriter::TrackWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
TrackWriter::TrackWriter(TrackWriter&&) noexcept = default;
// The track this writer held is given up first, or its unfinished file would stay behind. The
// self-check keeps an assignment to itself from deleting its own file.
TrackWriter& TrackWriter::operator=(TrackWriter&& other) noexcept {
  if (this != &other) {
    if (state_) state_->RollBack();
    state_ = std::move(other.state_);
  }
  return *this;
}
TrackWriter::~TrackWriter() {
  if (state_) state_->RollBack();
}

size_t TrackWriter::unit_size() const { return state_->unit_size; }
uint16_t TrackWriter::file_number() const { return state_->number; }
std::string TrackWriter::file_name() const { return AudioFileName(state_->number); }
uint32_t TrackWriter::units_written() const { return state_->units; }

// A wrong size is refused outside Guarded, so the track stays open and the caller can go on. A
// failing AddSoundUnit rolls back the whole track.
void TrackWriter::WriteUnit(const uint8_t* unit, size_t size) {
  State& s = *state_;
  s.RequireOpen();
  if (size != s.unit_size) {
    throw Error(E_INVALIDARG, "a unit of mode " + std::to_string(s.track.mode) + " holds " +
                                  std::to_string(s.unit_size) + " bytes, not " +
                                  std::to_string(size));
  }
  s.Guarded([&] {
    BYTE seed[8] = {};
    BYTE init_vector[8] = {};
    ULONG step = 0;
    ThrowIfFailed(s.file->AddSoundUnit(const_cast<BYTE*>(unit), static_cast<LONG>(size), seed,
                                       init_vector, &step),
                  "adding unit " + std::to_string(s.units) + " to " + s.path.filename().string());
    ++s.units;
  });
}

// The total is checked before the first unit goes out. With 100-byte units, 300 bytes are written
// from offsets 0, 100 and 200, while 250 are refused with nothing added; a size of 0 adds nothing.
void TrackWriter::WriteUnits(const uint8_t* units, size_t size) {
  State& s = *state_;
  s.RequireOpen();
  if (size % s.unit_size != 0) {
    throw Error(E_INVALIDARG, std::to_string(size) + " bytes are not a whole number of " +
                                  std::to_string(s.unit_size) + "-byte units");
  }
  for (size_t at = 0; at < size; at += s.unit_size) WriteUnit(units + at, s.unit_size);
}

unsigned TrackWriter::Commit() {
  State& s = *state_;
  s.RequireOpen();
  unsigned position = 0;
  s.Guarded([&] {
    TextScope scope(*s.card->encoding);
    // Thrown inside Guarded, so committing an empty track also deletes its file and ends the
    // writer.
    if (s.units == 0) throw Error(E_INVALIDARG, "a track needs at least one sound unit");
    WriteAttributes(s.file.get(), s.track, *s.card->encoding);
    const std::string leaf = s.path.filename().string();
    // The check and the sync below reach the file by its path, so the file object has to finish
    // with it first.
    ThrowIfFailed(s.file->Close(), "closing the new audio file " + leaf);
    RequireWritten(AudioFileProblemsAt(s.path, *s.card->encoding), "writing " + leaf);
    SyncFile(s.path);
    s.card->EditList("entering " + leaf + " in the list", [&](IKorvelAudioPbList3* list) {
      ThrowIfFailed(list->AddTrack(s.number), "entering " + leaf + " in the list");
    });
    // The position is the list's track count, read after the edit has entered the new track.
    position = s.card->TrackCount();
  });
  s.file.Reset();
  s.done = true;
  return position;
}

TrackWriter Card::AddTrack(const NewTrack& track) {
  state_->RequireWriter("adding a track");
  TextScope scope(*state_->encoding);
  // Everything that can be known to fail is refused before a file is made.
  const size_t unit_size = UnitSizeOfMode(track.mode);
  state_->encoding->CheckMultiByteField(track.title, "a title (the track header's name 1)",
                                        kName1MaxBytes);
  // With the error_code overload, a path whose status cannot be read counts as no picture instead
  // of throwing a filesystem exception. The picture's content is not looked at until Commit.
  std::error_code error;
  if (!track.thumbnail.empty() && !std::filesystem::is_regular_file(track.thumbnail, error)) {
    throw Error(HRESULT_FROM_WIN32(2), "no picture at " + track.thumbnail.string());
  }
  state_->RequireSoundList("adding a track");
  if (state_->TrackCount() >= kMaxListTracks) {
    throw Error(KV_E_LIST_FULL, state_->list_path.string() + " holds 400 tracks already");
  }
  auto state = std::make_unique<TrackWriter::State>();
  state->card = state_;
  state->track = track;
  state->number = state_->NewFileNumber();
  state->path = state_->directory / AudioFileName(state->number);
  state->unit_size = unit_size;
  state->file = card::Create<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2,
                                                "creating an audio file object");
  // A failure before this point needs no cleanup: no file has been made, and State by itself
  // deletes nothing.
  TrackWriter writer(std::move(state));
  // From here on the writer deletes the file again if a step fails (no file had the number).
  writer.state_->Guarded([&] {
    TrackWriter::State& s = *writer.state_;
    ThrowIfFailed(
        s.file->Create(state_->encoding->PathBstr(s.path).get(), GENERIC_READ | GENERIC_WRITE, 0),
        "creating " + s.path.string());
    WriteHeaders(writer.state_->file.get(), track);
    // Read after WriteHeaders has put the mode. The getter's result is not tested; if it fails and
    // leaves the 0 in place, the comparison with the mode's unit size catches it.
    LONG written_size = 0;
    writer.state_->file->get_SoundUnitSize(&written_size);
    if (static_cast<size_t>(written_size) != unit_size) {
      throw Error(E_FAIL, "the new track's unit size is " + std::to_string(written_size));
    }
  });
  return writer;
}

}  // namespace korvel
