// korvel check DIR: a consistency check of a whole card.
#include <korvel/card.h>

#include <cstdio>
#include <memory>

#include "card_actions.h"
#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {

// The library does the checking and returns a report; the function here only prints it and picks
// the exit code. It sits outside the unnamed namespace because the demo command calls it too.
int CheckCard(const CardReport& asked) {
  const korvel::CheckReport report = korvel::CheckCard(asked.card, CardText());
  if (asked.json) {
    nlohmann::json problems = nlohmann::json::array();
    for (const korvel::Problem& problem : report.problems) problems.push_back(problem.message);
    // In JSON mode the problems go inside the single object, so standard output stays one
    // parseable document.
    PrintJson({{"card", PathText(report.directory)},
               {"tracks", report.tracks},
               {"audio_files", report.audio_files},
               {"albums", report.albums},
               {"problems", problems},
               {"ok", report.ok()}});
  } else {
    for (const korvel::Problem& problem : report.problems) {
      std::printf("problem: %s\n", ToTerminal(problem.message).c_str());
    }
    std::printf(
        "%s: %s, %s, %s: %s\n", ShowPath(report.directory).c_str(),
        Count(report.tracks, "track").c_str(), Count(report.audio_files, "audio file").c_str(),
        Count(report.albums, "album").c_str(), Count(report.problems.size(), "problem").c_str());
  }
  // Problems found give a failing exit code in both output forms, so a script need not read the
  // text.
  return report.ok() ? kExitOk : kExitFailure;
}

namespace {

void Define(const CommandDefinition<CardReport>& check, CardReport& options) {
  check.command()->add_option("DIR", options.card, "Card directory")->required();
  check.command()->add_flag("--json", options.json, "Print JSON");
  check.Runs(CheckCard);
}

}  // namespace

// The extern declaration in commands.h gives this const external linkage; without it the name
// would be local to its own file.
const CommandAdder kAddCheck = AddDefined<CardReport, Define>;

}  // namespace korvel_tool
