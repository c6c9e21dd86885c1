// korvel init DIR: a new card layout, an empty playback list and a name file.
#include <korvel/korvel.h>
#include <korvel/platform.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "card_actions.h"
#include "card_layout.h"
#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {

void InitCard(const std::string& directory, const std::string& name, bool force) {
  if (!korvel::platform::DirectoryExists(directory.c_str()) &&
      ::mkdir(directory.c_str(), 0777) != 0) {
    throw std::runtime_error("cannot make the directory " + directory + ": " +
                             std::strerror(errno));
  }
  const std::string list_path = directory + "/" + kPlaybackListFile;
  if (!force && korvel::platform::FileExists(list_path.c_str())) {
    throw std::runtime_error(list_path + " exists already (--force replaces it)");
  }
  korvel::ScopedBstr card_name = Bstr(name);

  auto list = Create<IKorvelAudioPbList3>(CLSID_KorvelAudioPbList, IID_IKorvelAudioPbList3,
                                          "creating a playback list object");
  Check(list->Create(Bstr(list_path).get(), GENERIC_READ | GENERIC_WRITE, 0),
        "creating " + list_path);
  _KVA_PBLISTHEADER header;
  list->InitHeader(&header);
  header.m_MakerCode = kToolMakerCode;
  header.m_CharCode1 = kMultiByteText;
  header.m_Name1 = card_name.get();
  Check(list->PutHeader(&header), "writing the header of " + list_path);
  Check(list->Close(), "closing " + list_path);

  const std::string name_path = directory + "/" + kNameFile;
  auto names = Create<IKorvelNameFile>(CLSID_KorvelNameFile, IID_IKorvelNameFile,
                                       "creating a name file object");
  Check(names->Create(Bstr(name_path).get(), GENERIC_READ | GENERIC_WRITE, 0),
        "creating " + name_path);
  _KVN_FILEHEADER name_header;
  names->InitHeader(&name_header);
  name_header.m_MakerCode = kToolMakerCode;
  name_header.m_UpdateDate = Today();
  name_header.m_CharCode1 = kMultiByteText;
  name_header.m_Name1 = card_name.get();
  Check(names->PutHeader(&name_header), "writing the header of " + name_path);
  Check(names->Close(), "closing " + name_path);
}

namespace {

struct InitOptions {
  std::string directory;
  std::string name = "KORVEL";
  bool force = false;
};

}  // namespace

void AddInitCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<InitOptions>();
  CLI::App* init =
      app.add_subcommand("init", "Make a new card layout: a playback list and a name file");
  init->add_option("DIR", options->directory, "Card directory (made when missing)")->required();
  init->add_option("--name", options->name, "The card's name")->capture_default_str();
  init->add_flag("--force", options->force, "Replace an existing playback list");
  init->callback([=] {
    *action = [=] {
      InitCard(options->directory, options->name, options->force);
      std::printf("initialised %s\n", options->directory.c_str());
      return kExitOk;
    };
  });
}

}  // namespace korvel_tool
