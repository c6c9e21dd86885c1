// A playback list (or group list) and an album of the card API printed as text or JSON.
#ifndef KORVEL_TOOLS_KORVEL_LIST_VIEW_H_
#define KORVEL_TOOLS_KORVEL_LIST_VIEW_H_

#include <korvel/card.h>

#include <nlohmann/json.hpp>

namespace korvel_tool {

// A header name as JSON: its character code and its text.
nlohmann::json NameJson(uint16_t code, const std::string& text);
// "name1" and "name2" of a header's view (track, list or name file), to merge into its object.
template <class View>
nlohmann::json NamesJson(const View& view) {
  return {{"name1", NameJson(view.char_code1, view.name1)},
          {"name2", NameJson(view.char_code2, view.name2)}};
}
// A day number of the format as YYYY-MM-DD.
std::string DayText(uint32_t day);

nlohmann::json ListJson(const korvel::ListInfo& list);
void PrintList(const korvel::ListInfo& list);

nlohmann::json AlbumJson(const korvel::AlbumInfo& album);
void PrintAlbum(const korvel::AlbumInfo& album);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_LIST_VIEW_H_
