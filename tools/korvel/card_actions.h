// The commands that more than one command runs (the demo runs them all).
#ifndef KORVEL_TOOLS_KORVEL_CARD_ACTIONS_H_
#define KORVEL_TOOLS_KORVEL_CARD_ACTIONS_H_

#include <string>

namespace korvel_tool {

// `korvel ls`, `korvel check` and `korvel album ls`; they return the exit code.
int ListCard(const std::string& card, bool json);
int CheckCard(const std::string& card, bool json);
int ListAlbum(const std::string& path, bool json);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_CARD_ACTIONS_H_
