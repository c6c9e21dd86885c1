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

// Returns the JSON object for one file and, when print is set, also writes the text form as it
// goes. Failures leave as exceptions, which Run turns into a message and an error object.
nlohmann::json Describe(const std::string& path, korvel::FileKind kind, bool print) {
  const char* kind_name = korvel::FileKindName(kind);
  nlohmann::json out = {{"file", PathText(path)}, {"kind", kind_name}};
  // Thrown before the heading is printed, so an unrecognised file leaves only its error message.
  if (kind == korvel::FileKind::kUnknown) throw std::runtime_error("not a file of a Korvel card");
  if (print) std::printf("%s: %s\n", ShowPath(path).c_str(), kind_name);
  // A file's view: printed as text when asked, and merged into its JSON object.
  const auto show = [&](const auto& view, auto print_view, auto view_json) {
    if (print) print_view(view);
    // The view's keys are merged into the object beside "file" and "kind"; a view using one of
    // those names would replace its value.
    out.update(view_json(view));
  };
  switch (kind) {
    case korvel::FileKind::kAudioTrack:
      show(korvel::ReadAudioFile(path, CardText()), PrintTrack, TrackJson);
      break;
    case korvel::FileKind::kPlaybackList:
    // Both list kinds go through the same reader and view; only the kind name tells them apart in
    // the output.
    case korvel::FileKind::kGroupList:
      show(korvel::ReadListFile(path, CardText()), PrintList, ListJson);
      break;
    case korvel::FileKind::kAlbum:
      show(korvel::Album::Open(path, korvel::Access::kRead, CardText()).Read(), PrintAlbum,
           AlbumJson);
      break;
    // Names have no text view of their own, so the fields are printed here, and maker and date are
    // added to what NamesJson supplies.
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

// Each file has its own try block, so one failure does not stop the rest. With three files and a
// bad second one, the array still has three objects and the exit code is the failing one.
int Run(const InfoOptions& options) {
  int status = kExitOk;
  nlohmann::json all = nlohmann::json::array();
  for (const std::string& path : options.files) {
    try {
      std::error_code error;
      // The overload taking an error code reports trouble as false instead of throwing, so a
      // missing path or a directory gets the plain message below.
      if (!std::filesystem::is_regular_file(path, error)) {
        throw std::runtime_error("cannot open the file");
      }
      all.push_back(Describe(path, korvel::RecogniseFile(path), !options.json));
    } catch (const korvel::Error& error) {
      std::fprintf(stderr, "korvel: %s: %s\n", ShowPath(path).c_str(),
                   DescribeFailure(error).c_str());
      // A library error carries a context and a result name, kept as separate keys; the handler
      // below has only the message text.
      all.push_back(
          {{"file", PathText(path)}, {"error", error.context()}, {"result", error.name()}});
      status = kExitFailure;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "korvel: %s: %s\n", ShowPath(path).c_str(), error.what());
      all.push_back({{"file", PathText(path)}, {"error", error.what()}});
      status = kExitFailure;
    }
  }
  // Printed once after the loop, so the output is a single array; error messages go to stderr and
  // do not mix with it.
  if (options.json) PrintJson(all);
  return status;
}

void Define(const CommandDefinition<InfoOptions>& info, InfoOptions& options) {
  info.command()
      ->add_option("FILE", options.files, "Audio track, playback or group list, album or name file")
      ->required();
  info.command()->add_flag("--json", options.json, "Print JSON");
  info.Runs(Run);
}

}  // namespace

const CommandAdder kAddInfo = AddDefined<InfoOptions, Define>;

}  // namespace korvel_tool
