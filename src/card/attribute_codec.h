// Attribute lists of the component to Attribute values and back.
#ifndef KORVEL_SRC_CARD_ATTRIBUTE_CODEC_H_
#define KORVEL_SRC_CARD_ATTRIBUTE_CODEC_H_

#include <korvel/card_values.h>
#include <korvel/comptr.h>
#include <korvel/korvel.h>

#include <vector>

#include "text_encoding.h"

namespace korvel {
namespace card {

// Every item of `list`, groups with their children. Runs in the caller's TextScope.
std::vector<Attribute> ReadAttributes(IKorvelAttributeList* list, const Encoding& encoding);

// A new component attribute (or a new list of them) holding the values.
ComPtr<IKorvelAttribute> NewAttribute(const Attribute& value, const Encoding& encoding);
ComPtr<IKorvelAttributeList2> NewAttributeList(const std::vector<Attribute>& values,
                                               const Encoding& encoding);

// The first attribute of kind `kind` in `list`: its index, or -1.
LONG FindAttribute(IKorvelAttributeList* list, BYTE kind);
// The thumbnail attribute of `list`: its index, or -1.
LONG FindThumbnail(IKorvelAttributeList* list);
// The picture of a thumbnail object, without the record's padding.
Thumbnail ReadThumbnail(IKVAThumbnail* thumbnail);

}  // namespace card
}  // namespace korvel

#endif  // KORVEL_SRC_CARD_ATTRIBUTE_CODEC_H_
