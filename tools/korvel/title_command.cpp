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
  korvel::Card card =
      korvel::Card::Open(options.card, korvel::Access::kReadWrite, CardText(), LockWait());
  card.SetTitle(options.position, title);
  card.Close();
  Say("track " + std::to_string(options.position) + ": title \"" + ToTerminal(title) + "\"");
  return kExitOk;
}

}  // namespace

void AddTitleCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<TitleOptions>();
  CLI::App* title = app.add_subcommand("title", "Change a track's title");
  title->require_subcommand(1);
  CLI::App* set = title->add_subcommand("set", "Give the track at POS the title TEXT");
  set->add_option("DIR", options->card, "Card directory or playback list")->required();
  set->add_option("POS", options->position, "Position of the track, from 1")->required();
  set->add_option("TEXT", options->title, "The new title")->required();
  AddWaitOption(set);
  set->callback([=] { *action = [=] { return Set(*options); }; });
}

}  // namespace korvel_tool
