// korvel add DIR --units FILE --mode N: puts a track on the card from a file of raw sound units.
#include <korvel/card.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

constexpr int kMaxMode = 7;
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

struct AddOptions {
  std::string card;
  std::string units;
  int mode = 4;
  std::string title;
  std::string thumbnail;
};

int Run(const AddOptions& options) {
  std::ifstream units(options.units, std::ios::binary | std::ios::ate);
  if (!units) throw std::runtime_error("cannot open " + options.units);
  const long long size = static_cast<long long>(units.tellg());
  units.seekg(0);
  const size_t unit_size = korvel::UnitSizeOfMode(options.mode);
  if (size <= 0 || static_cast<unsigned long long>(size) % unit_size != 0) {
    throw std::runtime_error(options.units + " holds " + std::to_string(size < 0 ? 0 : size) +
                             " bytes, not a whole number of " + std::to_string(unit_size) +
                             "-byte units of mode " + std::to_string(options.mode));
  }
  const unsigned long count = static_cast<unsigned long>(size) / unit_size;
  korvel::Card card =
      korvel::Card::Open(options.card, korvel::Access::kReadWrite, CardText(), LockWait());
  korvel::NewTrack track;
  track.mode = options.mode;
  track.title = FromTerminal(options.title);
  track.thumbnail = options.thumbnail;
  korvel::TrackWriter writer = card.AddTrack(track);
  std::vector<uint8_t> unit(unit_size);
  {
    ProgressBar bar(count >= kProgressFrom && isatty(STDOUT_FILENO) != 0, count);
    for (unsigned long i = 0; i < count; ++i) {
      if (!units.read(reinterpret_cast<char*>(unit.data()),
                      static_cast<std::streamsize>(unit_size))) {
        throw std::runtime_error("cannot read " + options.units);
      }
      writer.WriteUnit(unit.data(), unit.size());
      bar.Update(i + 1);
    }
  }
  const unsigned position = writer.Commit();
  card.Close();
  std::printf("added track %u: %lu units of mode %d\n", position, count, options.mode);
  return kExitOk;
}

}  // namespace

void AddAddCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<AddOptions>();
  CLI::App* add =
      app.add_subcommand("add", "Put a new track on the card from a file of raw sound units");
  add->add_option("DIR", options->card, "Card directory or playback list")->required();
  add->add_option("--units", options->units, "File of raw sound units, back to back")->required();
  add->add_option("--mode", options->mode, "Coding mode 0 to 7 (unit size 96 to 512 bytes)")
      ->required()
      ->check(CLI::Range(0, kMaxMode));
  add->add_option("--title", options->title, "Title (header name 1 and a title attribute)");
  add->add_option("--thumbnail", options->thumbnail, "Thumbnail picture, .jpg or .gif");
  AddWaitOption(add);
  add->callback([=] { *action = [=] { return Run(*options); }; });
}

}  // namespace korvel_tool
