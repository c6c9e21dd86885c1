// What every command of the tool shares: the global options, text between the terminal and the
// card API (UTF-8), the text options cards are opened with, paths and counts as people read
// them, whole files (or "-" for the standard streams), JSON output and the exit codes.
#ifndef KORVEL_TOOLS_KORVEL_TOOL_SUPPORT_H_
#define KORVEL_TOOLS_KORVEL_TOOL_SUPPORT_H_

#include <korvel/card.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "terminal_text.h"

namespace korvel_tool {

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// The options that come before the command.
struct GlobalOptions {
  std::string card_charset = "UTF-8";  // the card encoding, any iconv name
  bool quiet = false;                  // -q: only errors and what was asked for
  bool verbose = false;                // -v: also each step and the result codes of errors
};
GlobalOptions& Global();

// A value the user typed that cannot be used; exits with kExitUsage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text typed in the user's locale, as UTF-8; text the locale's codeset does not hold is
// refused (UsageError naming `what`), never changed.
std::string FromTerminal(const std::string& text, const char* what = "the text");
// UTF-8 text for the terminal: in the locale's codeset, control characters and what the
// codeset cannot show escaped visibly.
std::string ToTerminal(const std::string& text);
// A path for the terminal: without doubled or trailing separators, escaped like text.
std::string ShowPath(const std::filesystem::path& path);
// A path typed by the user, as UTF-8 for JSON.
std::string PathText(const std::filesystem::path& path);

// Cards keep their multi-byte text in the card encoding (--card-charset, UTF-8 by default).
korvel::TextOptions CardText();

// How long an editing command waits for another writer of the card: --wait SECONDS, added to
// each editing command by AddWaitOption (the card API's default without it).
void AddWaitOption(CLI::App* command);
std::chrono::milliseconds LockWait();

// The card at `path`, opened with CardText(): to read it, or to edit it (waiting as long as
// LockWait() for another writer).
korvel::Card OpenCardToRead(const std::string& path);
korvel::Card OpenCardToEdit(const std::string& path);
// Opens the card at `path` to edit, runs `edit(card)` and closes the card, which writes what
// is left and lets its lock go; answers what `edit` answers. A failure throws, as Close does.
template <class Edit>
auto EditCard(const std::string& path, Edit&& edit) {
  korvel::Card card = OpenCardToEdit(path);
  if constexpr (std::is_void_v<decltype(edit(card))>) {
    edit(card);
    card.Close();
  } else {
    auto result = edit(card);
    card.Close();
    return result;
  }
}
// The album file at `path`, opened like a card to edit.
korvel::Album OpenAlbumToEdit(const std::string& path);

// "1 track", "3 tracks"; "1 entry", "2 entries" with the plural given.
std::string Count(size_t n, const char* what, const char* plural = nullptr);

// A whole number typed for an option, checked against the field's range (UsageError).
template <class T>
T Checked(const std::string& text, const char* field, T min, T max) {
  const Parsed<T> parsed = ParseField<T>(text, field, min, max);
  if (!parsed.ok) throw UsageError(parsed.error);
  return parsed.value;
}

// Each of `values` as `digits` upper-case hexadecimal digits after `before`: (2, "") writes a
// byte string as one hexadecimal word, (5, " ") a list of file numbers as " 00001 0000A".
template <class Values>
std::string HexDigits(const Values& values, int digits, const char* before) {
  std::string out;
  char text[32];
  for (const auto value : values) {
    std::snprintf(text, sizeof text, "%s%0*X", before, digits, static_cast<unsigned>(value));
    out += text;
  }
  return out;
}

// A calendar date typed for an option, YYYY-MM-DD, as a date value (UsageError naming
// `option` and the reason otherwise).
double CheckedDate(const std::string& text, const char* option);

// The --thumb-size of thumb set and add: 1 to 255 pixels (UsageError otherwise).
int ThumbSide(const std::string& text);

// Prints a line on standard output unless -q, or only with -v.
void Say(const std::string& line);
void Detail(const std::string& line);

// A failure of the card API for a person: the step, what went wrong in words where the result
// code has them, and (with -v, or when it has no words) the code itself.
std::string DescribeFailure(const korvel::Error& error);

// Prints JSON on standard output: UTF-8 whatever the locale, controls as \u escapes. Every
// object a command prints carries "json_version" (docs/json.md).
constexpr int kJsonVersion = 1;
void PrintJson(nlohmann::json value);

// Whole files; "-" is standard input or output. A failure throws std::runtime_error naming
// the file and the reason in words.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_TOOL_SUPPORT_H_
