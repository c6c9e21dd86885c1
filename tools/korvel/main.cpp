// korvel: inspect and edit a Korvel card (or a card image in a directory).
#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

#include <korvel/card.h>

#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

int Run(int argc, char** argv) {
  CLI::App app{"korvel: inspect and edit the files of a Korvel flash memory card"};
  app.require_subcommand(1);
  app.fallthrough(false);

  Action action;
  AddInfoCommand(app, &action);
  AddLsCommand(app, &action);
  AddInitCommand(app, &action);
  AddAddCommand(app, &action);
  AddEditCommands(app, &action);
  AddThumbCommand(app, &action);
  AddAlbumCommand(app, &action);
  AddNameCommand(app, &action);
  AddCheckCommand(app, &action);
  AddRepairCommand(app, &action);
  AddDemoCommand(app, &action);
  AddServeCommand(app, &action);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    app.exit(help);
    return kExitOk;
  } catch (const CLI::CallForAllHelp& help) {
    app.exit(help);
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return kExitUsage;
  }
  if (!action) return kExitUsage;
  try {
    return action();
  } catch (const korvel::DamagedCard& error) {
    std::fprintf(stderr,
                 "korvel: %s\nkorvel: nothing was changed; run `korvel repair` on the card "
                 "first (`--dry-run` shows what it would do)\n",
                 error.what());
    return kExitFailure;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvel: %s\n", error.what());
    return kExitFailure;
  }
}

}  // namespace
}  // namespace korvel_tool

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // text in and out in the user's locale
  int code = korvel_tool::kExitFailure;
  try {
    code = korvel_tool::Run(argc, argv);
  } catch (const std::exception& error) {  // e.g. out of memory while setting up the commands
    std::fprintf(stderr, "korvel: %s\n", error.what());
  }
  return code;
}
