// korvel thumb get|set: a track's thumbnail to or from a picture file.
#include <korvel/card.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

// One object serves both subcommands, and IMAGE is the output of get but the input of set.
struct ThumbOptions {
  std::string card;
  unsigned position = 0;
  std::string image;
  bool force = false;
  // Kept as text rather than a number so that ThumbSide does the range check and a bad value ends
  // in the tool's own UsageError.
  std::string side = std::to_string(korvel::kDefaultThumbnailSide);
};

// A picture of 5000 bytes, 160 wide and 120 high, gives the form name followed by "160x120, 5000
// bytes".
std::string Size(const korvel::Thumbnail& thumbnail) {
  return std::string(korvel::PictureFormName(thumbnail.form)) + " " +
         std::to_string(thumbnail.width) + "x" + std::to_string(thumbnail.height) + ", " +
         Count(thumbnail.picture.size(), "byte");
}

// The card is read and closed before the output is touched, so a card call that throws leaves an
// existing IMAGE as it was.
int Get(const ThumbOptions& options) {
  korvel::Card card = OpenCardToRead(options.card);
  const korvel::Thumbnail thumbnail = card.GetThumbnail(options.position);
  card.Close();
  std::error_code error;
  // With the error_code overload a failed lookup does not throw but counts as "does not exist";
  // WriteWholeFile then reports what is wrong with the path.
  if (options.image != "-" && !options.force && std::filesystem::exists(options.image, error)) {
    throw std::runtime_error(options.image + " exists already; --force replaces it");
  }
  WriteWholeFile(options.image, thumbnail.picture);
  // On standard output the picture is all there is.
  if (options.image != "-") Say("wrote " + ShowPath(options.image) + ": " + Size(thumbnail));
  return kExitOk;
}

// The size is checked and the whole picture read before EditCard opens the card, so a bad value or
// unreadable file leaves the card alone, and slow standard input does not keep it open for
// editing.
int Set(const ThumbOptions& options) {
  korvel::ThumbnailOptions how;
  how.max_side = ThumbSide(options.side);
  const std::vector<uint8_t> picture = ReadWholeFile(options.image);
  const korvel::Thumbnail thumbnail = EditCard(options.card, [&](korvel::Card& card) {
    return card.SetThumbnail(options.position, picture, how);
  });
  Say("track " + std::to_string(options.position) + ": thumbnail " + Size(thumbnail));
  return kExitOk;
}

void Define(const CommandDefinition<ThumbOptions>& thumb, ThumbOptions& options) {
  CLI::App* get = thumb.Subcommand("get", "Write the thumbnail of a track to a file", Get);
  CLI::App* set =
      thumb.Subcommand("set", "Make a JPEG, PNG or GIF picture the track's thumbnail", Set);
  for (CLI::App* command : {get, set}) {
    AddCardArgument(command, options.card);
    command->add_option("POS", options.position, "Position of the track")->required();
  }
  get->add_option("IMAGE", options.image, "Picture file to write, - for standard output")
      ->required();
  set->add_option("IMAGE", options.image,
                  "JPEG, PNG or GIF picture (told by its content), - for standard input")
      ->required();
  set->add_option("--thumb-size", options.side,
                  "Longest side of the thumbnail in pixels, 1 to 255 (never scaled up)")
      ->capture_default_str();
  get->add_flag("--force", options.force, "Replace an existing IMAGE file");
  // Only set takes --wait, since get opens the card through OpenCardToRead, which passes no lock
  // wait.
  AddWaitOption(set);
}

}  // namespace

const CommandAdder kAddThumb = AddDefined<ThumbOptions, Define>;

}  // namespace korvel_tool
