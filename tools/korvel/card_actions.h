// The card-level operations that more than one command runs (the demo runs them all).
#ifndef KORVEL_TOOLS_KORVEL_CARD_ACTIONS_H_
#define KORVEL_TOOLS_KORVEL_CARD_ACTIONS_H_

#include <korvel/com.h>

#include <functional>
#include <string>
#include <vector>

namespace korvel_tool {

// A new card layout in `directory` (made when missing): an empty playback list and a name
// file. Refuses to replace an existing list unless `force`.
void InitCard(const std::string& directory, const std::string& name, bool force);

// Where a new track's units come from: `count` units of `unit_size` bytes, each filled by
// `next` in turn.
struct UnitSource {
  unsigned long count = 0;
  std::function<void(unsigned long index, BYTE* unit, size_t unit_size)> next;
};

struct NewTrack {
  int mode = 4;
  std::string title;      // the header's first name and a title attribute
  std::string thumbnail;  // a JPEG or GIF file
  bool progress = false;  // a progress bar on the terminal
};

// The unit size of a coding mode of codec 1.
long UnitSizeOfMode(int mode);

// Puts a track on the card: a new audio file through the list, its header, track information
// and part record, every unit, its attributes, then both Closes. Returns the track's position.
// A track that fails part-way is taken off the card again.
unsigned AddTrackToCard(const std::string& card, const NewTrack& track, const UnitSource& units);

// `korvel ls` and `korvel check`; they return the exit code.
int ListCard(const std::string& card, bool json);
int CheckCard(const std::string& card, bool json);

// Album files.
struct AlbumMedia {
  std::string uri;
  unsigned long begin = 0, end = 0;
};
void CreateAlbum(const std::string& path, unsigned long number, const std::string& title);
// Appends a track list: a title and, when `media` is given, a sequence of those media objects
// (with a tempo setting when `tempo` is non-zero). Returns the new track number.
unsigned AddAlbumTrack(const std::string& path, const std::string& title,
                       const std::vector<AlbumMedia>& media, unsigned long tempo);
int ListAlbum(const std::string& path, bool json);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_CARD_ACTIONS_H_
