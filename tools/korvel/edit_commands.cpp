// korvel rm, mv, divide, combine: editing the playback list by position.
#include <korvel/korvel.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "card_access.h"
#include "card_layout.h"
#include "commands.h"
#include "tool_support.h"
#include "track_view.h"

namespace korvel_tool {
namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

struct EditOptions {
  std::string card;
  std::vector<unsigned> positions;
  bool keep_file = false;
  unsigned from = 0, to = 0;
  long unit = 0;
};

int Remove(const EditOptions& options) {
  auto list = OpenPlaybackList(options.card, kReadWrite);
  std::set<unsigned> distinct(options.positions.begin(), options.positions.end());
  std::vector<USHORT> tracks;
  for (unsigned position : distinct) tracks.push_back(CheckedPosition(list.get(), position));
  if (options.keep_file) {
    // From the back, so that the positions still to go do not move.
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
      Check(list->RemoveTrack(*it), "removing track " + std::to_string(*it));
    }
  } else {
    Check(list->DeleteTrackList(static_cast<LONG>(tracks.size()), tracks.data()),
          "deleting the tracks");
  }
  Check(list->Close(), "closing the playback list");
  std::printf("%s %zu track%s\n", options.keep_file ? "removed" : "deleted", tracks.size(),
              tracks.size() == 1 ? "" : "s");
  return kExitOk;
}

int Move(const EditOptions& options) {
  auto list = OpenPlaybackList(options.card, kReadWrite);
  const USHORT from = CheckedPosition(list.get(), options.from);
  const USHORT to = CheckedPosition(list.get(), options.to);
  Check(list->Move(from, to), "moving track " + std::to_string(from));
  Check(list->Close(), "closing the playback list");
  std::printf("moved track %u to %u\n", from, to);
  return kExitOk;
}

int Divide(const EditOptions& options) {
  auto list = OpenPlaybackList(options.card, kReadWrite);
  const USHORT track = CheckedPosition(list.get(), options.from);
  unsigned long units = 0;
  {
    auto file = OpenTrack(list.get(), track, GENERIC_READ);
    units = ReadTrack(file.get()).unit_count;
  }
  if (options.unit <= 0 || static_cast<unsigned long>(options.unit) >= units) {
    throw ToolError("track " + std::to_string(track) + " holds " + std::to_string(units) +
                        " units; it divides at unit 1 to " + std::to_string(units - 1),
                    E_INVALIDARG);
  }
  // The list does not enter the second half, nor say which number it gave it: it is the one
  // audio file that was not there before.
  const std::string directory = CardDirectory(options.card);
  const std::vector<unsigned> before = AudioFileNumbers(directory);
  Check(list->Divide(track, static_cast<LONG>(options.unit)),
        "dividing track " + std::to_string(track));
  std::vector<unsigned> added;
  for (unsigned number : AudioFileNumbers(directory)) {
    if (!std::binary_search(before.begin(), before.end(), number)) added.push_back(number);
  }
  if (added.size() != 1) {
    throw ToolError("cannot tell which audio file holds the second half", E_FAIL);
  }
  Check(list->InsertTrack(static_cast<USHORT>(track + 1), static_cast<USHORT>(added[0])),
        "entering the second half");
  Check(list->Close(), "closing the playback list");
  std::printf("divided track %u at unit %ld: the second half is track %u (%s)\n", track,
              options.unit, track + 1, AudioFileLeaf(added[0]).c_str());
  return kExitOk;
}

int Combine(const EditOptions& options) {
  auto list = OpenPlaybackList(options.card, kReadWrite);
  const USHORT first = CheckedPosition(list.get(), options.from);
  const USHORT second = CheckedPosition(list.get(), options.to);
  if (first == second) throw ToolError("a track cannot be combined with itself", E_INVALIDARG);
  Check(list->Combine(first, second),
        "combining tracks " + std::to_string(first) + " and " + std::to_string(second));
  Check(list->Close(), "closing the playback list");
  std::printf("appended track %u to track %u\n", second, first);
  return kExitOk;
}

CLI::App* Card(CLI::App* command, const std::shared_ptr<EditOptions>& options) {
  command->add_option("DIR", options->card, "Card directory or playback list")->required();
  return command;
}

}  // namespace

void AddEditCommands(CLI::App& app, Action* action) {
  auto options = std::make_shared<EditOptions>();
  CLI::App* rm = Card(app.add_subcommand("rm", "Delete tracks (their audio files too)"), options);
  rm->add_option("POS", options->positions, "Positions in the list, from 1")->required();
  rm->add_flag("--keep-file", options->keep_file, "Only take the entries out of the list");
  rm->callback([=] { *action = [=] { return Remove(*options); }; });

  CLI::App* mv = Card(app.add_subcommand("mv", "Move a track so that it stands at TO"), options);
  mv->add_option("FROM", options->from, "Position of the track")->required();
  mv->add_option("TO", options->to, "Position it takes")->required();
  mv->callback([=] { *action = [=] { return Move(*options); }; });

  CLI::App* divide =
      Card(app.add_subcommand("divide", "Split a track in two before a sound unit"), options);
  divide->add_option("POS", options->from, "Position of the track")->required();
  divide->add_option("UNIT", options->unit, "First unit of the second half (from 0)")->required();
  divide->callback([=] { *action = [=] { return Divide(*options); }; });

  CLI::App* combine =
      Card(app.add_subcommand("combine", "Append track POS2 to track POS1 and drop POS2"), options);
  combine->add_option("POS1", options->from, "Track that grows")->required();
  combine->add_option("POS2", options->to, "Track appended to it")->required();
  combine->callback([=] { *action = [=] { return Combine(*options); }; });
}

}  // namespace korvel_tool
