// korvel album new|add|ls|rm|mv|compact: album files and their timed structures.
#include <korvel/card.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "card_actions.h"
#include "commands.h"
#include "list_view.h"
#include "tool_support.h"

namespace korvel_tool {

// Opens the album for reading only and passes no lock wait, which is why the ls subcommand has no
// wait option. It takes plain arguments instead of AlbumOptions, so it can be called without this
// command's option type.
int ListAlbum(const std::string& path, bool json) {
  const korvel::AlbumInfo album =
      korvel::Album::Open(path, korvel::Access::kRead, CardText()).Read();
  if (json) {
    nlohmann::json out = AlbumJson(album);
    out["file"] = PathText(path);
    PrintJson(out);
  } else {
    std::printf("%s:\n", ShowPath(path).c_str());
    PrintAlbum(album);
  }
  // A list with a problem does not stop the printing: the whole album is shown first, and the exit
  // code then tells scripts that something in it could not be taken as sound.
  for (const korvel::AlbumList& list : album.lists) {
    if (!list.problem.empty()) return kExitFailure;
  }
  return kExitOk;
}

namespace {

// One set of options for all the subcommands; each binds the members it needs. Numbers kept as
// text go through Checked, which is given the option's name and range. The track numbers default
// to 0, which lies below the first track, 1.
struct AlbumOptions {
  std::string path;
  std::string number = "1";
  std::string title;
  std::vector<std::string> media;
  std::string duration = "1000";
  std::string tempo;
  unsigned from = 0, to = 0;
  bool json = false;
  bool force = false;
};

// A title and, with media, a sequence that plays them one after the other (after a tempo
// setting when one is given).
// Every number is checked before the album is opened: a tempo of 0 sets nothing and is refused,
// and the media must end within the 32-bit time of the sequence.
std::vector<korvel::Attribute> TrackList(const AlbumOptions& options) {
  const uint32_t duration = Checked<uint32_t>(options.duration, "--duration", 1, UINT32_MAX);
  // 0 can stand for "no tempo given" because a given tempo must be at least 1.
  const uint32_t tempo_value =
      options.tempo.empty() ? 0 : Checked<uint32_t>(options.tempo, "--tempo", 1, UINT32_MAX);
  // Dividing avoids a product that could itself overflow. With three media the limit is 4294967295
  // / 3 = 1431655765: that duration ends exactly at the last time, and one more is refused. The
  // empty check comes first because it guards the division by zero.
  if (!options.media.empty() && duration > UINT32_MAX / options.media.size()) {
    throw UsageError("--duration: " + Count(options.media.size(), "media object") + " of " +
                     options.duration + " would end past " + std::to_string(UINT32_MAX) +
                     ", the last time a sequence can hold");
  }
  std::vector<korvel::Attribute> list;
  if (!options.title.empty()) {
    list.push_back(korvel::Attribute::Title(FromTerminal(options.title, "--title")));
  }
  // Without media there is no sequence: the list holds just the title, or nothing at all. Duration
  // and tempo have been checked by now even so.
  if (options.media.empty()) return list;
  std::vector<korvel::Attribute> children;
  // The tempo goes in ahead of the media, so that it stands at the start of the sequence.
  if (tempo_value != 0) {
    korvel::Tempo tempo;
    tempo.tempo = tempo_value;
    children.push_back(korvel::Attribute::Of(tempo));
  }
  // Start of the next media object. With three of them and the default duration of 1000 they run 0
  // to 1000, 1000 to 2000 and 2000 to 3000, and the sequence ends at 3000. The check above keeps
  // this sum from wrapping.
  uint32_t at = 0;
  for (const std::string& uri : options.media) {
    korvel::MediaObject media;
    media.begin = at;
    media.end = at + duration;
    // Clip times count within the piece of media, not along the sequence, so each clip ends at the
    // same value whatever its begin is.
    media.clip_end = duration;
    media.uri = FromTerminal(uri, "--media");
    children.push_back(korvel::Attribute::Of(media));
    at += duration;
  }
  korvel::Sequence sequence;
  // After the loop this is the end of the last media object, so the sequence spans exactly its
  // children.
  sequence.end = at;
  list.push_back(korvel::Attribute::Of(sequence, std::move(children)));
  return list;
}

int Compact(const AlbumOptions& options) {
  std::error_code error;
  // Has to be measured before the rewrite, which works on the same path; the message compares it
  // with the size afterwards.
  const auto before = std::filesystem::file_size(options.path, error);
  korvel::Album::Compact(options.path, CardText(), LockWait());
  const auto after = std::filesystem::file_size(options.path, error);
  Say("compacted " + ShowPath(options.path) + ": " + std::to_string(before) + " -> " +
      std::to_string(after) + " bytes");
  return kExitOk;
}

int RemoveTrack(const AlbumOptions& options) {
  korvel::Album file = OpenAlbumToEdit(options.path);
  // Counted after the album is opened for editing, so the check and the deletion see the same open
  // file. With three tracks, 0 and 4 are both refused and nothing is deleted.
  const unsigned count = file.track_count();
  if (options.from < 1 || options.from > count) {
    throw korvel::Error(E_INVALIDARG, "no track " + std::to_string(options.from) + " in " +
                                          options.path + " (it holds " + Count(count, "track") +
                                          ")");
  }
  file.DeleteTrack(options.from);
  file.Close();
  Say("removed album track " + std::to_string(options.from));
  return kExitOk;
}

// The positions go to the album as given, without a check against the track count here, unlike in
// RemoveTrack.
int MoveTrack(const AlbumOptions& options) {
  korvel::Album file = OpenAlbumToEdit(options.path);
  file.MoveTrack(options.from, options.to);
  file.Close();
  Say("moved album track " + std::to_string(options.from) + " to " + std::to_string(options.to));
  return kExitOk;
}

int Create(const AlbumOptions& options) {
  std::error_code error;
  // Checked first so that the message can name --force. The same flag goes on to Album::Create
  // below, which is told as well whether it may replace a file.
  if (!options.force && std::filesystem::exists(options.path, error)) {
    throw std::runtime_error(options.path + " exists already; --force replaces it");
  }
  // An album number may be 0, unlike a track number, a duration or a tempo.
  const uint32_t number = Checked<uint32_t>(options.number, "--number", 0, UINT32_MAX);
  korvel::Album::Create(options.path, number, FromTerminal(options.title, "--title"), CardText(),
                        options.force, LockWait())
      .Close();
  Say("created " + ShowPath(options.path));
  return kExitOk;
}

int AddTrack(const AlbumOptions& options) {
  // Built before the album is opened, so a bad duration, tempo or title ends the command with the
  // file untouched.
  const std::vector<korvel::Attribute> list = TrackList(options);
  korvel::Album file = OpenAlbumToEdit(options.path);
  const unsigned track = file.AddTrack(list);
  file.Close();
  Say("added album track " + std::to_string(track));
  return kExitOk;
}

// Every subcommand binds to the same options object, so FILE lands in path whichever one is
// picked. Those that change an album also take the wait option; ls does not.
void Define(const CommandDefinition<AlbumOptions>& album, AlbumOptions& options) {
  CLI::App* create = album.Subcommand("new", "Make a new, empty album file", Create);
  create->add_option("FILE", options.path, "Album file")->required();
  create->add_option("--number", options.number, "Album number")->capture_default_str();
  create->add_option("--title", options.title, "The album's title");
  create->add_flag("--force", options.force, "Replace an existing FILE");
  AddWaitOption(create);

  CLI::App* add = album.Subcommand("add", "Append a track list to an album", AddTrack);
  add->add_option("FILE", options.path, "Album file")->required();
  add->add_option("--title", options.title, "The track's title");
  // Values are collected in command line order, which TrackList turns into the order of play.
  add->add_option("--media", options.media,
                  "URI of a piece of media; several play one after the other in a sequence");
  add->add_option("--duration", options.duration, "Time each media object plays, from 1")
      ->capture_default_str();
  add->add_option("--tempo", options.tempo,
                  "A tempo setting (from 1) at the start of the sequence");
  AddWaitOption(add);

  // The lambda fits ListAlbum, which takes a path and a flag, to the handler form that takes the
  // options.
  CLI::App* ls = album.Subcommand(
      "ls", "Print an album's header, lists and timed structures",
      [](const AlbumOptions& picked) { return ListAlbum(picked.path, picked.json); });
  ls->add_option("FILE", options.path, "Album file")->required();
  ls->add_flag("--json", options.json, "Print JSON");

  CLI::App* compact = album.Subcommand("compact", "Rewrite an album without dead regions", Compact);
  compact->add_option("FILE", options.path, "Album file")->required();
  AddWaitOption(compact);

  CLI::App* rm = album.Subcommand("rm", "Delete an album's track list", RemoveTrack);
  rm->add_option("FILE", options.path, "Album file")->required();
  rm->add_option("TRACK", options.from, "Number of the track, from 1")->required();
  AddWaitOption(rm);

  CLI::App* mv = album.Subcommand("mv", "Move an album's track so that it stands at TO", MoveTrack);
  mv->add_option("FILE", options.path, "Album file")->required();
  mv->add_option("FROM", options.from, "Number of the track, from 1")->required();
  mv->add_option("TO", options.to, "Number it takes")->required();
  AddWaitOption(mv);
}

}  // namespace

const CommandAdder kAddAlbum = AddDefined<AlbumOptions, Define>;

}  // namespace korvel_tool
