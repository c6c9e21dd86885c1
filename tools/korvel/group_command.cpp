// korvel group ls|new|add|rm: group lists, entries of the playback list that name a list of
// the card's tracks.
#include <korvel/card.h>

#include <cstdio>
#include <memory>

#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

// Here group is the position of the group's entry in the playback list, not its file number, and
// tracks holds positions too. The four subcommands fill the same object.
struct GroupOptions {
  std::string card;
  unsigned group = 0;
  std::vector<unsigned> tracks;
  bool json = false;
};

// The file numbers of the tracks at `positions` (each checked by the card).
std::vector<uint16_t> FileNumbersOf(const korvel::Card& card,
                                    const std::vector<unsigned>& positions) {
  const std::vector<korvel::Track> tracks = card.tracks();
  std::vector<uint16_t> numbers;
  for (unsigned position : positions) {
    // Zero is refused before the subtraction, which would wrap on an unsigned value. Entries that
    // are themselves groups are refused as well, so a group gets only the numbers of tracks.
    if (position < 1 || position > tracks.size() || tracks[position - 1].group) {
      throw UsageError("no track at position " + std::to_string(position));
    }
    // Order and repeats are kept: positions 2 2 give the same file number twice.
    numbers.push_back(tracks[position - 1].file_number);
  }
  return numbers;
}

int List(const GroupOptions& options) {
  korvel::Card card = OpenCardToRead(options.card);
  nlohmann::json groups = nlohmann::json::array();
  for (const korvel::Track& entry : card.tracks()) {
    if (!entry.group) continue;
    // A group is looked up by its position in the list; the file number is only shown.
    const korvel::ListInfo group = card.Group(entry.position);
    // The JSON rows are gathered in text mode too, because the "no groups" message below depends
    // on them being empty.
    groups.push_back({{"position", entry.position},
                      {"file_number", entry.file_number},
                      {"file", entry.file_name},
                      {"entries", group.entries}});
    if (!options.json) {
      std::printf("%4u  %s  %s:%s\n", entry.position, entry.file_name.c_str(),
                  Count(group.entries.size(), "entry", "entries").c_str(),
                  HexDigits(group.entries, 5, " ").c_str());
    }
  }
  card.Close();
  if (options.json) {
    PrintJson({{"list", PathText(card.list_path())}, {"groups", groups}});
  } else if (groups.empty()) {
    Say("no groups");
  }
  return kExitOk;
}

int New(const GroupOptions& options) {
  korvel::Card card = OpenCardToEdit(options.card);
  // The positions are resolved before CreateGroup is called, so a bad one throws before any group
  // is made.
  const uint16_t number = card.CreateGroup(FileNumbersOf(card, options.tracks));
  // Read after the group is created and before the card is closed; the count serves as the
  // position of the new entry, which is thus taken to be the last.
  const unsigned position = card.track_count();
  card.Close();
  Say("group " + std::to_string(number) + " at position " + std::to_string(position) + ": " +
      Count(options.tracks.size(), "track"));
  return kExitOk;
}

int Add(const GroupOptions& options) {
  korvel::Card card = OpenCardToEdit(options.card);
  // SetGroup takes the whole list, so the present entries are read first and the new ones
  // appended. A group of 3 given 2 more is written, and reported, as 5 entries.
  std::vector<uint16_t> entries = card.Group(options.group).entries;
  const std::vector<uint16_t> added = FileNumbersOf(card, options.tracks);
  entries.insert(entries.end(), added.begin(), added.end());
  card.SetGroup(options.group, entries);
  card.Close();
  Say("group at position " + std::to_string(options.group) + ": " +
      Count(entries.size(), "entry", "entries"));
  return kExitOk;
}

int Remove(const GroupOptions& options) {
  // Remove deletes the group entry; the tracks it names are not passed on.
  EditCard(options.card, [&](korvel::Card& card) { card.RemoveGroup(options.group); });
  Say("removed the group at position " + std::to_string(options.group));
  return kExitOk;
}

void Define(const CommandDefinition<GroupOptions>& group, GroupOptions& options) {
  // Adds DIR to a subcommand before its other arguments, so that DIR is the first positional in
  // each of them.
  const auto card = [&options](CLI::App* command) {
    AddCardArgument(command, options.card);
    return command;
  };
  CLI::App* ls = card(group.Subcommand("ls", "List the card's groups and their tracks", List));
  ls->add_flag("--json", options.json, "Print JSON");

  CLI::App* create = card(group.Subcommand("new", "Make a group of the tracks at POS...", New));
  // Not required, unlike in "add": with no POS, an empty list of entries goes to CreateGroup.
  create->add_option("POS", options.tracks, "Positions of tracks, from 1");
  AddWaitOption(create);

  CLI::App* add = card(group.Subcommand("add", "Add the tracks at POS... to a group", Add));
  add->add_option("GROUP", options.group, "Position of the group's entry")->required();
  add->add_option("POS", options.tracks, "Positions of tracks, from 1")->required();
  AddWaitOption(add);

  CLI::App* rm = card(group.Subcommand("rm", "Delete a group (its group file too)", Remove));
  rm->add_option("GROUP", options.group, "Position of the group's entry")->required();
  AddWaitOption(rm);
}

}  // namespace

const CommandAdder kAddGroup = AddDefined<GroupOptions, Define>;

}  // namespace korvel_tool
