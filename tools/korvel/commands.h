// The tool's commands. Each Add…Command adds its subcommand to the app and, when the user
// picks it, stores what it runs in `*action`.
#ifndef KORVEL_TOOLS_KORVEL_COMMANDS_H_
#define KORVEL_TOOLS_KORVEL_COMMANDS_H_

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace korvel_tool {

using Action = std::function<int()>;

// Building blocks of the command line that every command uses.
// A command made of subcommands, one of which must be given ("thumb get", "thumb set").
CLI::App* AddCommandGroup(CLI::App& app, const std::string& name, const std::string& description);
// The DIR argument of a command that works on a card.
void AddCardArgument(CLI::App* command, std::string& card);
// Makes `run` what the tool does when the user picks `command`.
void OnPick(CLI::App* command, Action* action, Action run);

void AddInfoCommand(CLI::App& app, Action* action);
void AddLsCommand(CLI::App& app, Action* action);
void AddInitCommand(CLI::App& app, Action* action);
void AddAddCommand(CLI::App& app, Action* action);
void AddEditCommands(CLI::App& app, Action* action);  // rm, mv, divide, combine
void AddThumbCommand(CLI::App& app, Action* action);
void AddAlbumCommand(CLI::App& app, Action* action);
void AddNameCommand(CLI::App& app, Action* action);
void AddCheckCommand(CLI::App& app, Action* action);
void AddRepairCommand(CLI::App& app, Action* action);
void AddDemoCommand(CLI::App& app, Action* action);
void AddServeCommand(CLI::App& app, Action* action);
void AddTitleCommand(CLI::App& app, Action* action);  // title set
void AddGroupCommand(CLI::App& app, Action* action);  // group ls, new, add, rm

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_COMMANDS_H_
