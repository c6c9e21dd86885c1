/*
 * Renders one track as indented text or as a JSON object. Both forms take a part's length from
 * UnitsOfPart and pass 0 units per block when the unit size is not positive, so they agree, and
 * such a track shows 0 units for each part. Both also look at attributes_read first and give the
 * stored problem text when the attributes could not be read.
 */
#include "track_view.h"

#include <cstdio>

#include "attribute_view.h"
#include "list_view.h"
#include "tool_support.h"

namespace korvel_tool {

// Counts from the start of the first block through the last unit, then takes off the units before
// the first. With 3 blocks of 10, first unit 4 and last unit 2, the span is 2 * 10 + 2 + 1 = 23
// and the result 19. A first unit at or past the span gives 0, where the unsigned subtraction
// would otherwise wrap.
unsigned long UnitsOfPart(const korvel::Part& part, long per_block) {
  if (part.blocks == 0 || per_block <= 0) return 0;
  const unsigned long span =
      (part.blocks - 1ul) * static_cast<unsigned long>(per_block) + part.last_unit + 1ul;
  return span > part.first_unit ? span - part.first_unit : 0;
}

void PrintTrack(const korvel::TrackInfo& t) {
  std::printf("  maker 0x%04X  %s  %s  mode %d  %s  unit size %ld  joint %d\n", t.maker,
              Count(t.unit_count, "unit").c_str(), Count(t.part_count, "part").c_str(), t.mode,
              korvel::CodecName(t.codec), t.unit_size, t.joint);
  std::printf("  name 1 \"%s\" (code 0x%04X)  name 2 \"%s\" (code 0x%04X)\n",
              ToTerminal(t.name1).c_str(), t.char_code1, ToTerminal(t.name2).c_str(), t.char_code2);
  std::printf("  index position %u  duration %u\n", t.index_position, t.index_duration);
  const long per_block = t.unit_size > 0 ? korvel::UnitsPerBlock(t.unit_size) : 0;
  // Runs on across the parts, so units are numbered from 0 over the whole track: parts of 19 and 5
  // units print "0 to 18" and "19 to 23".
  unsigned long first = 0;
  for (size_t i = 0; i < t.parts.size(); ++i) {
    const korvel::Part& p = t.parts[i];
    const unsigned long units = UnitsOfPart(p, per_block);
    std::printf("  part %zu: %s, %s", i, Count(p.blocks, "block").c_str(),
                Count(units, "unit").c_str());
    // An empty part has no last unit, and first + units - 1 would wrap at the start of the track.
    if (units > 0) std::printf(" (%lu to %lu)", first, first + units - 1);
    std::printf(", from unit %u of its first block to unit %u of its last, connum0 0x%08lX\n",
                p.first_unit, p.last_unit, static_cast<unsigned long>(p.con_num0));
    first += units;
  }
  if (!t.attributes_read) {
    std::printf("  attributes: %s\n", t.attribute_problem.c_str());
    return;
  }
  std::printf("  attributes (%u bytes):%s\n", t.attribute_bytes(),
              t.attributes.empty() ? " none" : "");
  PrintAttributes(t.attributes, 4);
}

nlohmann::json TrackJson(const korvel::TrackInfo& track) {
  nlohmann::json parts = nlohmann::json::array();
  for (const korvel::Part& part : track.parts) {
    parts.push_back(
        {{"blocks", part.blocks},
         {"units",
          UnitsOfPart(part, track.unit_size > 0 ? korvel::UnitsPerBlock(track.unit_size) : 0)},
         {"start", part.first_unit},
         {"end", part.last_unit},
         {"connum0", part.con_num0}});
  }
  nlohmann::json out = {
      {"maker", track.maker},
      {"inf_size", track.inf_size},
      {"part_count", track.part_count},
      {"units", track.unit_count},
      {"index_position", track.index_position},
      {"index_duration", track.index_duration},
      {"mode", track.mode},
      {"codec", track.codec},
      {"joint", track.joint},
      {"unit_size", track.unit_size},
      {"parts", parts},
  };
  out.update(NamesJson(track));
  if (track.attributes_read) {
    out["attributes"] = AttributesJson(track.attributes);
  } else {
    // Null marks attributes that could not be read, and the reason stands beside it.
    out["attributes"] = nullptr;
    out["attribute_problem"] = track.attribute_problem;
  }
  return out;
}

}  // namespace korvel_tool
