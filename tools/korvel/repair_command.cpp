// korvel repair DIR [--dry-run] [--adopt]: a consistent card rebuilt from what it holds.
#include <korvel/card.h>

#include <cstdio>
#include <map>
#include <memory>

#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

// Limit on the messages printed for each kind of repair step, not for the whole report.
constexpr size_t kShownPerStep = 10;

struct RepairOptions {
  std::string card;
  bool dry_run = false;
  bool adopt = false;
};

// Hands the work to Card::Repair and turns its report into text. Entries that are kept are only
// counted; each other action is a change. The messages are the same in a dry run, but for the
// "would" wording.
int Run(const RepairOptions& options) {
  korvel::RepairOptions repair;
  repair.dry_run = options.dry_run;
  repair.adopt = options.adopt;
  const korvel::RepairReport report =
      korvel::Card::Repair(options.card, repair, CardText(), LockWait());
  size_t kept = 0;
  bool changes = false;
  // Counts the actions of each step, including those not printed, so the remainder can be given
  // afterwards.
  std::map<korvel::RepairStep, size_t> shown;
  for (const korvel::RepairAction& action : report.actions) {
    if (action.step == korvel::RepairStep::kKeepEntry) {
      ++kept;
      continue;
    }
    // Set before the limit is applied, so actions too many to print still count as changes.
    changes = true;
    // A list of random bytes names hundreds of missing files: the first few say enough.
    if (++shown[action.step] > kShownPerStep) continue;
    std::printf("%s%s\n", options.dry_run ? "would: " : "", ToTerminal(action.message).c_str());
  }
  // With 13 actions of one step, 10 are printed above and this adds "... and 3 more such".
  for (const auto& [step, count] : shown) {
    if (count > kShownPerStep) std::printf("  ... and %zu more such\n", count - kShownPerStep);
  }
  // These files do not set changes: a card with nothing but unlisted tracks still gets the
  // "nothing to repair" line.
  for (const std::string& file : report.unlisted) {
    std::printf("%s: a sound track that no entry names; --adopt enters it\n", file.c_str());
  }
  if (!changes) {
    std::printf("%s: nothing to repair (%s listed)\n", options.card.c_str(),
                Count(kept, "sound track").c_str());
  } else {
    std::printf("%s: %s %s\n", options.card.c_str(), options.dry_run ? "would keep" : "kept",
                Count(kept, "listed track").c_str());
  }
  // A dry run ends here with success even when changes are due, since the state after a repair
  // would have nothing to report on.
  if (options.dry_run) return kExitOk;
  for (const korvel::Problem& problem : report.after.problems) {
    std::printf("problem: %s\n", ToTerminal(problem.message).c_str());
  }
  // Success depends on the card as it stands after the repair, not on whether something was
  // changed.
  if (report.ok()) {
    std::printf("%s: consistent\n", options.card.c_str());
    return kExitOk;
  }
  return kExitFailure;
}

void Define(const CommandDefinition<RepairOptions>& repair, RepairOptions& options) {
  CLI::App* command = repair.command();
  AddCardArgument(command, options.card);
  command->add_flag("--dry-run", options.dry_run, "Print what would be done; write nothing");
  command->add_flag("--adopt", options.adopt,
                    "Enter the sound audio files that no entry names, by number");
  AddWaitOption(command);
  repair.Runs(Run);
}

}  // namespace

const CommandAdder kAddRepair = AddDefined<RepairOptions, Define>;

}  // namespace korvel_tool
