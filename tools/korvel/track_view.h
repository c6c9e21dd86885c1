// An audio track of the card API printed as text or JSON.
#ifndef KORVEL_TOOLS_KORVEL_TRACK_VIEW_H_
#define KORVEL_TOOLS_KORVEL_TRACK_VIEW_H_

#include <korvel/card.h>

#include <nlohmann/json.hpp>

namespace korvel_tool {

// The units a part holds: from its first unit in its first block to its last in its last.
unsigned long UnitsOfPart(const korvel::Part& part, long units_per_block);
void PrintTrack(const korvel::TrackInfo& track);
nlohmann::json TrackJson(const korvel::TrackInfo& track);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_TRACK_VIEW_H_
