// An audio track read through its interfaces into plain values: header, track information,
// part table, unit count and attributes.
#ifndef KORVEL_TOOLS_KORVEL_TRACK_VIEW_H_
#define KORVEL_TOOLS_KORVEL_TRACK_VIEW_H_

#include <korvel/korvel.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "attribute_view.h"

namespace korvel_tool {

struct PartView {
  unsigned blocks = 0;
  unsigned start = 0, end = 0;  // first and last unit within the first and last block
  unsigned long con_num0 = 0;
};

struct TrackView {
  unsigned maker = 0;
  unsigned char_code1 = 0, char_code2 = 0;
  std::string name1, name2;
  unsigned inf_size = 0;
  unsigned part_count = 0;
  unsigned long unit_count = 0;
  unsigned index_position = 0, index_duration = 0;
  int mode = -1, codec = -1, joint = 0;
  long unit_size = -1;
  std::vector<PartView> parts;
  bool attributes_read = false;
  std::string attribute_problem;  // why they could not be read
  std::vector<AttributeView> attributes;
};

// Reads everything but the sound units. Throws ToolError when the header or the track
// information cannot be read; attributes that cannot be read are noted, not thrown.
TrackView ReadTrack(IKorvelAudioFile2* file);

// Units per data block for a unit size.
long UnitsPerBlock(long unit_size);
// Units the part table describes, or -1 when a part's bounds do not make sense.
long long UnitsInParts(const std::vector<PartView>& parts, long units_per_block);

const char* CodecName(int codec);
nlohmann::json TrackJson(const TrackView& track);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_TRACK_VIEW_H_
