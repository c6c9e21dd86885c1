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

// Every command, in the order `korvel --help` lists them.
const CommandEntry* const kCommands[] = {
    &kInfoCommand,  &kLsCommand,     &kInitCommand,    &kAddCommand,   &kRmCommand,
    &kMvCommand,    &kDivideCommand, &kCombineCommand, &kThumbCommand, &kAlbumCommand,
    &kNameCommand,  &kCheckCommand,  &kRepairCommand,  &kDemoCommand,  &kServeCommand,
    &kTitleCommand, &kGroupCommand,
};

int Run(int argc, char** argv) {
  CLI::App app{"korvel: inspect and edit the files of a Korvel flash memory card"};
  app.require_subcommand(1);
  app.fallthrough(false);
  app.set_version_flag("--version", std::string("korvel ") + KORVEL_VERSION);
  GlobalOptions& global = Global();
  app.add_option("--card-charset", global.card_charset,
                 "Encoding of the card's multi-byte text, any iconv name (e.g. SHIFT_JIS)")
      ->capture_default_str()
      ->type_name("NAME");
  app.add_flag("-q,--quiet", global.quiet, "Print only errors and what was asked for");
  app.add_flag("-v,--verbose", global.verbose, "Print each step and the result codes of errors");

  Action action;
  for (const CommandEntry* entry : kCommands) {
    entry->add(app.add_subcommand(entry->name, entry->description), &action);
  }

  // A word where the command belongs that names no command is said so, not taken for a
  // missing one.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--card-charset") {
      ++i;
      continue;
    }
    if (arg.empty() || arg[0] == '-') continue;
    bool known = false;
    for (const CLI::App* command : app.get_subcommands({})) known |= command->check_name(arg);
    if (!known) {
      std::fprintf(stderr, "korvel: no command '%s' (korvel --help lists them)\n",
                   ToTerminal(arg).c_str());
      return kExitUsage;
    }
    break;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {  // --help, --help-all, --version: printed by exit
    app.exit(done);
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
                 ToTerminal(error.what()).c_str());
    return kExitFailure;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "korvel: %s\n", ToTerminal(error.what()).c_str());
    return kExitUsage;
  } catch (const korvel::Error& error) {
    std::fprintf(stderr, "korvel: %s\n", DescribeFailure(error).c_str());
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
