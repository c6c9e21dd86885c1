// korvel name get|set: the card's name file.
#include <korvel/korvel.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "card_layout.h"
#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

using korvel::ComPtr;
using korvel::ScopedBstr;

struct NameOptions {
  std::string path;
  bool json = false;
  std::string name1, name2, date;
  bool has_name1 = false, has_name2 = false, wide = false;
  int maker = -1;
};

ComPtr<IKorvelNameFile> OpenNameFile(const std::string& path, DWORD access) {
  auto file = Create<IKorvelNameFile>(CLSID_KorvelNameFile, IID_IKorvelNameFile,
                                      "creating a name file object");
  ScopedBstr name(FromLocale(path).c_str());
  Check(file->Open(name.get(), access, FILE_SHARE_READ), "opening " + path);
  return file;
}

int Get(const NameOptions& options) {
  const std::string path = CardFile(options.path, kNameFile);
  auto file = OpenNameFile(path, GENERIC_READ);
  Record<_KVN_FILEHEADER> header;
  Check(file->GetHeader(header.out()), "reading the header of " + path);
  const _KVN_FILEHEADER& h = *header;
  if (options.json) {
    nlohmann::json out = {{"file", path},
                          {"maker", h.m_MakerCode},
                          {"date", FormatDate(h.m_UpdateDate)},
                          {"day", h.m_UpdateDate},
                          {"name1", {{"code", h.m_CharCode1}, {"text", ToLocale(h.m_Name1)}}},
                          {"name2", {{"code", h.m_CharCode2}, {"text", ToLocale(h.m_Name2)}}}};
    PrintJson(out);
  } else {
    std::printf("name file  %s\n", path.c_str());
    std::printf("maker      0x%04X\n", h.m_MakerCode);
    std::printf("updated    %s\n", FormatDate(h.m_UpdateDate).c_str());
    std::printf("name 1     \"%s\" (code 0x%04X)\n", ToLocale(h.m_Name1).c_str(), h.m_CharCode1);
    std::printf("name 2     \"%s\" (code 0x%04X)\n", ToLocale(h.m_Name2).c_str(), h.m_CharCode2);
  }
  file->Close();
  return kExitOk;
}

int Set(const NameOptions& options) {
  const std::string path = CardFile(options.path, kNameFile);
  auto file = OpenNameFile(path, GENERIC_READ | GENERIC_WRITE);
  Record<_KVN_FILEHEADER> header;
  Check(file->GetHeader(header.out()), "reading the header of " + path);
  _KVN_FILEHEADER& h = *header;
  if (options.maker >= 0) h.m_MakerCode = static_cast<USHORT>(options.maker);
  if (!options.date.empty() && !ParseDate(options.date, &h.m_UpdateDate)) {
    throw std::runtime_error("not a date (YYYY-MM-DD): " + options.date);
  }
  if (options.has_name1) {
    SysFreeString(h.m_Name1);
    h.m_Name1 = SysAllocString(FromLocale(options.name1).c_str());
    h.m_CharCode1 = 0x0001;
  }
  if (options.has_name2) {
    SysFreeString(h.m_Name2);
    h.m_Name2 = SysAllocString(FromLocale(options.name2).c_str());
    h.m_CharCode2 = options.wide ? 0x8400 : 0x0001;
  }
  Check(file->PutHeader(&h), "writing the header of " + path);
  Check(file->Close(), "closing " + path);
  return kExitOk;
}

}  // namespace

void AddNameCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<NameOptions>();
  CLI::App* name = app.add_subcommand("name", "Read or change the card's name file");
  name->require_subcommand(1);

  CLI::App* get = name->add_subcommand("get", "Print the names, maker code and date");
  get->add_option("CARD", options->path, "Card directory or name file")->required();
  get->add_flag("--json", options->json, "Print JSON");
  get->callback([=] { *action = [=] { return Get(*options); }; });

  CLI::App* set = name->add_subcommand("set", "Change the names, maker code or date");
  set->add_option("CARD", options->path, "Card directory or name file")->required();
  set->add_option("--name1", options->name1, "First name (multi-byte text)")
      ->each([=](const std::string&) { options->has_name1 = true; });
  set->add_option("--name2", options->name2, "Second name")->each([=](const std::string&) {
    options->has_name2 = true;
  });
  set->add_flag("--wide", options->wide, "Store name 2 as UTF-16 (character code 0x8400)");
  set->add_option("--maker", options->maker, "Maker code")->check(CLI::Range(0, 0xFFFF));
  set->add_option("--date", options->date, "Update date, YYYY-MM-DD");
  set->callback([=] { *action = [=] { return Set(*options); }; });
}

}  // namespace korvel_tool
