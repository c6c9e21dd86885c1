// The tool's commands. Each Add…Command adds its subcommand to the app and, when the user
// picks it, stores what it runs in `*action`.
#ifndef KORVEL_TOOLS_KORVEL_COMMANDS_H_
#define KORVEL_TOOLS_KORVEL_COMMANDS_H_

#include <CLI/CLI.hpp>

#include <functional>

namespace korvel_tool {

using Action = std::function<int()>;

void AddNameCommand(CLI::App& app, Action* action);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_COMMANDS_H_
