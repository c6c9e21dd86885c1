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

int Set(const TitleOptions& options) {
  const std::string title = FromTerminal(options.title, "the title");
  EditCard(options.card, [&](korvel::Card& card) { card.SetTitle(options.position, title); });
  Say("track " + std::to_string(options.position) + ": title \"" + ToTerminal(title) + "\"");
  return kExitOk;
}

}  // namespace

void AddTitleCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<TitleOptions>();
  CLI::App* title = AddCommandGroup(app, "title", "Change a track's title");
  CLI::App* set = title->add_subcommand("set", "Give the track at POS the title TEXT");
  AddCardArgument(set, options->card);
  set->add_option("POS", options->position, "Position of the track, from 1")->required();
  set->add_option("TEXT", options->title, "The new title")->required();
  AddWaitOption(set);
  OnPick(set, action, [=] { return Set(*options); });
}

}  // namespace korvel_tool
