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

// Every command, in the order `korvel --help` lists them, with its line there.
const CommandEntry kCommands[] = {
    {"info", "Recognise each file by its content and print its header, records and attributes",
     kAddInfo},
    {"ls", "List the card's tracks in playback order", kAddLs},
    {"init", "Make a new card layout: a playback list and a name file", kAddInit},
    {"add", "Put new tracks on the card from files of raw sound units", kAddAdd},
    {"rm", "Delete tracks (their audio files too)", kAddRm},
    {"mv", "Move a track so that it stands at TO", kAddMv},
    {"divide", "Split a track in two before a sound unit", kAddDivide},
    {"combine", "Append track POS2 to track POS1 and drop POS2", kAddCombine},
    {"thumb", "Read or replace a track's thumbnail picture", kAddThumb},
    {"album", "Make, extend, list, edit or compact an album file", kAddAlbum},
    {"name", "Read or change the card's name file", kAddName},
    {"check", "Check a whole card: list entries, audio files, albums; exit 1 on any problem",
     kAddCheck},
    {"repair",
     "Rebuild a consistent playback list from the card's sound tracks (the old list is saved as "
     "PBLIST.KVL.bak); exit 0 when the card is consistent afterwards",
     kAddRepair},
    {"demo", "Make a sample card (tracks, thumbnails, an album, a name file), list and check it",
     kAddDemo},
    {"serve", "Show and edit the card in a web browser (a server on 127.0.0.1 only)", kAddServe},
    {"title", "Change a track's title", kAddTitle},
    {"group", "List, make, extend or remove group lists", kAddGroup},
};

// Works in three stages: declare the options and commands, parse the command line, then run the
// chosen command's action. Errors in the command line give kExitUsage, and failures of the action
// are turned into a message on standard error and an exit code.
int Run(int argc, char** argv) {
  CLI::App app{"korvel: inspect and edit the files of a Korvel flash memory card"};
  app.require_subcommand(1);
  // Subcommands inherit this setting when they are added, so it has to be made before the loop
  // below. It keeps the global options in front of the command: one that follows it is not handed
  // back to the main parser.
  app.fallthrough(false);
  app.set_version_flag("--version", std::string("korvel ") + KORVEL_VERSION);
  // The parser writes straight into this shared object, so its values are the user's only after
  // app.parse.
  GlobalOptions& global = Global();
  app.add_option("--card-charset", global.card_charset,
                 "Encoding of the card's multi-byte text, any iconv name (e.g. SHIFT_JIS)")
      ->capture_default_str()
      ->type_name("NAME");
  app.add_flag("-q,--quiet", global.quiet, "Print only errors and what was asked for");
  app.add_flag("-v,--verbose", global.verbose, "Print each step and the result codes of errors");

  // Each command gets the address of this one action, which is called only after parsing, outside
  // the parser's own error handling.
  Action action;
  for (const CommandEntry& entry : kCommands) {
    entry.add(app.add_subcommand(entry.name, entry.description), &action);
  }

  // A word where the command belongs that names no command is said so, not taken for a
  // missing one.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // This option takes its value as the next word, which must not be mistaken for a command: in
    // "--card-charset SHIFT_JIS ls" the word tested is "ls". The other global options are flags; a
    // new one with a value needs the same skip.
    if (arg == "--card-charset") {
      ++i;
      continue;
    }
    if (arg.empty() || arg[0] == '-') continue;
    bool known = false;
    // An empty filter asks for every declared subcommand; the call without an argument would give
    // only the parsed ones, and nothing is parsed yet.
    for (const CLI::App* command : app.get_subcommands({})) known |= command->check_name(arg);
    if (!known) {
      std::fprintf(stderr, "korvel: no command '%s' (korvel --help lists them)\n",
                   ToTerminal(arg).c_str());
      return kExitUsage;
    }
    // Only the first plain word can be the command; those after it are the command's own
    // arguments.
    break;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {  // --help, --help-all, --version: printed by exit
    app.exit(done);
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    // exit prints the message; its own return value is dropped in favour of the tool's code.
    app.exit(error);
    return kExitUsage;
  }
  if (!action) return kExitUsage;
  // Handlers are tried from top to bottom, so std::exception stays last: above the others it would
  // take the types derived from it.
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
  // A C program starts in the "C" locale, so this has to run before any text is converted.
  std::setlocale(LC_ALL, "");  // text in and out in the user's locale
  // Starts as a failure, so an exception that escapes Run leaves the right exit code.
  int code = korvel_tool::kExitFailure;
  try {
    code = korvel_tool::Run(argc, argv);
  } catch (const std::exception& error) {  // e.g. out of memory while setting up the commands
    std::fprintf(stderr, "korvel: %s\n", error.what());
  }
  return code;
}
