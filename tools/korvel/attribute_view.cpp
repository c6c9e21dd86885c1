/*
 * Shows a tree of card attributes either as indented lines on stdout or as nested JSON. Both forms
 * walk the tree the same way, calling themselves for the children, and draw on the same helpers
 * for record fields, text and a hex preview, so a change in a helper shows in both. Parts that
 * come out empty are left out rather than printed blank. Text is converted for the terminal in the
 * printed form, while the JSON keeps the UTF-8 as it is.
 */
#include "attribute_view.h"

#include <cstdio>
#include <string>

#include "tool_support.h"

namespace korvel_tool {
namespace {

constexpr size_t kHexPreview = 16;

// At most 16 bytes are shown, then " ..." if more follow: 0A and FF give "0A FF". No bytes give an
// empty string, which both callers take as nothing to show.
std::string HexPreview(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Room for the longest piece, a space and two hex digits, plus the terminating null.
  char part[4];
  const size_t shown = bytes.size() < kHexPreview ? bytes.size() : kHexPreview;
  for (size_t i = 0; i < shown; ++i) {
    std::snprintf(part, sizeof part, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += part;
  }
  if (bytes.size() > kHexPreview) out += " ...";
  return out;
}

using Fields = std::vector<std::pair<const char*, unsigned long>>;

// Joins the fields in the order the record lists them, such as "resolution=480 tempo=120". An
// empty result means the attribute has no such fields.
std::string FieldText(const Fields& fields) {
  std::string out;
  for (const auto& field : fields) {
    if (!out.empty()) out += ' ';
    out += std::string(field.first) + "=" + std::to_string(field.second);
  }
  return out;
}

// Starts from an explicit object because a default json value is null. Keys come out sorted by
// name here, not in the order of the list.
nlohmann::json FieldJson(const Fields& fields) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& field : fields) out[field.first] = field.second;
  return out;
}

// The fields of a timed-structure record, by name.
struct StructureFields {
  // std::visit needs an overload for every type the content can hold, so the types without fields
  // return an empty list. A type added to the variant needs one here too. Thumbnails are empty
  // because both callers show form and size themselves.
  Fields operator()(const std::monostate&) const { return {}; }
  Fields operator()(const korvel::Thumbnail&) const { return {}; }
  Fields operator()(const korvel::Sequence& s) const {
    return Fields{{"repeat", s.repeat}, {"begin", s.begin}, {"end", s.end}};
  }
  Fields operator()(const korvel::Parallel& p) const {
    return Fields{
        {"repeat", p.repeat}, {"endsync", p.end_sync}, {"begin", p.begin}, {"end", p.end}};
  }
  Fields operator()(const korvel::MediaObject& m) const {
    return Fields{{"type", m.type},
                  {"fill", m.fill},
                  {"begin", m.begin},
                  {"end", m.end},
                  {"clip-begin", m.clip_begin},
                  {"clip-end", m.clip_end}};
  }
  Fields operator()(const korvel::Tempo& t) const {
    return Fields{{"resolution", t.resolution}, {"tempo", t.tempo}};
  }
};

// The text of an attribute (UTF-8): a plain value's text or a media object's URI.
bool TextOf(const korvel::Attribute& item, std::string* text) {
  // A plain value's text wins over a URI. An empty text still counts as found, so it is shown as
  // "" and not left out; the output string is set only when the result is true.
  if (item.text) {
    *text = *item.text;
    return true;
  }
  if (const auto* media = std::get_if<korvel::MediaObject>(&item.content)) {
    *text = media->uri;
    return true;
  }
  return false;
}

}  // namespace

// Prints one line for each attribute, then its children two spaces further in, before the next
// sibling.
void PrintAttributes(const std::vector<korvel::Attribute>& items, int indent) {
  const std::string pad(static_cast<size_t>(indent), ' ');
  for (const korvel::Attribute& item : items) {
    const std::string role = item.role();
    std::printf("%skind 0x%02X%s%s  %u bytes  maker 0x%04X  char 0x%04X", pad.c_str(), item.kind,
                role.empty() ? "" : " ", role.c_str(), item.size, item.maker, item.char_code);
    if (const auto* thumbnail = std::get_if<korvel::Thumbnail>(&item.content)) {
      std::printf("  %s %dx%d", korvel::PictureFormName(thumbnail->form), thumbnail->width,
                  thumbnail->height);
    }
    const std::string structure = FieldText(std::visit(StructureFields{}, item.content));
    if (!structure.empty()) std::printf("  %s", structure.c_str());
    std::string text;
    if (TextOf(item, &text)) std::printf("  \"%s\"", ToTerminal(text).c_str());
    const std::string hex = HexPreview(item.value);
    if (!hex.empty()) std::printf("  [%s]", hex.c_str());
    std::printf("\n");
    PrintAttributes(item.children, indent + 2);
  }
}

// An empty list gives [], not null. The first four keys are in every entry; a reader must expect
// the others to be absent.
nlohmann::json AttributesJson(const std::vector<korvel::Attribute>& items) {
  nlohmann::json out = nlohmann::json::array();
  for (const korvel::Attribute& item : items) {
    nlohmann::json j = {
        {"kind", item.kind}, {"size", item.size}, {"maker", item.maker}, {"char", item.char_code}};
    const std::string role = item.role();
    if (!role.empty()) j["role"] = role;
    std::string text;
    if (TextOf(item, &text)) j["text"] = text;
    const std::string hex = HexPreview(item.value);
    if (!hex.empty()) j["hex"] = hex;
    const Fields structure = std::visit(StructureFields{}, item.content);
    if (!structure.empty()) j["fields"] = FieldJson(structure);
    if (const auto* thumbnail = std::get_if<korvel::Thumbnail>(&item.content)) {
      j["thumbnail"] = {{"form", korvel::PictureFormName(thumbnail->form)},
                        {"width", thumbnail->width},
                        {"height", thumbnail->height}};
    }
    if (!item.children.empty()) j["children"] = AttributesJson(item.children);
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace korvel_tool
