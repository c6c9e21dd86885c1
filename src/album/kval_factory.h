// The album attribute factory: kinds 0x81, 0x83, 0x85 and 0x86 make the timed-structure
// attributes, every other kind a plain attribute. Loading a sequence or parallel group also
// loads its children, through a factory one level deeper, up to and including the end record.
#ifndef KORVEL_SRC_ALBUM_KVAL_FACTORY_H_
#define KORVEL_SRC_ALBUM_KVAL_FACTORY_H_

#include "attributes/korvel_attribute_factory.h"
#include "korvel/korvel.h"

namespace korvel {

class CKVALFactory : public AttributeFactory {
 public:
  explicit CKVALFactory(IUnknown* outer) : AttributeFactory(outer) {}

  // A factory for the children of a group loaded at nesting level `depth` - 1.
  static HRESULT CreateForDepth(unsigned depth, IKorvelAttributeFactory** factory);

  // Creates through CreateAttribute and lets the object read the rest of the record; a group
  // reads its children too. 0x80041002 for a group nested deeper than kMaxNestingDepth.
  HRESULT LoadAttribute(LONG hFile, BYTE id, const GUID* riid, void** ppAttribute) override;

 protected:
  REFCLSID ClassOfKind(BYTE id) const override;

 private:
  unsigned depth_ = 0;  // groups that enclose the records this factory loads
};

}  // namespace korvel

#endif  // KORVEL_SRC_ALBUM_KVAL_FACTORY_H_
