// korvel add DIR --units FILE --mode N: puts a track on the card from a file of raw sound units;
// with --from-dir FOLDER, one track for each file of the folder.
#include <korvel/card.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

constexpr int kMaxMode = 7;
constexpr unsigned long kProgressFrom = 2000;  // units; smaller inputs finish at once
// Characters between the brackets: at 37 percent, 37 * 40 / 100 gives 14 marks and 26 blanks.
constexpr int kBarWidth = 40;

// One bar on the terminal for all the units being added, redrawn when the percentage changes.
class ProgressBar {
 public:
  ProgressBar(bool shown, unsigned long total) : shown_(shown), total_(total) {}
  // Ends the bar's line, so that whatever is printed next starts on a fresh one. This also holds
  // when an exception leaves the block with the bar half full. A bar that was never drawn prints
  // nothing.
  ~ProgressBar() {
    if (shown_ && drawn_ >= 0) std::printf("\n");
  }
  // Takes the running count of units, not a step. The terminal is written to only when the whole
  // percentage moves: with 2000 units, calls 1 to 19 stay at 0 percent and call 20 draws 1
  // percent. The zero check keeps the division below valid.
  void Update(unsigned long done) {
    if (!shown_ || total_ == 0) return;
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent == drawn_) return;
    drawn_ = percent;
    const int filled = percent * kBarWidth / 100;
    std::printf(
        "\r[%s%s] %3d%% %lu/%lu units", std::string(static_cast<size_t>(filled), '#').c_str(),
        std::string(static_cast<size_t>(kBarWidth - filled), ' ').c_str(), percent, done, total_);
    // The line ends without a newline, so a buffered stdout would hold it back unless flushed.
    std::fflush(stdout);
  }

 private:
  bool shown_;
  unsigned long total_;
  // -1 is no real percentage, so the first update draws even at 0 percent, and the destructor can
  // tell that nothing was drawn.
  int drawn_ = -1;
};

// Filled by the parser through Define and read by Run, which wants exactly one of units and
// from_dir to be set. The thumbnail side stays text until ThumbSide turns it into a number.
struct AddOptions {
  std::string card;
  std::string units;
  std::string from_dir;
  int mode = 4;
  std::string title;
  std::string thumbnail;
  std::string side = std::to_string(korvel::kDefaultThumbnailSide);
};

// One track to add: its units, read whole and checked before the card is touched.
struct Input {
  std::string source;  // the file, for messages
  std::string title;   // UTF-8
  std::vector<uint8_t> units;
};

// The empty check is needed because 0 % unit_size is 0 and would pass as a whole number of units.
// With the 304-byte units of mode 4, 608 bytes are two units, while 700 leave a remainder of 92
// and are refused. Run relies on this when it divides and steps by unit_size.
Input ReadInput(const std::string& path, const std::string& title, size_t unit_size, int mode) {
  Input input;
  input.source = path == "-" ? "the standard input" : ShowPath(path);
  input.title = title;
  input.units = ReadWholeFile(path);
  if (input.units.empty() || input.units.size() % unit_size != 0) {
    throw std::runtime_error(input.source + " holds " + Count(input.units.size(), "byte") +
                             ", not a whole number of " + std::to_string(unit_size) +
                             "-byte units of mode " + std::to_string(mode));
  }
  return input;
}

// The units files of a folder in name order, each titled with its name without extension.
std::vector<Input> ReadFolder(const AddOptions& options, size_t unit_size) {
  // With an error code the iterator does not throw on a folder it cannot open: it equals the end,
  // the loop body never runs, and the check after the loop reports the reason.
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(options.from_dir, error)) {
    if (item.is_regular_file(error)) files.push_back(item.path());
  }
  if (error) {
    throw std::runtime_error("cannot read the folder " + ShowPath(options.from_dir) + ": " +
                             error.message());
  }
  if (files.empty()) throw UsageError(ShowPath(options.from_dir) + " holds no files");
  // Directory iteration has no defined order, and this order becomes that of the tracks. Names
  // compare as text, so "10.raw" comes before "2.raw"; numbered files need leading zeros.
  std::sort(files.begin(), files.end());
  std::vector<Input> inputs;
  for (const std::filesystem::path& file : files) {
    // The stem loses only the last extension: "01 Intro.raw" gives "01 Intro", and "a.b.raw" gives
    // "a.b".
    const std::string title = FromTerminal(file.stem().string(), "a file name");
    inputs.push_back(ReadInput(file.string(), title, unit_size, options.mode));
  }
  return inputs;
}

int Run(const AddOptions& options) {
  // The two are equal when both are empty or both are given, so one comparison refuses either
  // case.
  if (options.units.empty() == options.from_dir.empty()) {
    throw UsageError("give either --units FILE or --from-dir FOLDER");
  }
  const size_t unit_size = korvel::UnitSizeOfMode(options.mode);
  // One description serves all the inputs: mode and thumbnail are set once here, and the loop
  // below changes only the title.
  korvel::NewTrack track;
  track.mode = options.mode;
  track.thumbnail = options.thumbnail;
  track.thumbnail_options.max_side = ThumbSide(options.side);
  // One bad file in a folder ends the run here, before the card is opened, so no part of the
  // folder is added. The price is that all the units are in memory at once.
  const std::vector<Input> inputs =
      options.from_dir.empty()
          ? std::vector<Input>{ReadInput(options.units, FromTerminal(options.title, "--title"),
                                         unit_size, options.mode)}
          : ReadFolder(options, unit_size);
  unsigned long total = 0;
  for (const Input& input : inputs) total += input.units.size() / unit_size;

  korvel::Card card = OpenCardToEdit(options.card);
  std::vector<std::string> added;
  {
    // The bar lives in its own block so that its destructor ends the line before the messages
    // below. It needs a terminal, since the carriage returns would clutter a file or a pipe.
    ProgressBar bar(!Global().quiet && total >= kProgressFrom && isatty(STDOUT_FILENO) != 0, total);
    // Counts across all inputs, as total does, so the bar runs once from 0 to 100 percent rather
    // than once for each track.
    unsigned long done = 0;
    for (const Input& input : inputs) {
      track.title = input.title;
      korvel::TrackWriter writer = card.AddTrack(track);
      for (size_t at = 0; at < input.units.size(); at += unit_size) {
        writer.WriteUnit(input.units.data() + at, unit_size);
        bar.Update(++done);
      }
      const unsigned position = writer.Commit();
      // The position is known only after the commit. The line is kept for later because printing
      // it now would break into the bar.
      added.push_back("added track " + std::to_string(position) + ": " +
                      Count(input.units.size() / unit_size, "unit") + " of mode " +
                      std::to_string(options.mode) +
                      (input.title.empty() ? "" : ", \"" + ToTerminal(input.title) + "\""));
    }
  }
  card.Close();
  // Said only once Close has returned, so an exception from it leaves no claim of added tracks.
  for (const std::string& line : added) Say(line);
  return kExitOk;
}

void Define(const CommandDefinition<AddOptions>& definition, AddOptions& options) {
  CLI::App* add = definition.command();
  AddCardArgument(add, options.card);
  CLI::Option* units = add->add_option(
      "--units", options.units, "File of raw sound units, back to back; - for standard input");
  CLI::Option* folder = add->add_option(
      "--from-dir", options.from_dir,
      "Folder of units files: one track for each, in name order, titled by its name");
  units->excludes(folder);
  // The range check runs while parsing, so Run asks UnitSizeOfMode only about modes 0 to 7.
  add->add_option("--mode", options.mode, "Coding mode 0 to 7 (unit size 96 to 512 bytes)")
      ->required()
      ->check(CLI::Range(0, kMaxMode));
  // Excluded with a folder because ReadFolder titles each track by its file name and would ignore
  // this one.
  add->add_option("--title", options.title, "Title (header name 1 and a title attribute)")
      ->excludes(folder);
  add->add_option("--thumbnail", options.thumbnail,
                  "Thumbnail picture: JPEG, PNG or GIF, told by its content");
  add->add_option("--thumb-size", options.side,
                  "Longest side of the thumbnail in pixels, 1 to 255 (never scaled up)")
      ->capture_default_str();
  AddWaitOption(add);
  definition.Runs(Run);
}

}  // namespace

const CommandAdder kAddAdd = AddDefined<AddOptions, Define>;

}  // namespace korvel_tool
