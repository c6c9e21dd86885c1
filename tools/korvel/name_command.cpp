// korvel name get|set: the card's name file.
#include <korvel/card.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "list_view.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

// Filled by the parser for both subcommands; get uses only path and json. The has_ flags record
// that an option was given, since an empty string alone cannot tell an empty name from no name.
struct NameOptions {
  std::string path;
  bool json = false;
  std::string name1, name2, date;
  bool has_name1 = false, has_name2 = false, wide = false;
  std::string maker;
};

// Reads everything and closes the file before printing. The JSON carries the names as read, the
// plain output the forms made by ToTerminal.
int Get(const NameOptions& options) {
  korvel::NameFile file = korvel::NameFile::Open(options.path, korvel::Access::kRead, CardText());
  const korvel::Names n = file.Read();
  file.Close();
  const std::string name1 = ToTerminal(n.name1), name2 = ToTerminal(n.name2);
  if (options.json) {
    PrintJson({{"file", PathText(file.path())},
               {"maker", n.maker},
               {"date", korvel::FormatDate(n.date)},
               {"name1", NameJson(n.char_code1, n.name1)},
               {"name2", NameJson(n.char_code2, n.name2)}});
  } else {
    std::printf("name file  %s\n", ShowPath(file.path()).c_str());
    std::printf("maker      0x%04X\n", n.maker);
    std::printf("updated    %s\n", korvel::FormatDate(n.date).c_str());
    std::printf("name 1     \"%s\" (code 0x%04X)\n", name1.c_str(), n.char_code1);
    std::printf("name 2     \"%s\" (code 0x%04X)\n", name2.c_str(), n.char_code2);
  }
  return kExitOk;
}

// A read, change and write of the whole record: fields without an option go back with the values
// just read. The arguments are converted before the file is opened for writing, so a refused one
// stops the command earlier.
int Set(const NameOptions& options) {
  std::optional<double> date;
  if (!options.date.empty()) date = CheckedDate(options.date, "--date");
  // -1 stands for "not given", because 0 is a valid maker code: "--maker 0" stores 0, while
  // leaving the option out keeps the old code. An int holds the whole range up to 0xFFFF besides.
  const int maker =
      options.maker.empty() ? -1 : Checked<uint16_t>(options.maker, "--maker", 0, 0xFFFF);
  const std::string name1 = FromTerminal(options.name1, "--name1");
  const std::string name2 = FromTerminal(options.name2, "--name2");
  korvel::NameFile file =
      korvel::NameFile::Open(options.path, korvel::Access::kReadWrite, CardText());
  korvel::Names n = file.Read();
  if (maker >= 0) n.maker = static_cast<uint16_t>(maker);
  if (date) n.date = *date;
  if (options.has_name1) {
    n.name1 = name1;
    // The character code has to change with the text, as it tells a reader how the stored name is
    // encoded.
    n.char_code1 = korvel::kMultiByteText;
  }
  if (options.has_name2) {
    n.name2 = name2;
    // The wide flag counts only together with a new name 2. A new name 2 without it is stored as
    // multi-byte text, even if the old one was wide.
    n.char_code2 = options.wide ? korvel::kWideText : korvel::kMultiByteText;
  }
  file.Write(n);
  file.Close();
  Say("updated " + ShowPath(file.path()));
  return kExitOk;
}

// Both subcommands bind CARD to the same path, as only one of them can run.
void Define(const CommandDefinition<NameOptions>& name, NameOptions& options) {
  CLI::App* get = name.Subcommand("get", "Print the names, maker code and date", Get);
  get->add_option("CARD", options.path, "Card directory or name file")->required();
  get->add_flag("--json", options.json, "Print JSON");

  CLI::App* set = name.Subcommand("set", "Change the names, maker code or date", Set);
  set->add_option("CARD", options.path, "Card directory or name file")->required();
  // The callback runs during parsing and holds a reference, so options must outlive this function.
  set->add_option("--name1", options.name1, "First name (multi-byte text)")
      ->each([&options](const std::string&) { options.has_name1 = true; });
  set->add_option("--name2", options.name2, "Second name")->each([&options](const std::string&) {
    options.has_name2 = true;
  });
  set->add_flag("--wide", options.wide, "Store name 2 as UTF-16 (character code 0x8400)");
  set->add_option("--maker", options.maker, "Maker code, 0 to 0xFFFF");
  set->add_option("--date", options.date, "Update date, YYYY-MM-DD");
}

}  // namespace

const CommandAdder kAddName = AddDefined<NameOptions, Define>;

}  // namespace korvel_tool
