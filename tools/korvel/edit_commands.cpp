// korvel rm, mv, divide, combine: editing the playback list by position.
#include <korvel/card.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <set>

#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

struct EditOptions {
  std::string card;
  std::vector<unsigned> positions;
  bool keep_file = false;
  unsigned from = 0, to = 0;
  long unit = 0;
};

int Remove(const EditOptions& options) {
  const std::set<unsigned> distinct(options.positions.begin(), options.positions.end());
  EditCard(options.card,
           [&](korvel::Card& card) { card.Remove(options.positions, options.keep_file); });
  std::printf("%s %zu track%s\n", options.keep_file ? "removed" : "deleted", distinct.size(),
              distinct.size() == 1 ? "" : "s");
  return kExitOk;
}

int Move(const EditOptions& options) {
  EditCard(options.card, [&](korvel::Card& card) { card.Move(options.from, options.to); });
  std::printf("moved track %u to %u\n", options.from, options.to);
  return kExitOk;
}

int Divide(const EditOptions& options) {
  // A unit below 1 or past what a track can hold is refused by the card like any other.
  const long limit = static_cast<long>(std::numeric_limits<uint32_t>::max());
  const uint32_t unit =
      static_cast<uint32_t>(options.unit < 0 ? 0 : (options.unit > limit ? limit : options.unit));
  const uint16_t second =
      EditCard(options.card, [&](korvel::Card& card) { return card.Divide(options.from, unit); });
  std::printf("divided track %u at unit %ld: the second half is track %u (%s)\n", options.from,
              options.unit, options.from + 1, korvel::AudioFileName(second).c_str());
  return kExitOk;
}

int Combine(const EditOptions& options) {
  EditCard(options.card, [&](korvel::Card& card) { card.Combine(options.from, options.to); });
  std::printf("appended track %u to track %u\n", options.to, options.from);
  return kExitOk;
}

CLI::App* Card(CLI::App* command, const std::shared_ptr<EditOptions>& options) {
  AddCardArgument(command, options->card);
  AddWaitOption(command);
  return command;
}

}  // namespace

void AddEditCommands(CLI::App& app, Action* action) {
  auto options = std::make_shared<EditOptions>();
  CLI::App* rm = Card(app.add_subcommand("rm", "Delete tracks (their audio files too)"), options);
  rm->add_option("POS", options->positions, "Positions in the list, from 1")->required();
  rm->add_flag("--keep-file", options->keep_file, "Only take the entries out of the list");
  OnPick(rm, action, [=] { return Remove(*options); });

  CLI::App* mv = Card(app.add_subcommand("mv", "Move a track so that it stands at TO"), options);
  mv->add_option("FROM", options->from, "Position of the track")->required();
  mv->add_option("TO", options->to, "Position it takes")->required();
  OnPick(mv, action, [=] { return Move(*options); });

  CLI::App* divide =
      Card(app.add_subcommand("divide", "Split a track in two before a sound unit"), options);
  divide->add_option("POS", options->from, "Position of the track")->required();
  divide->add_option("UNIT", options->unit, "First unit of the second half (from 0)")->required();
  OnPick(divide, action, [=] { return Divide(*options); });

  CLI::App* combine =
      Card(app.add_subcommand("combine", "Append track POS2 to track POS1 and drop POS2"), options);
  combine->add_option("POS1", options->from, "Track that grows")->required();
  combine->add_option("POS2", options->to, "Track appended to it")->required();
  OnPick(combine, action, [=] { return Combine(*options); });
}

}  // namespace korvel_tool
