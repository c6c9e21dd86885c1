// korvel init DIR: a new card layout, an empty playback list and a name file.
#include <korvel/card.h>

#include <cstdio>
#include <memory>

#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

struct InitOptions {
  std::string directory;
  std::string name = "KORVEL";
  bool force = false;
};

}  // namespace

void AddInitCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<InitOptions>();
  CLI::App* init =
      app.add_subcommand("init", "Make a new card layout: a playback list and a name file");
  init->add_option("DIR", options->directory, "Card directory (made when missing)")->required();
  init->add_option("--name", options->name, "The card's name")->capture_default_str();
  init->add_flag("--force", options->force, "Replace an existing playback list");
  AddWaitOption(init);
  OnPick(init, action, [=] {
    korvel::Card::Create(options->directory, FromTerminal(options->name, "--name"), options->force,
                         CardText(), LockWait())
        .Close();
    Say("initialised " + ShowPath(options->directory));
    return kExitOk;
  });
}

}  // namespace korvel_tool
