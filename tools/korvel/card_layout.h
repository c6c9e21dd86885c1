// Where the tool finds the files of a card directory, and the few conventions of its own.
#ifndef KORVEL_TOOLS_KORVEL_CARD_LAYOUT_H_
#define KORVEL_TOOLS_KORVEL_CARD_LAYOUT_H_

#include <korvel/com.h>

#include <string>
#include <vector>

namespace korvel_tool {

// The card's playback list and name file, in the card's directory.
constexpr char kPlaybackListFile[] = "PBLIST.KVL";
constexpr char kNameFile[] = "NAME.KVN";

// Attribute kinds the tool reads and writes. The thumbnail's kind is the format's; the title is
// the tool's own: big-endian UTF-16 text (character code 0x8400).
constexpr BYTE kTitleAttribute = 0x10;
constexpr BYTE kThumbnailAttribute = 0x71;
constexpr USHORT kWideText = 0x8400;
constexpr USHORT kMultiByteText = 0x0001;
// Maker code the tool writes into the files it makes: the one the playback list stamps.
constexpr USHORT kToolMakerCode = 0x0003;

// `path` itself when it names a file, else `file` in the directory `path`.
std::string CardFile(const std::string& path, const char* file);
// The directory of a card: `path`, or the directory of `path` when it names a file.
std::string CardDirectory(const std::string& path);

// "QPD0001A.KVA" and its path in `directory`.
std::string AudioFileLeaf(unsigned number);
std::string AudioFilePath(const std::string& directory, unsigned number);
// The file numbers of the audio files in `directory`, ascending.
std::vector<unsigned> AudioFileNumbers(const std::string& directory);
// The names of the regular files in `directory`, sorted.
std::vector<std::string> FilesIn(const std::string& directory);

// "2026-12-22" for a date value (days since 1899-12-30), and back (false when malformed).
std::string FormatDate(double date);
bool ParseDate(const std::string& text, double* date);
// Today as a date value (whole days).
double Today();

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_CARD_LAYOUT_H_
