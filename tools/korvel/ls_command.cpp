// korvel ls DIR: the card's playback list in order.
#include <korvel/card.h>

#include <cstdio>
#include <memory>

#include "card_actions.h"
#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {

int ListCard(const std::string& path, bool json) {
  korvel::Card card = korvel::Card::Open(path, korvel::Access::kRead, CardText());
  const korvel::ListInfo list = card.list();
  const std::vector<korvel::Track> tracks = card.tracks();
  card.Close();
  const std::string list_path = card.list_path().string();
  nlohmann::json entries = nlohmann::json::array();
  nlohmann::json problems = nlohmann::json::array();
  if (!json) {
    std::printf("%s: \"%s\", %zu tracks\n", list_path.c_str(), ToTerminal(list.name1).c_str(),
                list.entries.size());
    std::printf("%4s  %-5s  %-24s  %-16s  %8s  %5s\n", "pos", "file", "title", "mode", "units",
                "attrs");
  }
  for (const korvel::Track& track : tracks) {
    nlohmann::json entry = {{"position", track.position},
                            {"file_number", track.file_number},
                            {"file", track.file_name}};
    if (track.info && track.problem.empty()) {
      const korvel::TrackInfo& info = *track.info;
      const std::string title = ToTerminal(info.title());
      entry["name1"] = ToTerminal(info.name1);
      entry["name2"] = ToTerminal(info.name2);
      entry["title"] = title;
      entry["mode"] = info.mode;
      entry["codec"] = info.codec;
      entry["units"] = info.unit_count;
      entry["attributes"] =
          info.attributes_read ? nlohmann::json(info.attributes.size()) : nlohmann::json(nullptr);
      if (!json) {
        const std::string mode =
            "mode " + std::to_string(info.mode) + " " + korvel::CodecName(info.codec);
        const std::string attrs =
            info.attributes_read ? std::to_string(info.attributes.size()) : "-";
        std::printf("%4u  %05X  %-24s  %-16s  %8lu  %5s\n", track.position, track.file_number,
                    title.c_str(), mode.c_str(), static_cast<unsigned long>(info.unit_count),
                    attrs.c_str());
      }
    } else {
      entry["problem"] = track.problem;
      problems.push_back(track.problem);
      if (!json) {
        std::printf("%4u  %05X  (%s)\n", track.position, track.file_number, track.problem.c_str());
      }
    }
    entries.push_back(std::move(entry));
  }
  if (json) {
    PrintJson({{"list", list_path},
               {"name1", ToTerminal(list.name1)},
               {"name2", ToTerminal(list.name2)},
               {"revision", list.revision},
               {"tracks", entries},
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
