/*
 * Does the work the commands share: it converts and escapes text, opens cards and albums with the
 * user's settings, checks typed values, moves whole files and words failures. The settings live in
 * two places, the object behind Global() and the file's own wait_seconds. Both are filled while
 * the command line is parsed and read when a card is opened or a line printed, so parsing has to
 * come first. Bad input surfaces as UsageError and failed file access as std::runtime_error.
 */
#include "tool_support.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "commands.h"

namespace korvel_tool {
namespace {

constexpr HRESULT kWin32Facility = 0x80070000;

std::string SystemMessage(const std::string& what, const std::string& path) {
  return what + " " + ShowPath(path) + ": " + std::strerror(errno);
}

// Words for the platform's file errors (HRESULT_FROM_WIN32 of its error numbers).
const char* WordsFor(HRESULT code) {
  struct Entry {
    unsigned platform_error;
    const char* words;
  };
  static const Entry kWords[] = {
      {2, "file not found"},    {3, "directory not found"},
      {5, "permission denied"}, {32, "in use by another program"},
      {39, "disk full"},        {80, "the file exists already"},
      {112, "disk full"},       {183, "it exists already"},
      {19, "write-protected"},  {21, "the device is not ready"},
  };
  // Both sides are compared as unsigned 32-bit values, so the sign of HRESULT plays no part.
  if ((static_cast<uint32_t>(code) & 0xFFFF0000u) != static_cast<uint32_t>(kWin32Facility)) {
    return nullptr;
  }
  const unsigned platform_error = static_cast<uint32_t>(code) & 0xFFFFu;
  for (const Entry& entry : kWords) {
    if (entry.platform_error == platform_error) return entry.words;
  }
  return nullptr;
}

}  // namespace

// The object is built on the first call and every caller gets the same one, so changes made
// through the reference are seen everywhere.
GlobalOptions& Global() {
  static GlobalOptions options;
  return options;
}

std::string FromTerminal(const std::string& text, const char* what) {
  const Parsed<std::string> utf8 = Utf8FromTerminal(text);
  if (!utf8.ok) throw UsageError(std::string(what) + ": " + utf8.error);
  return utf8.value;
}

std::string ToTerminal(const std::string& text) { return TerminalText(text); }

std::string PathText(const std::filesystem::path& path) {
  // Normalizing turns "a//b/./c/" into "a/b/c/", which keeps its last slash; the next line drops
  // it, except when the path is just "/".
  std::string shown = path.lexically_normal().string();
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  const Parsed<std::string> utf8 = Utf8FromTerminal(shown);
  // A path that is not valid in the locale is kept byte for byte instead of refused, since it may
  // still name a real file; ShowPath then escapes the odd bytes.
  return utf8.ok ? utf8.value : shown;
}

std::string ShowPath(const std::filesystem::path& path) { return TerminalText(PathText(path)); }

korvel::TextOptions CardText() {
  korvel::TextOptions text;
  text.encoding = Global().card_charset;
  return text;
}

namespace {
// The range check on --wait admits no negative number, so -1 cannot be mistaken for a typed value.
double wait_seconds = -1;  // not given
}  // namespace

void AddWaitOption(CLI::App* command) {
  command
      ->add_option("--wait", wait_seconds,
                   "Seconds to wait for another process that is editing the card (default 5)")
      ->check(CLI::Range(0.0, 86400.0));
}

// A typed 0 means no wait and differs from leaving the option out. Fractions work down to whole
// milliseconds: 0.25 gives 250, and 0.0005 is cut to 0.
std::chrono::milliseconds LockWait() {
  if (wait_seconds < 0) return korvel::kDefaultLockWait;
  return std::chrono::milliseconds(static_cast<long long>(wait_seconds * 1000));
}

korvel::Card OpenCardToRead(const std::string& path) {
  return korvel::Card::Open(path, korvel::Access::kRead, CardText());
}

korvel::Card OpenCardToEdit(const std::string& path) {
  return korvel::Card::Open(path, korvel::Access::kReadWrite, CardText(), LockWait());
}

korvel::Album OpenAlbumToEdit(const std::string& path) {
  return korvel::Album::Open(path, korvel::Access::kReadWrite, CardText(), LockWait());
}

void AddCardArgument(CLI::App* command, std::string& card) {
  command->add_option("DIR", card, "Card directory or playback list")->required();
}

// Picking a command only stores its action; nothing runs during parsing. The lambda copies the
// pointer, so the Action it points to must outlive the parse.
void OnPick(CLI::App* command, Action* action, Action run) {
  command->callback([=] { *action = run; });
}

// Only 1 takes the singular, so zero reads "0 bytes".
std::string Count(size_t n, const char* what, const char* plural) {
  return std::to_string(n) + " " +
         (n == 1              ? std::string(what)
          : plural != nullptr ? plural
                              : std::string(what) + "s");
}

double CheckedDate(const std::string& text, const char* option) {
  korvel::DateProblem problem = korvel::DateProblem::kNone;
  const std::optional<double> date = korvel::ParseDate(text, &problem);
  if (date) return *date;
  std::string error =
      std::string(option) + ": \"" + text + "\" is not a calendar date in the form YYYY-MM-DD";
  if (problem == korvel::DateProblem::kNoSuchDay) error += " (that day does not exist)";
  throw UsageError(error);
}

int ThumbSide(const std::string& text) {
  return Checked<int>(text, "--thumb-size", 1, korvel::kMaxThumbnailSide);
}

void Say(const std::string& line) {
  if (!Global().quiet) std::printf("%s\n", line.c_str());
}

void Detail(const std::string& line) {
  // With both flags set, quiet wins.
  if (Global().verbose && !Global().quiet) std::printf("%s\n", line.c_str());
}

std::string DescribeFailure(const korvel::Error& error) {
  const char* words = WordsFor(error.code());
  const std::string context = ToTerminal(error.context());
  // Without words the code is the only reason there is to give, so it is shown even without -v.
  if (words == nullptr) return context + ": " + korvel::DescribeResult(error.code());
  std::string out = context + ": " + words;
  if (Global().verbose) out += " (" + korvel::DescribeResult(error.code()) + ")";
  return out;
}

// Takes its own copy, because the version is written into it. An object gets the key itself and an
// array passes it to its direct object elements; deeper objects are left alone.
void PrintJson(nlohmann::json value) {
  if (value.is_object()) value["json_version"] = kJsonVersion;
  if (value.is_array()) {
    for (nlohmann::json& item : value) {
      if (item.is_object()) item["json_version"] = kJsonVersion;
    }
  }
  // The replace handler puts U+FFFD where a string holds invalid UTF-8, such as a path PathText
  // left unconverted; the default handler would throw.
  const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  if (path == "-") {
    // Stream buffer iterators take raw bytes, whitespace included. The extra parentheses keep this
    // from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(std::cin)),
                               std::istreambuf_iterator<char>());
    if (std::cin.bad()) throw std::runtime_error("cannot read the standard input");
    return bytes;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(SystemMessage("cannot open", path));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(SystemMessage("cannot read", path));
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (path == "-") {
    // The flush brings out errors that buffering would hide until after success had been reported.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
      throw std::runtime_error(std::string("cannot write the standard output: ") +
                               std::strerror(errno));
    }
    return;
  }
  // Opening empties an existing file at once, so any check against overwriting belongs before this
  // call.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(SystemMessage("cannot create", path));
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing writes out the buffered rest, so the stream is tested only afterwards.
  out.close();
  if (!out) throw std::runtime_error(SystemMessage("cannot write", path));
}

}  // namespace korvel_tool
