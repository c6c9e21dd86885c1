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

// One struct serves the four commands. Remove reads positions and keep_file; the others read from
// and to, or from and unit. Positions count from 1, while unit counts from 0.
struct EditOptions {
  std::string card;
  std::vector<unsigned> positions;
  bool keep_file = false;
  unsigned from = 0, to = 0;
  // Signed and wider than the card's unit type where long has 64 bits, so an out-of-range number
  // reaches Divide and is clamped there.
  long unit = 0;
};

int Remove(const EditOptions& options) {
  // Used only for the message: positions 3 3 5 are reported as 2 tracks, while the card receives
  // the list as typed.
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
  // Clamped before the cast, which would otherwise wrap: with a 64-bit long, 4294967301 would
  // become 5 and could split the track at the wrong place. Now -5 becomes 0 and 4294967301 becomes
  // 4294967295.
  const uint32_t unit =
      static_cast<uint32_t>(options.unit < 0 ? 0 : (options.unit > limit ? limit : options.unit));
  // EditCard hands back what the callback returns, here the file number of the new second half;
  // the message turns it into a file name.
  const uint16_t second =
      EditCard(options.card, [&](korvel::Card& card) { return card.Divide(options.from, unit); });
  std::printf("divided track %u at unit %ld: the second half is track %u (%s)\n", options.from,
              options.unit, options.from + 1, korvel::AudioFileName(second).c_str());
  return kExitOk;
}

int Combine(const EditOptions& options) {
  EditCard(options.card, [&](korvel::Card& card) { card.Combine(options.from, options.to); });
  // The track at from grows and the one at to is joined to its end, so the message names them in
  // the reverse of the argument order.
  std::printf("appended track %u to track %u\n", options.to, options.from);
  return kExitOk;
}

// The card argument and --wait of every editing command.
CLI::App* CardCommand(const CommandDefinition<EditOptions>& edit, EditOptions& options) {
  // Positional arguments are filled in the order they are added, so DIR has to be added before the
  // positions each command adds afterwards.
  AddCardArgument(edit.command(), options.card);
  AddWaitOption(edit.command());
  return edit.command();
}

void DefineRm(const CommandDefinition<EditOptions>& edit, EditOptions& options) {
  CLI::App* rm = CardCommand(edit, options);
  rm->add_option("POS", options.positions, "Positions in the list, from 1")->required();
  rm->add_flag("--keep-file", options.keep_file, "Only take the entries out of the list");
  edit.Runs(Remove);
}

void DefineMv(const CommandDefinition<EditOptions>& edit, EditOptions& options) {
  CLI::App* mv = CardCommand(edit, options);
  mv->add_option("FROM", options.from, "Position of the track")->required();
  mv->add_option("TO", options.to, "Position it takes")->required();
  edit.Runs(Move);
}

void DefineDivide(const CommandDefinition<EditOptions>& edit, EditOptions& options) {
  CLI::App* divide = CardCommand(edit, options);
  divide->add_option("POS", options.from, "Position of the track")->required();
  divide->add_option("UNIT", options.unit, "First unit of the second half (from 0)")->required();
  edit.Runs(Divide);
}

void DefineCombine(const CommandDefinition<EditOptions>& edit, EditOptions& options) {
  CLI::App* combine = CardCommand(edit, options);
  combine->add_option("POS1", options.from, "Track that grows")->required();
  combine->add_option("POS2", options.to, "Track appended to it")->required();
  edit.Runs(Combine);
}

}  // namespace

// Although the four adders share a struct type, each AddDefined call makes its own options object,
// so values parsed for one command do not show up in another.
const CommandAdder kAddRm = AddDefined<EditOptions, DefineRm>;
const CommandAdder kAddMv = AddDefined<EditOptions, DefineMv>;
const CommandAdder kAddDivide = AddDefined<EditOptions, DefineDivide>;
const CommandAdder kAddCombine = AddDefined<EditOptions, DefineCombine>;

}  // namespace korvel_tool
