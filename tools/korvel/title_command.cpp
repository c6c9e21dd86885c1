// korvel title set DIR POS TEXT: changes a track's title (header name 1 and title attribute).
#include <korvel/card.h>

#include <memory>

#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

struct TitleOptions {
  std::string card;
  unsigned position = 0;
  std::string title;
};

// The title is converted before the card is opened, so text that is invalid in the locale is
// refused with the card untouched.
int Set(const TitleOptions& options) {
  const std::string title = FromTerminal(options.title, "the title");
  // The braces without a return make this lambda void, so EditCard takes its branch that just
  // edits and closes.
  EditCard(options.card, [&](korvel::Card& card) { card.SetTitle(options.position, title); });
  // By now the title is UTF-8, so it goes back through ToTerminal to be shown.
  Say("track " + std::to_string(options.position) + ": title \"" + ToTerminal(title) + "\"");
  return kExitOk;
}

void Define(const CommandDefinition<TitleOptions>& title, TitleOptions& options) {
  CLI::App* set = title.Subcommand("set", "Give the track at POS the title TEXT", Set);
  AddCardArgument(set, options.card);
  set->add_option("POS", options.position, "Position of the track, from 1")->required();
  set->add_option("TEXT", options.title, "The new title")->required();
  AddWaitOption(set);
}

}  // namespace

const CommandAdder kAddTitle = AddDefined<TitleOptions, Define>;

}  // namespace korvel_tool
