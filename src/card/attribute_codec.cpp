/*
 * Converts the component's attribute objects into plain Attribute values and back. Reading walks a
 * list by index, finds out through its interfaces what each item is, and fills either typed
 * content or a raw value, descending into groups with a depth count. Writing visits the content
 * with Builder, which creates the matching object, and NewAttribute then sets the header fields
 * over it. Reading is lenient, so an unreadable item is skipped or left at defaults, while writing
 * throws when an object cannot be created or its content cannot be stored.
 */
#include "attribute_codec.h"

#include <memory>

#include "card_layout.h"
#include "component.h"

namespace korvel {
namespace card {
namespace {

// Groups nest; the loader bounds the depth of what it reads, this bounds what is read here.
constexpr int kMaxDepth = 64;

// The picture as it was read in: a loaded value carries the record's zero padding.
size_t PictureLength(const BYTE* data, size_t size, PictureForm form) {
  // Steps back over at most kMaxPadding zero bytes. A JPEG stored in 102 bytes that ends FF D9 00
  // 00 stops at 100, and 100 is returned because the end marker stands right before the zeros.
  size_t end = size;
  while (end > 0 && size - end < kMaxPadding && data[end - 1] == 0) --end;
  if (end == size) return size;
  const bool gif_end = form == PictureForm::kGif && end >= 1 && data[end - 1] == kGifTrailer;
  const bool jpeg_end =
      form != PictureForm::kGif && end >= 2 && data[end - 2] == 0xFF && data[end - 1] == 0xD9;
  // Without an end marker in front of them the zeros may belong to the picture, so the full size
  // is kept.
  return gif_end || jpeg_end ? end : size;
}

// The value of a plain attribute: text when its character code says so (0x84xx comes back
// converted by the component, any other non-zero code is card-encoded text already), else
// bytes.
void ReadValue(IKorvelAttribute* attribute, const Encoding& encoding, Attribute* out) {
  ScopedTaskMem<BYTE> value;
  LONG length = 0;
  // On failure both text and value stay unset, so a text attribute that could not be read differs
  // from one whose text is empty.
  if (FAILED(attribute->GetValue(&value, &length)) || value.get() == nullptr) return;
  size_t count = length > 0 ? static_cast<size_t>(length) : 0;
  // The character code must be in `out` already, since it alone decides between text and bytes.
  // The bytes 41 42 00 00 give a count of 2 here, while a byte value keeps its trailing zeros.
  if (out->char_code != 0) {
    while (count > 0 && value.get()[count - 1] == 0) --count;  // terminator and padding
    out->text = encoding.ToUtf8(std::string(reinterpret_cast<const char*>(value.get()), count));
    return;
  }
  out->value.assign(value.get(), value.get() + count);
}

// Declared ahead because Read and ReadTimed call each other for nested groups.
std::vector<Attribute> Read(IKorvelAttributeList* list, const Encoding& encoding, int depth);

// Timed-structure content; false when the attribute is none of them.
bool ReadTimed(const ComPtr<IKorvelAttribute>& attribute, const Encoding& encoding, int depth,
               Attribute* out) {
  if (auto seq = Query<IKVALSeq>(attribute, IID_IKVALSeq)) {
    ScopedRecord<_KVAL_SEQ> r;
    // A failed read still sets a default Sequence, as the other branches do for their types. The
    // content type decides the role and the class created on writing, so losing it would turn the
    // item into a plain attribute.
    if (SUCCEEDED(seq->GetSeq(&r)))
      out->content = Sequence{r->m_Repeat, r->m_Begin, r->m_End};
    else
      out->content = Sequence{};
  } else if (auto par = Query<IKVALPar>(attribute, IID_IKVALPar)) {
    ScopedRecord<_KVAL_PAR> r;
    if (SUCCEEDED(par->GetPar(&r))) {
      out->content = Parallel{r->m_Repeat, r->m_EndSync, r->m_Begin, r->m_End};
    } else {
      out->content = Parallel{};
    }
  } else if (auto media = Query<IKVALMediaObject>(attribute, IID_IKVALMediaObject)) {
    ScopedRecord<_KVAL_MEDIAOBJECT> r;
    MediaObject value;
    if (SUCCEEDED(media->GetMediaObject(&r))) {
      value = MediaObject{r->m_Type,      r->m_Fill,    r->m_Begin,           r->m_End,
                          r->m_ClipBegin, r->m_ClipEnd, Utf16ToUtf8(r->m_URI)};
    }
    out->content = value;
  } else if (auto tempo = Query<IKVALTempo>(attribute, IID_IKVALTempo)) {
    ScopedRecord<_KVAL_TEMPO> r;
    if (SUCCEEDED(tempo->GetTempo(&r)))
      out->content = Tempo{r->m_Resolution, r->m_Tempo};
    else
      out->content = Tempo{};
  } else {
    return false;
  }
  // The top list has depth 0, so lists down to depth 64 are read. An item in a list at that depth
  // is kept, but its own children are left out without an error.
  if (auto children = Query<IKorvelAttributeList>(attribute, IID_IKorvelAttributeList)) {
    if (depth < kMaxDepth) out->children = Read(children.get(), encoding, depth + 1);
  }
  return true;
}

std::vector<Attribute> Read(IKorvelAttributeList* list, const Encoding& encoding, int depth) {
  std::vector<Attribute> items;
  LONG count = 0;
  // A list that cannot be counted reads as an empty one.
  if (FAILED(list->GetCount(&count))) return items;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IKorvelAttribute> attribute;
    // Skipping makes the result shorter than the list, so an index into the returned vector need
    // not be the component's index. Use FindAttribute when the component's index is needed.
    if (FAILED(list->GetItemByIndex(i, IidPtr(attribute), attribute.out()))) continue;
    Attribute item;
    attribute->get_id(&item.kind);
    attribute->get_Size(&item.size);
    attribute->get_Maker(&item.maker);
    attribute->get_Char(&item.char_code);
    // Typed interfaces are tried before the raw value, which serves only items that answer none of
    // them. The character code has been fetched above because ReadValue depends on it.
    if (auto thumbnail = Query<IKVAThumbnail>(attribute, IID_IKVAThumbnail)) {
      item.content = ReadThumbnail(thumbnail.get());
    } else if (!ReadTimed(attribute, encoding, depth, &item)) {
      ReadValue(attribute.get(), encoding, &item);
    }
    items.push_back(std::move(item));
  }
  return items;
}

// A typed attribute of the timed structure: the object, answering `riid`, and its attribute.
template <class T>
ComPtr<T> NewTimed(REFCLSID clsid, REFIID riid, ComPtr<IKorvelAttribute>* attribute) {
  // Both pointers refer to the same new object: the typed one takes the record, the other takes
  // header fields and leads to the child list.
  auto object = Create<T>(clsid, riid, "creating a timed-structure attribute");
  *attribute = Query<IKorvelAttribute>(object, IID_IKorvelAttribute);
  if (!*attribute) throw Error(E_NOINTERFACE, "a timed-structure attribute without its record");
  return object;
}

void AddChildren(const ComPtr<IKorvelAttribute>& group, const std::vector<Attribute>& children,
                 const Encoding& encoding) {
  // Returning before the query means a group without children need not offer a list at all.
  if (children.empty()) return;
  auto list = Query<IKorvelAttributeList>(group, IID_IKorvelAttributeList);
  if (!list) throw Error(E_NOINTERFACE, "a group attribute without its children");
  for (const Attribute& child : children) {
    // NewAttribute comes back here for a child that is itself a group, so a child's whole subtree
    // is built before the child joins its parent.
    ThrowIfFailed(list->AddItem(NewAttribute(child, encoding).get()), "adding a child attribute");
  }
}

// Visitor over Attribute::content that leaves its result in `attribute`. It holds references, so
// the value and the encoding must outlive it.
struct Builder {
  const Attribute& value;
  const Encoding& encoding;
  ComPtr<IKorvelAttribute> attribute;

  void operator()(const std::monostate&) {
    attribute = Create<IKorvelAttribute>(CLSID_KorvelAttribute, IID_IKorvelAttribute,
                                         "creating an attribute");
    std::vector<BYTE> bytes = value.value;
    // Text, when present, takes the place of the raw bytes. The letter A becomes 00 41 under a
    // wide code and otherwise whatever the card's encoding gives for it.
    if (value.text) {
      if ((value.char_code & kWideTextMask) == kWideText) {
        bytes = Utf8ToUtf16BigEndian(*value.text);
      } else {
        const std::string encoded = encoding.FromUtf8(*value.text);
        bytes.assign(encoded.begin(), encoded.end());
      }
    }
    // A plain attribute gets its character code here, which is why NewAttribute sets it for typed
    // ones only.
    attribute->put_Char(value.char_code);
    ThrowIfFailed(attribute->PutValue(bytes.data(), static_cast<LONG>(bytes.size())),
                  "storing an attribute's value");
  }
  void operator()(const Thumbnail& picture) {
    auto thumbnail =
        Create<IKVAThumbnail>(CLSID_KVAThumbnail, IID_IKVAThumbnail, "creating a thumbnail");
    ThrowIfFailed(thumbnail->PutDataForm(static_cast<LONG>(picture.form)),
                  "storing the picture's form");
    ThrowIfFailed(thumbnail->PutImageSize(picture.width, picture.height),
                  "storing the picture's size");
    ThrowIfFailed(
        thumbnail->PutData(static_cast<LONG>(picture.picture.size()), picture.picture.data()),
        "storing the picture");
    attribute = Query<IKorvelAttribute>(thumbnail, IID_IKorvelAttribute);
  }
  // Stores the group's own record first, then its children through the list interface of the same
  // object. Parallel groups do the same.
  void operator()(const Sequence& s) {
    auto seq = NewTimed<IKVALSeq>(CLSID_KVALSeq, IID_IKVALSeq, std::addressof(attribute));
    _KVAL_SEQ record = {s.repeat, s.begin, s.end};
    ThrowIfFailed(seq->PutSeq(&record), "storing a sequence");
    AddChildren(attribute, value.children, encoding);
  }
  void operator()(const Parallel& p) {
    auto par = NewTimed<IKVALPar>(CLSID_KVALPar, IID_IKVALPar, std::addressof(attribute));
    _KVAL_PAR record = {p.repeat, p.end_sync, p.begin, p.end};
    ThrowIfFailed(par->PutPar(&record), "storing a parallel group");
    AddChildren(attribute, value.children, encoding);
  }
  void operator()(const MediaObject& m) {
    auto media = NewTimed<IKVALMediaObject>(CLSID_KVALMediaObject, IID_IKVALMediaObject,
                                            std::addressof(attribute));
    // The record only borrows this string, so it has to live until PutMediaObject has returned.
    ScopedBstr uri = Utf8Bstr(m.uri);
    _KVAL_MEDIAOBJECT record = {m.type,       m.fill,     m.begin,  m.end,
                                m.clip_begin, m.clip_end, uri.get()};
    ThrowIfFailed(media->PutMediaObject(&record), "storing the media object " + m.uri);
  }
  void operator()(const Tempo& t) {
    auto tempo = NewTimed<IKVALTempo>(CLSID_KVALTempo, IID_IKVALTempo, std::addressof(attribute));
    _KVAL_TEMPO record = {t.resolution, t.tempo};
    ThrowIfFailed(tempo->PutTempo(&record), "storing a tempo setting");
  }
};

}  // namespace

std::vector<Attribute> ReadAttributes(IKorvelAttributeList* list, const Encoding& encoding) {
  return Read(list, encoding, 0);
}

ComPtr<IKorvelAttribute> NewAttribute(const Attribute& value, const Encoding& encoding) {
  Builder builder{value, encoding, nullptr};
  std::visit(builder, value.content);
  // Catches a thumbnail object without the attribute interface; the timed types have already
  // thrown in NewTimed.
  if (!builder.attribute) throw Error(E_NOINTERFACE, "an attribute without its record");
  // Typed attributes keep the header fields their class gives them unless asked otherwise.
  const bool plain = std::holds_alternative<std::monostate>(value.content);
  // A plain attribute gets its kind and maker even when they are 0. For a typed one 0 means not
  // asked for: a Sequence with maker 0 keeps the maker its class set.
  if (plain || value.kind != 0) builder.attribute->put_id(value.kind);
  if (plain || value.maker != 0) builder.attribute->put_Maker(value.maker);
  if (!plain && value.char_code != 0) builder.attribute->put_Char(value.char_code);
  return builder.attribute;
}

ComPtr<IKorvelAttributeList2> NewAttributeList(const std::vector<Attribute>& values,
                                               const Encoding& encoding) {
  auto list = Create<IKorvelAttributeList2>(CLSID_KorvelAttributeList, IID_IKorvelAttributeList2,
                                            "creating an attribute list");
  for (const Attribute& value : values) {
    ThrowIfFailed(list->AddItem(NewAttribute(value, encoding).get()), "adding an attribute");
  }
  return list;
}

LONG FindThumbnail(IKorvelAttributeList* list) { return FindAttribute(list, kThumbnailAttribute); }

// Unlike Read, this throws on an item it cannot fetch. Passing over it could yield -1 for an
// attribute that exists, and a caller that then adds one would leave two. With duplicates the
// first index is returned.
LONG FindAttribute(IKorvelAttributeList* list, BYTE wanted) {
  LONG count = 0;
  ThrowIfFailed(list->GetCount(&count), "counting the attributes");
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IKorvelAttribute> item;
    ThrowIfFailed(list->GetItemByIndex(i, IidPtr(item), item.out()), "reading an attribute");
    BYTE kind = 0;
    item->get_id(&kind);
    if (kind == wanted) return i;
  }
  return -1;
}

Thumbnail ReadThumbnail(IKVAThumbnail* thumbnail) {
  Thumbnail out;
  LONG form = 0, width = 0, height = 0;
  thumbnail->GetDataForm(&form);
  thumbnail->GetImageSize(&width, &height);
  // Only 1 reads as GIF; any other number, including the initial 0, reads as JPEG.
  out.form = form == 1 ? PictureForm::kGif : PictureForm::kJpeg;
  out.width = width;
  out.height = height;
  ScopedTaskMem<BYTE> data;
  LONG size = 0;
  // When no data comes back the picture stays empty and the form and size are still returned.
  if (SUCCEEDED(thumbnail->GetData(&size, &data)) && data.get() != nullptr && size > 0) {
    const size_t length = PictureLength(data.get(), static_cast<size_t>(size), out.form);
    out.picture.assign(data.get(), data.get() + length);
  }
  return out;
}

}  // namespace card

// ---- Attribute values ------------------------------------------------------------------------

const char* PictureFormName(PictureForm form) { return form == PictureForm::kGif ? "GIF" : "JPEG"; }

std::string Attribute::role() const {
  struct Role {
    const char* operator()(const std::monostate&) const { return nullptr; }
    const char* operator()(const Thumbnail&) const { return "thumbnail"; }
    const char* operator()(const Sequence&) const { return "sequence"; }
    const char* operator()(const Parallel&) const { return "parallel"; }
    const char* operator()(const MediaObject&) const { return "media"; }
    const char* operator()(const Tempo&) const { return "tempo"; }
  };
  // Typed content names the role whatever the kind says; the kind counts only for plain
  // attributes, where one that is no title gives "".
  if (const char* role = std::visit(Role{}, content)) return role;
  return kind == card::kTitleAttribute ? "title" : "";
}

Attribute Attribute::Title(const std::string& text) {
  Attribute title;
  title.kind = card::kTitleAttribute;
  // The wide code makes NewAttribute store the text as big-endian UTF-16, independent of the
  // card's encoding.
  title.char_code = kWideText;
  title.text = text;
  return title;
}

namespace {
Attribute Typed(uint8_t kind, Attribute::Content content, std::vector<Attribute> children) {
  Attribute attribute;
  attribute.kind = kind;
  attribute.content = std::move(content);
  attribute.children = std::move(children);
  return attribute;
}
}  // namespace

Attribute Attribute::Of(const Sequence& sequence, std::vector<Attribute> children) {
  return Typed(card::kSequenceAttribute, sequence, std::move(children));
}
Attribute Attribute::Of(const Parallel& parallel, std::vector<Attribute> children) {
  return Typed(card::kParallelAttribute, parallel, std::move(children));
}
Attribute Attribute::Of(const MediaObject& media) {
  return Typed(card::kMediaAttribute, media, {});
}
Attribute Attribute::Of(const Tempo& tempo) { return Typed(card::kTempoAttribute, tempo, {}); }
Attribute Attribute::Of(const Thumbnail& thumbnail) {
  return Typed(card::kThumbnailAttribute, thumbnail, {});
}

// Looks at the top level only, not into children. A title without text is passed over in favour of
// a later one that has it, and "" means none was found.
std::string TitleOf(const std::vector<Attribute>& attributes) {
  for (const Attribute& item : attributes) {
    if (item.is_title() && item.text) return *item.text;
  }
  return std::string();
}

}  // namespace korvel
