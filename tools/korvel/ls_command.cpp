// korvel ls DIR: the card's playback list in order.
#include <korvel/korvel.h>
#include <korvel/platform.h>

#include <cstdio>
#include <memory>

#include "card_access.h"
#include "card_actions.h"
#include "card_layout.h"
#include "commands.h"
#include "list_view.h"
#include "result_names.h"
#include "tool_support.h"
#include "track_view.h"

namespace korvel_tool {

int ListCard(const std::string& card, bool json) {
  std::string list_path;
  auto list = OpenPlaybackList(card, GENERIC_READ, &list_path);
  const ListView view = ReadList(list.get());
  const std::string directory = CardDirectory(card);
  nlohmann::json tracks = nlohmann::json::array();
  nlohmann::json problems = nlohmann::json::array();
  if (!json) {
    std::printf("%s: \"%s\", %zu tracks\n", list_path.c_str(), view.name1.c_str(),
                view.entries.size());
    std::printf("%4s  %-5s  %-24s  %-16s  %8s  %5s\n", "pos", "file", "title", "mode", "units",
                "attrs");
  }
  for (size_t i = 0; i < view.entries.size(); ++i) {
    const unsigned position = static_cast<unsigned>(i + 1);
    const unsigned number = view.entries[i];
    nlohmann::json entry = {
        {"position", position}, {"file_number", number}, {"file", AudioFileLeaf(number)}};
    std::string problem;
    if (!korvel::platform::FileExists(AudioFilePath(directory, number).c_str())) {
      problem = "track " + std::to_string(position) + ": " + AudioFileLeaf(number) + " is missing";
    } else {
      try {
        auto file = OpenTrack(list.get(), static_cast<USHORT>(position), GENERIC_READ);
        const TrackView track = ReadTrack(file.get());
        file->Close();
        const std::string title = TitleOf(track.attributes);
        entry["name1"] = track.name1;
        entry["name2"] = track.name2;
        entry["title"] = title.empty() ? track.name1 : title;
        entry["mode"] = track.mode;
        entry["codec"] = track.codec;
        entry["units"] = track.unit_count;
        entry["attributes"] = track.attributes_read ? nlohmann::json(track.attributes.size())
                                                    : nlohmann::json(nullptr);
        if (!json) {
          const std::string mode =
              "mode " + std::to_string(track.mode) + " " + CodecName(track.codec);
          const std::string attrs =
              track.attributes_read ? std::to_string(track.attributes.size()) : "-";
          std::printf("%4u  %05X  %-24s  %-16s  %8lu  %5s\n", position, number,
                      entry["title"].get<std::string>().c_str(), mode.c_str(), track.unit_count,
                      attrs.c_str());
        }
      } catch (const ToolError& error) {
        problem = "track " + std::to_string(position) + ": " + AudioFileLeaf(number) + ": " +
                  error.what() + ": " + DescribeResult(error.result());
      }
    }
    if (!problem.empty()) {
      entry["problem"] = problem;
      problems.push_back(problem);
      if (!json) std::printf("%4u  %05X  (%s)\n", position, number, problem.c_str());
    }
    tracks.push_back(std::move(entry));
  }
  list->Close();
  if (json) {
    PrintJson({{"list", list_path},
               {"name1", view.name1},
               {"name2", view.name2},
               {"revision", view.revision},
               {"tracks", tracks},
               {"problems", problems}});
  } else {
    for (const auto& problem : problems) {
      std::printf("problem: %s\n", problem.get<std::string>().c_str());
    }
  }
  return problems.empty() ? kExitOk : kExitFailure;
}

namespace {

struct LsOptions {
  std::string card;
  bool json = false;
};

}  // namespace

void AddLsCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<LsOptions>();
  CLI::App* ls = app.add_subcommand("ls", "List the card's tracks in playback order");
  ls->add_option("DIR", options->card, "Card directory or playback list")->required();
  ls->add_flag("--json", options->json, "Print JSON");
  ls->callback([=] { *action = [=] { return ListCard(options->card, options->json); }; });
}

}  // namespace korvel_tool
