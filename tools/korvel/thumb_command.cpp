// korvel thumb get|set: a track's thumbnail to or from a JPEG or GIF file.
#include <korvel/card.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

struct ThumbOptions {
  std::string card;
  unsigned position = 0;
  std::string image;
  bool force = false;
};

int Get(const ThumbOptions& options) {
  korvel::Card card = korvel::Card::Open(options.card, korvel::Access::kRead, CardText());
  const korvel::Thumbnail thumbnail = card.GetThumbnail(options.position);
  card.Close();
  std::error_code error;
  if (!options.force && std::filesystem::exists(options.image, error)) {
    throw std::runtime_error(options.image + " exists already; --force replaces it");
  }
  WriteWholeFile(options.image, thumbnail.picture);
  std::printf("wrote %s: %s %dx%d, %zu bytes\n", options.image.c_str(),
              korvel::PictureFormName(thumbnail.form), thumbnail.width, thumbnail.height,
              thumbnail.picture.size());
  return kExitOk;
}

int Set(const ThumbOptions& options) {
  korvel::Card card =
      korvel::Card::Open(options.card, korvel::Access::kReadWrite, CardText(), LockWait());
  const korvel::Thumbnail thumbnail = card.SetThumbnail(options.position, options.image);
  card.Close();
  std::printf("track %u: thumbnail %s %dx%d\n", options.position,
              korvel::PictureFormName(thumbnail.form), thumbnail.width, thumbnail.height);
  return kExitOk;
}

}  // namespace

void AddThumbCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<ThumbOptions>();
  CLI::App* thumb = app.add_subcommand("thumb", "Read or replace a track's thumbnail picture");
  thumb->require_subcommand(1);
  CLI::App* get = thumb->add_subcommand("get", "Write the thumbnail of a track to a file");
  CLI::App* set = thumb->add_subcommand("set", "Make a JPEG or GIF file the track's thumbnail");
  for (CLI::App* command : {get, set}) {
    command->add_option("DIR", options->card, "Card directory or playback list")->required();
    command->add_option("POS", options->position, "Position of the track")->required();
    command->add_option("IMAGE", options->image, "Picture file (.jpg, .jpeg or .gif)")->required();
  }
  get->add_flag("--force", options->force, "Replace an existing IMAGE file");
  AddWaitOption(set);
  get->callback([=] { *action = [=] { return Get(*options); }; });
  set->callback([=] { *action = [=] { return Set(*options); }; });
}

}  // namespace korvel_tool
