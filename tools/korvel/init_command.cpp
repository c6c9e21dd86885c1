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
  // Used when --name is absent, and shown in the help through capture_default_str.
  std::string name = "KORVEL";
  bool force = false;
};

int Run(const InitOptions& options) {
  // Creating the card does the work, so the returned object is closed at once. The name is
  // converted from the terminal's text first, with "--name" passed along as its source.
  korvel::Card::Create(options.directory, FromTerminal(options.name, "--name"), options.force,
                       CardText(), LockWait())
      .Close();
  // Reached only when neither Create nor Close has thrown.
  Say("initialised " + ShowPath(options.directory));
  return kExitOk;
}

void Define(const CommandDefinition<InitOptions>& definition, InitOptions& options) {
  CLI::App* init = definition.command();
  init->add_option("DIR", options.directory, "Card directory (made when missing)")->required();
  init->add_option("--name", options.name, "The card's name")->capture_default_str();
  init->add_flag("--force", options.force, "Replace an existing playback list");
  AddWaitOption(init);
  definition.Runs(Run);
}

}  // namespace

const CommandAdder kAddInit = AddDefined<InitOptions, Define>;

}  // namespace korvel_tool
