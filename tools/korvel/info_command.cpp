// korvel info FILE…: what each file is and what it holds, recognised by its content.
#include <korvel/card.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "commands.h"
#include "list_view.h"
#include "tool_support.h"
#include "track_view.h"

namespace korvel_tool {
namespace {

struct InfoOptions {
  std::vector<std::string> files;
  bool json = false;
};

nlohmann::json Describe(const std::string& path, korvel::FileKind kind, bool print) {
  const char* kind_name = korvel::FileKindName(kind);
  nlohmann::json out = {{"file", PathText(path)}, {"kind", kind_name}};
  if (kind == korvel::FileKind::kUnknown) throw std::runtime_error("not a file of a Korvel card");
  if (print) std::printf("%s: %s\n", ShowPath(path).c_str(), kind_name);
  switch (kind) {
    case korvel::FileKind::kAudioTrack: {
      const korvel::TrackInfo track = korvel::ReadAudioFile(path, CardText());
      if (print) PrintTrack(track);
      out.update(TrackJson(track));
      break;
    }
    case korvel::FileKind::kPlaybackList:
    case korvel::FileKind::kGroupList: {
      const korvel::ListInfo list = korvel::ReadListFile(path, CardText());
      if (print) PrintList(list);
      out.update(ListJson(list));
      break;
    }
    case korvel::FileKind::kAlbum: {
      const korvel::AlbumInfo album =
          korvel::Album::Open(path, korvel::Access::kRead, CardText()).Read();
      if (print) PrintAlbum(album);
      out.update(AlbumJson(album));
      break;
    }
    case korvel::FileKind::kNames: {
      const korvel::Names n =
          korvel::NameFile::Open(path, korvel::Access::kRead, CardText()).Read();
      if (print) {
        std::printf("  maker 0x%04X  updated %s\n", n.maker, korvel::FormatDate(n.date).c_str());
        std::printf("  name 1 \"%s\" (code 0x%04X)  name 2 \"%s\" (code 0x%04X)\n",
                    ToTerminal(n.name1).c_str(), n.char_code1, ToTerminal(n.name2).c_str(),
                    n.char_code2);
      }
      out["maker"] = n.maker;
      out["date"] = korvel::FormatDate(n.date);
      out.update(NamesJson(n));
      break;
    }
    case korvel::FileKind::kUnknown:
      break;
  }
  return out;
}

int Run(const InfoOptions& options) {
  int status = kExitOk;
  nlohmann::json all = nlohmann::json::array();
  for (const std::string& path : options.files) {
    try {
      std::error_code error;
      if (!std::filesystem::is_regular_file(path, error)) {
        throw std::runtime_error("cannot open the file");
      }
      all.push_back(Describe(path, korvel::RecogniseFile(path), !options.json));
    } catch (const korvel::Error& error) {
      std::fprintf(stderr, "korvel: %s: %s\n", ShowPath(path).c_str(),
                   DescribeFailure(error).c_str());
      all.push_back(
          {{"file", PathText(path)}, {"error", error.context()}, {"result", error.name()}});
      status = kExitFailure;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "korvel: %s: %s\n", ShowPath(path).c_str(), error.what());
      all.push_back({{"file", PathText(path)}, {"error", error.what()}});
      status = kExitFailure;
    }
  }
  if (options.json) PrintJson(all);
  return status;
}

}  // namespace

void AddInfoCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand(
      "info", "Recognise each file by its content and print its header, records and attributes");
  info->add_option("FILE", options->files,
                   "Audio track, playback or group list, album or name file")
      ->required();
  info->add_flag("--json", options->json, "Print JSON");
  OnPick(info, action, [=] { return Run(*options); });
}

}  // namespace korvel_tool
