// What every command of the tool shares: text between the terminal and the card API (UTF-8),
// the text options cards are opened with, whole files, JSON output and the exit codes.
#ifndef KORVEL_TOOLS_KORVEL_TOOL_SUPPORT_H_
#define KORVEL_TOOLS_KORVEL_TOOL_SUPPORT_H_

#include <korvel/card.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvel_tool {

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// Text typed in the user's locale, as UTF-8; and UTF-8 text for the terminal (what the
// locale cannot show becomes '?').
std::string FromTerminal(const std::string& text);
std::string ToTerminal(const std::string& text);

// Cards keep their multi-byte text in the user's locale, as the tool always has.
korvel::TextOptions CardText();

// How long an editing command waits for another writer of the card: --wait SECONDS, added to
// each editing command by AddWaitOption (the card API's default without it).
void AddWaitOption(CLI::App* command);
std::chrono::milliseconds LockWait();

// "1 track", "3 tracks".
std::string Count(size_t n, const char* what);

// Prints JSON on standard output (text that is not UTF-8 is replaced, never refused).
void PrintJson(const nlohmann::json& value);

// Whole files; a failure throws std::runtime_error naming the file.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_TOOL_SUPPORT_H_
