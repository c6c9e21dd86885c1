// The commands that more than one command runs (the demo runs them all).
#ifndef KORVEL_TOOLS_KORVEL_CARD_ACTIONS_H_
#define KORVEL_TOOLS_KORVEL_CARD_ACTIONS_H_

#include <string>

namespace korvel_tool {

// What `korvel ls` and `korvel check` report on: the card (DIR), as text or as JSON (--json).
struct CardReport {
  std::string card;
  bool json = false;
};

// `korvel ls`, `korvel check` and `korvel album ls`; they return the exit code.
int ListCard(const CardReport& asked);
int CheckCard(const CardReport& asked);
int ListAlbum(const std::string& path, bool json);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_CARD_ACTIONS_H_
