// korvel album new|add|ls|compact: album files and their timed structures.
#include <korvel/card.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "card_actions.h"
#include "commands.h"
#include "list_view.h"
#include "tool_support.h"

namespace korvel_tool {

int ListAlbum(const std::string& path, bool json) {
  const korvel::AlbumInfo album =
      korvel::Album::Open(path, korvel::Access::kRead, CardText()).Read();
  if (json) {
    nlohmann::json out = AlbumJson(album);
    out["file"] = path;
    PrintJson(out);
  } else {
    std::printf("%s:\n", path.c_str());
    PrintAlbum(album);
  }
  for (const korvel::AlbumList& list : album.lists) {
    if (!list.problem.empty()) return kExitFailure;
  }
  return kExitOk;
}

namespace {

struct AlbumOptions {
  std::string path;
  unsigned long number = 1;
  std::string title;
  std::vector<std::string> media;
  unsigned long duration = 1000;
  unsigned long tempo = 0;
  bool json = false;
  bool force = false;
};

// A title and, with media, a sequence that plays them one after the other (after a tempo
// setting when one is given).
std::vector<korvel::Attribute> TrackList(const AlbumOptions& options) {
  std::vector<korvel::Attribute> list;
  if (!options.title.empty()) list.push_back(korvel::Attribute::Title(FromTerminal(options.title)));
  if (options.media.empty()) return list;
  std::vector<korvel::Attribute> children;
  if (options.tempo != 0) {
    korvel::Tempo tempo;
    tempo.tempo = static_cast<uint32_t>(options.tempo);
    children.push_back(korvel::Attribute::Of(tempo));
  }
  uint32_t at = 0;
  const uint32_t duration = static_cast<uint32_t>(options.duration);
  for (const std::string& uri : options.media) {
    korvel::MediaObject media;
    media.begin = at;
    media.end = at + duration;
    media.clip_end = duration;
    media.uri = FromTerminal(uri);
    children.push_back(korvel::Attribute::Of(media));
    at += duration;
  }
  korvel::Sequence sequence;
  sequence.end = at;
  list.push_back(korvel::Attribute::Of(sequence, std::move(children)));
  return list;
}

int Compact(const AlbumOptions& options) {
  std::error_code error;
  const auto before = std::filesystem::file_size(options.path, error);
  korvel::Album::Compact(options.path, CardText(), LockWait());
  const auto after = std::filesystem::file_size(options.path, error);
  std::printf("compacted %s: %llu -> %llu bytes\n", options.path.c_str(),
              static_cast<unsigned long long>(before), static_cast<unsigned long long>(after));
  return kExitOk;
}

}  // namespace

void AddAlbumCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<AlbumOptions>();
  CLI::App* album = app.add_subcommand("album", "Make, extend, list or compact an album file");
  album->require_subcommand(1);

  CLI::App* create = album->add_subcommand("new", "Make a new, empty album file");
  create->add_option("FILE", options->path, "Album file")->required();
  create->add_option("--number", options->number, "Album number")->capture_default_str();
  create->add_option("--title", options->title, "The album's title");
  create->add_flag("--force", options->force, "Replace an existing FILE");
  AddWaitOption(create);
  create->callback([=] {
    *action = [=] {
      std::error_code error;
      if (!options->force && std::filesystem::exists(options->path, error)) {
        throw std::runtime_error(options->path + " exists already; --force replaces it");
      }
      korvel::Album::Create(options->path, static_cast<uint32_t>(options->number),
                            FromTerminal(options->title), CardText(), options->force, LockWait())
          .Close();
      std::printf("created %s\n", options->path.c_str());
      return kExitOk;
    };
  });

  CLI::App* add = album->add_subcommand("add", "Append a track list to an album");
  add->add_option("FILE", options->path, "Album file")->required();
  add->add_option("--title", options->title, "The track's title");
  add->add_option("--media", options->media,
                  "URI of a piece of media; several play one after the other in a sequence");
  add->add_option("--duration", options->duration, "Time each media object plays")
      ->capture_default_str();
  add->add_option("--tempo", options->tempo, "A tempo setting at the start of the sequence");
  AddWaitOption(add);
  add->callback([=] {
    *action = [=] {
      korvel::Album file =
          korvel::Album::Open(options->path, korvel::Access::kReadWrite, CardText(), LockWait());
      const unsigned track = file.AddTrack(TrackList(*options));
      file.Close();
      std::printf("added album track %u\n", track);
      return kExitOk;
    };
  });

  CLI::App* ls = album->add_subcommand("ls", "Print an album's header, lists and timed structures");
  ls->add_option("FILE", options->path, "Album file")->required();
  ls->add_flag("--json", options->json, "Print JSON");
  ls->callback([=] { *action = [=] { return ListAlbum(options->path, options->json); }; });

  CLI::App* compact = album->add_subcommand("compact", "Rewrite an album without dead regions");
  compact->add_option("FILE", options->path, "Album file")->required();
  AddWaitOption(compact);
  compact->callback([=] { *action = [=] { return Compact(*options); }; });
}

}  // namespace korvel_tool
