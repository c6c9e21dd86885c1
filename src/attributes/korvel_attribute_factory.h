// The default attribute factory: kind 0x71 makes a thumbnail, every other kind a plain
// attribute.
#ifndef KORVEL_SRC_ATTRIBUTES_KORVEL_ATTRIBUTE_FACTORY_H_
#define KORVEL_SRC_ATTRIBUTES_KORVEL_ATTRIBUTE_FACTORY_H_

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "shell/com_object.h"

namespace korvel {

// What the attribute factories share: the interface, and CreateAttribute, which makes an
// object of the class `ClassOfKind` gives for the kind.
class AttributeFactory : public ComObject<IKorvelAttributeFactory> {
 public:
  explicit AttributeFactory(IUnknown* outer) : ComObject(outer) {}

  // A new, not aggregated object for `id`, answering `riid`. The kind is not set.
  HRESULT CreateAttribute(BYTE id, const GUID* riid, void** ppAttribute) override;

 protected:
  void* FindInterface(REFIID riid) override;
  // The class the factory's kind table gives for records of kind `id`.
  virtual REFCLSID ClassOfKind(BYTE id) const = 0;
};

class CKorvelAttributeFactory : public AttributeFactory {
 public:
  explicit CKorvelAttributeFactory(IUnknown* outer) : AttributeFactory(outer) {}

  // Creates through CreateAttribute, then lets the object read the rest of the record.
  HRESULT LoadAttribute(LONG hFile, BYTE id, const GUID* riid, void** ppAttribute) override;

 protected:
  REFCLSID ClassOfKind(BYTE id) const override;
};

// What every factory's LoadAttribute starts with: the object `factory` creates for `id`, after
// it has read the rest of its record at the handle's position.
HRESULT CreateAndLoad(IKorvelAttributeFactory* factory, LONG hFile, BYTE id,
                      ComPtr<IKorvelAttribute>& attribute);

}  // namespace korvel

#endif  // KORVEL_SRC_ATTRIBUTES_KORVEL_ATTRIBUTE_FACTORY_H_
