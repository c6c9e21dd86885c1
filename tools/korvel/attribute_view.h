// Attributes of the card API printed as text or JSON.
#ifndef KORVEL_TOOLS_KORVEL_ATTRIBUTE_VIEW_H_
#define KORVEL_TOOLS_KORVEL_ATTRIBUTE_VIEW_H_

#include <korvel/card.h>

#include <nlohmann/json.hpp>
#include <vector>

namespace korvel_tool {

void PrintAttributes(const std::vector<korvel::Attribute>& items, int indent);
nlohmann::json AttributesJson(const std::vector<korvel::Attribute>& items);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_ATTRIBUTE_VIEW_H_
