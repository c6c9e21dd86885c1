// What an attribute list holds, read into plain values for printing as text or JSON.
#ifndef KORVEL_TOOLS_KORVEL_ATTRIBUTE_VIEW_H_
#define KORVEL_TOOLS_KORVEL_ATTRIBUTE_VIEW_H_

#include <korvel/korvel.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvel_tool {

struct AttributeView {
  unsigned kind = 0;
  unsigned size = 0;  // value bytes saved
  unsigned maker = 0;
  unsigned char_code = 0;
  std::string role;  // "title", "thumbnail", "sequence", "media", ... or empty
  bool has_text = false;
  std::string text;       // decoded by character code, in the user's locale
  std::string hex;        // the first value bytes, when not text
  std::string structure;  // the fields of a timed-structure record
  // Thumbnails.
  bool thumbnail = false;
  long form = 0, width = 0, height = 0;
  // Children of a sequence or parallel group.
  std::vector<AttributeView> children;
};

// Every item of `list`, groups with their children.
std::vector<AttributeView> DescribeAttributes(IKorvelAttributeList* list);

// The first title text among `items`, or empty.
std::string TitleOf(const std::vector<AttributeView>& items);

// "JPEG" or "GIF".
const char* ThumbnailFormName(long form);

void PrintAttributes(const std::vector<AttributeView>& items, int indent);
nlohmann::json AttributesJson(const std::vector<AttributeView>& items);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_ATTRIBUTE_VIEW_H_
