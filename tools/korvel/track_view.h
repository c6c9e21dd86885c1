// An audio track of the card API printed as text or JSON.
#ifndef KORVEL_TOOLS_KORVEL_TRACK_VIEW_H_
#define KORVEL_TOOLS_KORVEL_TRACK_VIEW_H_

#include <korvel/card.h>

#include <nlohmann/json.hpp>

namespace korvel_tool {

void PrintTrack(const korvel::TrackInfo& track);
nlohmann::json TrackJson(const korvel::TrackInfo& track);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_TRACK_VIEW_H_
