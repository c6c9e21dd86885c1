/*
 * Each of the two structures goes out in two ways: a builder returns a JSON object and leaves the
 * printing to its caller, while a printer writes indented lines to standard output. The structures
 * arrive already read, so no card is opened here. Names and problem texts pass through ToTerminal
 * on their way to the terminal but enter the JSON unchanged. NameJson and DayText give one shape
 * for a name and a day wherever they are used.
 */
#include "list_view.h"

#include <cstdio>
#include <string>

#include "attribute_view.h"
#include "tool_support.h"

namespace korvel_tool {

nlohmann::json NameJson(uint16_t code, const std::string& text) {
  return {{"code", code}, {"text", text}};
}

std::string DayText(uint32_t day) { return korvel::FormatDate(day); }

nlohmann::json ListJson(const korvel::ListInfo& list) {
  // Attributes that could not be read become null, so a reader can tell that case from a list that
  // was read and holds none.
  nlohmann::json out = {
      {"maker", list.maker},
      {"revision", list.revision},
      {"inf_size", list.inf_size},
      {"track_count", list.track_count},
      {"version", list.version},
      {"update_date", DayText(list.update_date)},
      {"entries", list.entries},
      {"attributes", list.attributes_read ? AttributesJson(list.attributes) : nullptr}};
  // NamesJson is a template that needs only the members char_code1, name1, char_code2 and name2;
  // update merges its two keys in beside those above.
  out.update(NamesJson(list));
  return out;
}

void PrintList(const korvel::ListInfo& list) {
  std::printf("  maker 0x%04X  revision %lu  version %u  updated %s\n", list.maker,
              static_cast<unsigned long>(list.revision), list.version,
              DayText(list.update_date).c_str());
  std::printf("  name 1 \"%s\" (code 0x%04X)  name 2 \"%s\" (code 0x%04X)\n",
              ToTerminal(list.name1).c_str(), list.char_code1, ToTerminal(list.name2).c_str(),
              list.char_code2);
  std::printf("  %s:", Count(list.track_count, "entry", "entries").c_str());
  // The last field ends the line in one of three ways: "unreadable", "none", or nothing when the
  // attributes follow on lines of their own.
  std::printf("%s\n  attributes (%u bytes):%s\n", HexDigits(list.entries, 5, " ").c_str(),
              list.inf_size,
              list.attributes_read ? (list.attributes.empty() ? " none" : "") : " unreadable");
  PrintAttributes(list.attributes, 4);
}

nlohmann::json AlbumJson(const korvel::AlbumInfo& album) {
  // Made an array from the start, so an album without lists gives [] and not null.
  nlohmann::json tracks = nlohmann::json::array();
  for (const korvel::AlbumList& list : album.lists) {
    nlohmann::json j = {{"track", list.number},
                        {"start", list.start},
                        {"length", list.length},
                        {"attributes", AttributesJson(list.attributes)}};
    // The key is present only when there is a problem; its absence means the list was read without
    // one.
    if (!list.problem.empty()) j["problem"] = list.problem;
    tracks.push_back(std::move(j));
  }
  return {{"track_count", album.track_count},
          {"maker", album.maker},
          {"update_date", DayText(album.update_date)},
          {"data_origin", album.data_origin},
          {"rvid", HexDigits(album.rvid, 2, "")},
          {"album_number", album.album_number},
          {"tracks", tracks}};
}

void PrintAlbum(const korvel::AlbumInfo& album) {
  std::printf("  %s  maker 0x%04X  album number %lu  updated %s  data origin %lu\n",
              Count(album.track_count, "track").c_str(), album.maker,
              static_cast<unsigned long>(album.album_number), DayText(album.update_date).c_str(),
              static_cast<unsigned long>(album.data_origin));
  std::printf("  rvid %s\n", HexDigits(album.rvid, 2, "").c_str());
  for (const korvel::AlbumList& list : album.lists) {
    // Number 0 marks the list of the album itself; the other numbers are its tracks.
    if (list.number == 0) {
      std::printf("  album list: %lu bytes at +%lu\n", static_cast<unsigned long>(list.length),
                  static_cast<unsigned long>(list.start));
    } else {
      std::printf("  track %u: %lu bytes at +%lu\n", list.number,
                  static_cast<unsigned long>(list.length), static_cast<unsigned long>(list.start));
    }
    if (!list.problem.empty()) std::printf("    problem: %s\n", ToTerminal(list.problem).c_str());
    PrintAttributes(list.attributes, 4);
  }
}

}  // namespace korvel_tool
