// A playback list (or group list) and an album read into plain values.
#ifndef KORVEL_TOOLS_KORVEL_LIST_VIEW_H_
#define KORVEL_TOOLS_KORVEL_LIST_VIEW_H_

#include <korvel/korvel.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "attribute_view.h"

namespace korvel_tool {

struct ListView {
  unsigned maker = 0;
  unsigned long revision = 0;
  unsigned char_code1 = 0, char_code2 = 0;
  std::string name1, name2;
  unsigned inf_size = 0, track_count = 0, version = 0;
  unsigned long update_date = 0;
  std::vector<unsigned> entries;  // file numbers in playback order
  bool attributes_read = false;
  std::vector<AttributeView> attributes;
};

ListView ReadList(IKorvelAudioPbList* list);
nlohmann::json ListJson(const ListView& list);
void PrintList(const ListView& list);

struct AlbumTrackView {
  unsigned number = 0;                  // 0: the album's own list
  unsigned long start = 0, length = 0;  // region, in bytes from the data origin
  std::string problem;
  std::vector<AttributeView> attributes;
};

struct AlbumView {
  unsigned track_count = 0, maker = 0;
  unsigned long update_date = 0, data_origin = 0, album_number = 0;
  std::string rvid;                    // hex
  std::vector<AlbumTrackView> tracks;  // the album list first, then tracks 1 to the count
};

// Reads the header and every list; a list that does not parse is noted in its `problem`.
AlbumView ReadAlbum(IKorvelAlbumFile2* album);
nlohmann::json AlbumJson(const AlbumView& album);
void PrintAlbum(const AlbumView& album);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_LIST_VIEW_H_
