// korvel ls DIR: the card's playback list in order.
#include <korvel/card.h>

#include <cstdio>
#include <memory>

#include "card_actions.h"
#include "commands.h"
#include "list_view.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

// Widths are in terminal columns. The title is padded to its width by PadToWidth, the mode by
// printf.
constexpr size_t kTitleColumns = 24;
constexpr size_t kModeColumns = 16;

// One row of the table; the title is padded by the columns it takes on the terminal.
void PrintRow(const std::string& position, const std::string& file, const std::string& title,
              const std::string& mode, const std::string& units, const std::string& attrs) {
  // printf pads by bytes, which would misalign a title with multi-byte characters, so the title
  // arrives already padded and goes through a plain %s. The * takes its width as an int, hence the
  // cast.
  std::printf("%4s  %-12s  %s  %-*s  %8s  %5s\n", position.c_str(), file.c_str(),
              PadToWidth(title, kTitleColumns).c_str(), static_cast<int>(kModeColumns),
              mode.c_str(), units.c_str(), attrs.c_str());
}

}  // namespace

// Copies the list and the tracks out of the card, closes it, and only then prints. One pass over
// the tracks fills the JSON entries and, without --json, prints the rows as it goes. The exit code
// is a failure as soon as one entry has a problem, in both output forms.
int ListCard(const CardReport& asked) {
  korvel::Card card = OpenCardToRead(asked.card);
  const korvel::ListInfo list = card.list();
  const std::vector<korvel::Track> tracks = card.tracks();
  card.Close();
  nlohmann::json entries = nlohmann::json::array();
  nlohmann::json problems = nlohmann::json::array();
  if (!asked.json) {
    std::printf("%s: \"%s\", %s\n", ShowPath(card.list_path()).c_str(),
                ToTerminal(list.name1).c_str(),
                Count(list.entries.size(), "entry", "entries").c_str());
    PrintRow("pos", "file", "title", "mode", "units", "attrs");
  }
  for (const korvel::Track& track : tracks) {
    nlohmann::json entry = {{"position", track.position},
                            {"file_number", track.file_number},
                            {"file", track.file_name},
                            {"group", track.group}};
    // A track needs both its info and an empty problem text to get a full row; one with info and a
    // problem falls through to the branches below.
    if (track.info && track.problem.empty()) {
      const korvel::TrackInfo& info = *track.info;
      entry.update(NamesJson(info));
      entry["title"] = info.title();
      entry["mode"] = info.mode;
      entry["codec"] = info.codec;
      entry["units"] = info.unit_count;
      // JSON null stands for attributes that could not be read and 0 for a track without any; the
      // table shows "-" for the former. Both arms are wrapped in json because the conditional
      // needs one common type.
      entry["attributes"] =
          info.attributes_read ? nlohmann::json(info.attributes.size()) : nlohmann::json(nullptr);
      if (!asked.json) {
        PrintRow(std::to_string(track.position), track.file_name, info.title(),
                 "mode " + std::to_string(info.mode) + " " + korvel::CodecName(info.codec),
                 std::to_string(info.unit_count),
                 info.attributes_read ? std::to_string(info.attributes.size()) : "-");
      }
    } else if (track.group) {
      // A group entry has no mode, units or attributes to show, and it does not count as a
      // problem.
      if (!asked.json)
        PrintRow(std::to_string(track.position), track.file_name, "(group)", "", "", "");
    } else {
      entry["problem"] = track.problem;
      problems.push_back(track.problem);
      if (!asked.json) {
        // Uses the same first two column widths as PrintRow, so the problem text starts where the
        // titles do.
        std::printf("%4u  %-12s  (%s)\n", track.position, track.file_name.c_str(),
                    ToTerminal(track.problem).c_str());
      }
    }
    entries.push_back(std::move(entry));
  }
  // The JSON goes out as one object after the loop, so nothing else may be printed to standard
  // output before it.
  if (asked.json) {
    PrintJson({{"list", PathText(card.list_path())},
               {"name1", NameJson(list.char_code1, list.name1)},
               {"name2", NameJson(list.char_code2, list.name2)},
               {"revision", list.revision},
               {"tracks", entries},
               {"problems", problems}});
  } else {
    // Problems shown in the rows are repeated together below the table, where a long list does not
    // hide them.
    for (const auto& problem : problems) {
      std::printf("problem: %s\n", ToTerminal(problem.get<std::string>()).c_str());
    }
  }
  return problems.empty() ? kExitOk : kExitFailure;
}

namespace {

void Define(const CommandDefinition<CardReport>& ls, CardReport& options) {
  AddCardArgument(ls.command(), options.card);
  ls.command()->add_flag("--json", options.json, "Print JSON");
  ls.Runs(ListCard);
}

}  // namespace

const CommandAdder kAddLs = AddDefined<CardReport, Define>;

}  // namespace korvel_tool
