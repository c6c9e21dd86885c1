// The tool's commands. main.cpp lists them in one table, in the order `korvel --help` shows
// them, with their help lines; each command file defines what adds its commands.
#ifndef KORVEL_TOOLS_KORVEL_COMMANDS_H_
#define KORVEL_TOOLS_KORVEL_COMMANDS_H_

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace korvel_tool {

using Action = std::function<int()>;

// What adds a command's arguments, options and subcommands to `command` and, when the user
// picks it (or one of its subcommands), stores what the tool runs in `*action`.
using CommandAdder = void (*)(CLI::App* command, Action* action);

// One command of the tool: its word, its line in `korvel --help`, and what adds the rest.
struct CommandEntry {
  const char* name;
  const char* description;
  CommandAdder add;
};

// The DIR argument of a command that works on a card.
void AddCardArgument(CLI::App* command, std::string& card);
// Makes `run` what the tool does when the user picks `command`.
void OnPick(CLI::App* command, Action* action, Action run);

// What a command's definition works with: the command, and the options its arguments fill,
// which live as long as the command line.
template <class Options>
class CommandDefinition {
 public:
  using Run = std::function<int(const Options&)>;

  CommandDefinition(CLI::App* command, Action* action)
      : command_(command), action_(action), options_(std::make_shared<Options>()) {}

  CLI::App* command() const { return command_; }
  Options& options() const { return *options_; }

  // Makes `run(options)` what the tool does when the user picks the command itself.
  void Runs(Run run) const { RunsOnPick(command_, std::move(run)); }

  // A subcommand ("thumb get"), which runs `run(options)` when the user picks it. A command
  // with subcommands must be given one of them.
  CLI::App* Subcommand(const std::string& name, const std::string& description, Run run) const {
    command_->require_subcommand(1);
    CLI::App* subcommand = command_->add_subcommand(name, description);
    RunsOnPick(subcommand, std::move(run));
    return subcommand;
  }

 private:
  void RunsOnPick(CLI::App* picked, Run run) const {
    OnPick(picked, action_, [options = options_, run = std::move(run)] { return run(*options); });
  }

  CLI::App* command_;
  Action* action_;
  std::shared_ptr<Options> options_;
};

// The adder of a command that `Define` defines over an `Options` struct.
template <class Options, void (*Define)(const CommandDefinition<Options>&, Options&)>
void AddDefined(CLI::App* command, Action* action) {
  const CommandDefinition<Options> definition(command, action);
  Define(definition, definition.options());
}

// Each command file defines the adders of its commands.
extern const CommandAdder kAddInfo;
extern const CommandAdder kAddLs;
extern const CommandAdder kAddInit;
extern const CommandAdder kAddAdd;
extern const CommandAdder kAddRm;
extern const CommandAdder kAddMv;
extern const CommandAdder kAddDivide;
extern const CommandAdder kAddCombine;
extern const CommandAdder kAddThumb;
extern const CommandAdder kAddAlbum;
extern const CommandAdder kAddName;
extern const CommandAdder kAddCheck;
extern const CommandAdder kAddRepair;
extern const CommandAdder kAddDemo;
extern const CommandAdder kAddServe;
extern const CommandAdder kAddTitle;
extern const CommandAdder kAddGroup;

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_COMMANDS_H_
