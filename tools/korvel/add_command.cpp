// korvel add DIR --units FILE --mode N: puts a track on the card from a file of raw sound units.
#include <korvel/korvel.h>
#include <korvel/platform.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "card_access.h"
#include "card_actions.h"
#include "card_layout.h"
#include "commands.h"
#include "result_names.h"
#include "tool_support.h"

namespace korvel_tool {

using korvel::ComPtr;
namespace platform = korvel::platform;

namespace {

constexpr int kMaxCodec1Mode = 7;
constexpr unsigned long kProgressFrom = 2000;  // units; smaller inputs finish at once
constexpr int kBarWidth = 40;

// A bar on the terminal, redrawn when the percentage changes.
class ProgressBar {
 public:
  ProgressBar(bool shown, unsigned long total) : shown_(shown), total_(total) {}
  ~ProgressBar() {
    if (shown_ && drawn_ >= 0) std::printf("\n");
  }
  void Update(unsigned long done) {
    if (!shown_ || total_ == 0) return;
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent == drawn_) return;
    drawn_ = percent;
    const int filled = percent * kBarWidth / 100;
    std::printf(
        "\r[%s%s] %3d%% %lu/%lu units", std::string(static_cast<size_t>(filled), '#').c_str(),
        std::string(static_cast<size_t>(kBarWidth - filled), ' ').c_str(), percent, done, total_);
    std::fflush(stdout);
  }

 private:
  bool shown_;
  unsigned long total_;
  int drawn_ = -1;
};

void WriteTrack(IKorvelAudioFile2* file, const NewTrack& track, const UnitSource& units) {
  korvel::ScopedBstr title = Bstr(track.title);
  _KVA_FILEHEADER header;
  file->InitHeader(&header);
  header.m_MakerCode = kToolMakerCode;
  header.m_PartCount = 1;
  if (!track.title.empty()) {
    header.m_CharCode1 = kMultiByteText;
    header.m_Name1 = title.get();
  }
  Check(file->PutHeader(&header), "writing the track header");

  _KVA_TRACKINF info;
  file->InitTrackInf(&info);
  info.m_Mode = static_cast<BYTE>(track.mode);
  Check(file->PutTrackInf(&info), "writing the track information");
  _KVA_PARTINF part;
  file->InitPartInf(&part);
  Check(file->PutPartInf(0, &part), "writing the part record");

  LONG unit_size = 0;
  file->get_SoundUnitSize(&unit_size);
  if (unit_size != UnitSizeOfMode(track.mode)) {
    throw ToolError("the track's unit size is " + std::to_string(unit_size), E_FAIL);
  }
  std::vector<BYTE> unit(static_cast<size_t>(unit_size));
  BYTE seed[8] = {};
  BYTE init_vector[8] = {};
  ProgressBar bar(track.progress && units.count >= kProgressFrom && isatty(STDOUT_FILENO) != 0,
                  units.count);
  for (unsigned long i = 0; i < units.count; ++i) {
    units.next(i, unit.data(), unit.size());
    ULONG step = 0;
    Check(file->AddSoundUnit(unit.data(), unit_size, seed, init_vector, &step),
          "adding unit " + std::to_string(i));
    bar.Update(i + 1);
  }

  if (track.title.empty() && track.thumbnail.empty()) return;
  ComPtr<IKorvelAttributeList> attributes;
  const HRESULT hr = file->GetAttributeList(&IID_IKorvelAttributeList, attributes.out());
  if (hr == E_NOTIMPL && track.thumbnail.empty()) {
    std::fprintf(stderr,
                 "korvel: note: this build keeps no track attributes; the title is in the "
                 "header only\n");
    return;
  }
  Check(hr, "reading the track's attribute list");
  if (!track.title.empty()) {
    Check(attributes->AddItem(NewTitleAttribute(track.title).get()), "adding the title");
  }
  if (!track.thumbnail.empty()) {
    auto thumbnail =
        Create<IKVAThumbnail>(CLSID_KVAThumbnail, IID_IKVAThumbnail, "creating a thumbnail");
    Check(thumbnail->ReadFromFile(Bstr(track.thumbnail).get(), 0),
          "reading the thumbnail " + track.thumbnail + " (a .jpg, .jpeg or .gif picture)");
    auto as_attribute = Query<IKorvelAttribute>(thumbnail, IID_IKorvelAttribute);
    Check(attributes->AddItem(as_attribute.get()), "adding the thumbnail");
  }
}

struct AddOptions {
  std::string card;
  std::string units;
  int mode = 4;
  std::string title;
  std::string thumbnail;
};

// Reads the units one after another from a file of raw units.
class UnitFile {
 public:
  explicit UnitFile(const std::string& path)
      : path_(path),
        handle_(platform::OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                   platform::Disposition::kOpenExisting)) {
    if (handle_ == platform::kNoFile) throw std::runtime_error("cannot open " + path);
  }
  ~UnitFile() { platform::CloseFile(handle_); }
  UnitFile(const UnitFile&) = delete;
  UnitFile& operator=(const UnitFile&) = delete;

  DWORD size() const { return platform::GetFileSize(handle_); }
  void Read(BYTE* unit, size_t unit_size) {
    DWORD done = 0;
    if (!platform::ReadFile(handle_, unit, static_cast<DWORD>(unit_size), &done) ||
        done != unit_size) {
      throw std::runtime_error("cannot read " + path_);
    }
  }

 private:
  std::string path_;
  platform::FileHandle handle_;
};

int Run(const AddOptions& options) {
  auto file = std::make_shared<UnitFile>(options.units);
  const long unit_size = UnitSizeOfMode(options.mode);
  const DWORD size = file->size();
  if (size == 0 || size == platform::kInvalidPosition || size % unit_size != 0) {
    throw std::runtime_error(options.units + " holds " + std::to_string(size) +
                             " bytes, not a whole number of " + std::to_string(unit_size) +
                             "-byte units of mode " + std::to_string(options.mode));
  }
  UnitSource units;
  units.count = size / static_cast<unsigned long>(unit_size);
  units.next = [file](unsigned long, BYTE* unit, size_t length) { file->Read(unit, length); };
  NewTrack track;
  track.mode = options.mode;
  track.title = options.title;
  track.thumbnail = options.thumbnail;
  track.progress = true;
  const unsigned position = AddTrackToCard(options.card, track, units);
  std::printf("added track %u: %lu units of mode %d\n", position, units.count, options.mode);
  return kExitOk;
}

}  // namespace

long UnitSizeOfMode(int mode) {
  if (mode < 0 || mode > kMaxCodec1Mode) throw std::runtime_error("no such mode");
  auto probe = Create<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2,
                                         "creating an audio file object");
  Check(probe->PutCodec(1), "choosing codec 1");
  Check(probe->PutMode(mode), "choosing mode " + std::to_string(mode));
  LONG unit_size = -1;
  probe->get_SoundUnitSize(&unit_size);
  if (unit_size <= 0) throw ToolError("no unit size for mode " + std::to_string(mode), E_FAIL);
  return unit_size;
}

unsigned AddTrackToCard(const std::string& card, const NewTrack& track, const UnitSource& units) {
  if (units.count == 0) throw std::runtime_error("a track needs at least one sound unit");
  if (!track.thumbnail.empty() && !platform::FileExists(track.thumbnail.c_str())) {
    throw std::runtime_error("no picture at " + track.thumbnail);
  }
  std::string list_path;
  auto list = OpenPlaybackList(card, GENERIC_READ | GENERIC_WRITE, &list_path);
  ComPtr<IKorvelAudioFile2> file;
  Check(list->CreateAudioFile(&IID_IKorvelAudioFile2, file.out()), "creating a new audio file");
  const USHORT position = TrackCount(list.get());
  try {
    WriteTrack(file.get(), track, units);
    Check(file->Close(), "closing the new audio file");
  } catch (...) {
    file.Reset();  // no write-back of a half-made track
    const HRESULT hr = list->DeleteTrack(position);
    if (FAILED(hr)) {
      std::fprintf(stderr, "korvel: the half-made track %u stays on the card: %s\n", position,
                   DescribeResult(hr).c_str());
    }
    list->Close();
    throw;
  }
  Check(list->Close(), "closing " + list_path);
  return position;
}

void AddAddCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<AddOptions>();
  CLI::App* add =
      app.add_subcommand("add", "Put a new track on the card from a file of raw sound units");
  add->add_option("DIR", options->card, "Card directory or playback list")->required();
  add->add_option("--units", options->units, "File of raw sound units, back to back")->required();
  add->add_option("--mode", options->mode, "Coding mode 0 to 7 (unit size 96 to 512 bytes)")
      ->required()
      ->check(CLI::Range(0, kMaxCodec1Mode));
  add->add_option("--title", options->title, "Title (header name 1 and a title attribute)");
  add->add_option("--thumbnail", options->thumbnail, "Thumbnail picture, .jpg or .gif");
  add->callback([=] { *action = [=] { return Run(*options); }; });
}

}  // namespace korvel_tool
