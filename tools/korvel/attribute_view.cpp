#include "attribute_view.h"

#include <korvel/comptr.h>

#include <cstdio>

#include "card_layout.h"
#include "tool_support.h"

namespace korvel_tool {

using korvel::ComPtr;
using korvel::ScopedTaskMem;

namespace {

// Groups nest; the loader bounds the depth of what it reads, this bounds what is shown.
constexpr int kMaxDepth = 64;
constexpr size_t kHexPreview = 16;

std::string HexOf(const BYTE* bytes, size_t count) {
  std::string out;
  char part[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(part, sizeof part, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += part;
  }
  return out;
}

// The value as text when its character code says so: 0x84xx comes back converted from the
// library, any other non-zero code is multi-byte text already; code 0 is raw bytes.
void DecodeValue(IKorvelAttribute* attribute, AttributeView* view) {
  ScopedTaskMem<BYTE> value;
  LONG length = 0;
  if (FAILED(attribute->GetValue(&value, &length)) || value.get() == nullptr) return;
  size_t count = length > 0 ? static_cast<size_t>(length) : 0;
  if (view->char_code != 0) {
    while (count > 0 && value.get()[count - 1] == 0) --count;  // terminator and padding
    view->has_text = true;
    view->text.assign(reinterpret_cast<const char*>(value.get()), count);
    return;
  }
  view->hex = HexOf(value.get(), count < kHexPreview ? count : kHexPreview);
  if (count > kHexPreview) view->hex += " ...";
}

std::string Fields(std::initializer_list<std::pair<const char*, unsigned long>> fields) {
  std::string out;
  for (const auto& field : fields) {
    if (!out.empty()) out += ' ';
    out += std::string(field.first) + "=" + std::to_string(field.second);
  }
  return out;
}

std::vector<AttributeView> Describe(IKorvelAttributeList* list, int depth);

void DescribeTimed(IKorvelAttribute* attribute, AttributeView* view, int depth) {
  ComPtr<IKorvelAttribute> holder = ComPtr<IKorvelAttribute>::Attach(attribute);
  attribute->AddRef();
  if (auto seq = Query<IKVALSeq>(holder, IID_IKVALSeq)) {
    view->role = "sequence";
    Record<_KVAL_SEQ> r;
    if (SUCCEEDED(seq->GetSeq(r.out()))) {
      view->structure = Fields({{"repeat", r->m_Repeat}, {"begin", r->m_Begin}, {"end", r->m_End}});
    }
  } else if (auto par = Query<IKVALPar>(holder, IID_IKVALPar)) {
    view->role = "parallel";
    Record<_KVAL_PAR> r;
    if (SUCCEEDED(par->GetPar(r.out()))) {
      view->structure = Fields({{"repeat", r->m_Repeat},
                                {"endsync", r->m_EndSync},
                                {"begin", r->m_Begin},
                                {"end", r->m_End}});
    }
  } else if (auto media = Query<IKVALMediaObject>(holder, IID_IKVALMediaObject)) {
    view->role = "media";
    Record<_KVAL_MEDIAOBJECT> r;
    if (SUCCEEDED(media->GetMediaObject(r.out()))) {
      view->structure = Fields({{"type", r->m_Type},
                                {"fill", r->m_Fill},
                                {"begin", r->m_Begin},
                                {"end", r->m_End},
                                {"clip-begin", r->m_ClipBegin},
                                {"clip-end", r->m_ClipEnd}});
      view->has_text = true;
      view->text = ToLocale(r->m_URI);
    }
  } else if (auto tempo = Query<IKVALTempo>(holder, IID_IKVALTempo)) {
    view->role = "tempo";
    Record<_KVAL_TEMPO> r;
    if (SUCCEEDED(tempo->GetTempo(r.out()))) {
      view->structure = Fields({{"resolution", r->m_Resolution}, {"tempo", r->m_Tempo}});
    }
  } else {
    return;
  }
  if (auto children = Query<IKorvelAttributeList>(holder, IID_IKorvelAttributeList)) {
    if (depth < kMaxDepth) view->children = Describe(children.get(), depth + 1);
  }
}

std::vector<AttributeView> Describe(IKorvelAttributeList* list, int depth) {
  std::vector<AttributeView> items;
  LONG count = 0;
  if (FAILED(list->GetCount(&count))) return items;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IKorvelAttribute> attribute;
    if (FAILED(list->GetItemByIndex(i, &IID_IKorvelAttribute, attribute.out()))) continue;
    AttributeView view;
    BYTE kind = 0;
    USHORT size = 0, maker = 0, char_code = 0;
    attribute->get_id(&kind);
    attribute->get_Size(&size);
    attribute->get_Maker(&maker);
    attribute->get_Char(&char_code);
    view.kind = kind;
    view.size = size;
    view.maker = maker;
    view.char_code = char_code;
    if (auto thumbnail = Query<IKVAThumbnail>(attribute, IID_IKVAThumbnail)) {
      view.role = "thumbnail";
      view.thumbnail = true;
      LONG form = 0, width = 0, height = 0;
      thumbnail->GetDataForm(&form);
      thumbnail->GetImageSize(&width, &height);
      view.form = form;
      view.width = width;
      view.height = height;
    } else {
      DescribeTimed(attribute.get(), &view, depth);
      if (view.role.empty() && kind == kTitleAttribute) view.role = "title";
      if (view.role.empty() || view.role == "title") DecodeValue(attribute.get(), &view);
    }
    items.push_back(std::move(view));
  }
  return items;
}

}  // namespace

std::vector<AttributeView> DescribeAttributes(IKorvelAttributeList* list) {
  return Describe(list, 0);
}

std::string TitleOf(const std::vector<AttributeView>& items) {
  for (const AttributeView& item : items) {
    if (item.role == "title" && item.has_text) return item.text;
  }
  return std::string();
}

const char* ThumbnailFormName(long form) { return form == 1 ? "GIF" : "JPEG"; }

void PrintAttributes(const std::vector<AttributeView>& items, int indent) {
  const std::string pad(static_cast<size_t>(indent), ' ');
  for (const AttributeView& item : items) {
    std::printf("%skind 0x%02X%s%s  %u bytes  maker 0x%04X  char 0x%04X", pad.c_str(), item.kind,
                item.role.empty() ? "" : " ", item.role.c_str(), item.size, item.maker,
                item.char_code);
    if (item.thumbnail) {
      std::printf("  %s %ldx%ld", ThumbnailFormName(item.form), item.width, item.height);
    }
    if (!item.structure.empty()) std::printf("  %s", item.structure.c_str());
    if (item.has_text) std::printf("  \"%s\"", item.text.c_str());
    if (!item.hex.empty()) std::printf("  [%s]", item.hex.c_str());
    std::printf("\n");
    PrintAttributes(item.children, indent + 2);
  }
}

nlohmann::json AttributesJson(const std::vector<AttributeView>& items) {
  nlohmann::json out = nlohmann::json::array();
  for (const AttributeView& item : items) {
    nlohmann::json j = {
        {"kind", item.kind}, {"size", item.size}, {"maker", item.maker}, {"char", item.char_code}};
    if (!item.role.empty()) j["role"] = item.role;
    if (item.has_text) j["text"] = item.text;
    if (!item.hex.empty()) j["hex"] = item.hex;
    if (!item.structure.empty()) j["fields"] = item.structure;
    if (item.thumbnail) {
      j["thumbnail"] = {
          {"form", ThumbnailFormName(item.form)}, {"width", item.width}, {"height", item.height}};
    }
    if (!item.children.empty()) j["children"] = AttributesJson(item.children);
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace korvel_tool
