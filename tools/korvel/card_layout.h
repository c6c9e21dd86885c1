// Where the tool finds the files of a card directory.
#ifndef KORVEL_TOOLS_KORVEL_CARD_LAYOUT_H_
#define KORVEL_TOOLS_KORVEL_CARD_LAYOUT_H_

#include <string>

namespace korvel_tool {

// The card's playback list and name file, in the card's directory.
constexpr char kPlaybackListFile[] = "PBLIST.KVL";
constexpr char kNameFile[] = "NAME.KVN";

// `path` itself when it names a file, else `file` in the directory `path`.
std::string CardFile(const std::string& path, const char* file);

// "2026-12-22" for a date value (days since 1899-12-30), and back (false when malformed).
std::string FormatDate(double date);
bool ParseDate(const std::string& text, double* date);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_CARD_LAYOUT_H_
