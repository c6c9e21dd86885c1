/*
 * Turns a record's kind byte into an attribute object, optionally filled from a file. Loading goes
 * through CreateAndLoad, which calls the factory's own CreateAttribute, which in turn asks the
 * virtual ClassOfKind, so a derived factory changes what is made by overriding that alone.
 */
#include "attributes/korvel_attribute_factory.h"

#include "attributes/attribute_layout.h"
#include "common/out_param.h"
#include "korvel/comptr.h"
#include "shell/class_creators.h"

namespace korvel {

void* AttributeFactory::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IKorvelAttributeFactory)) {
    return static_cast<IKorvelAttributeFactory*>(this);
  }
  return nullptr;
}

HRESULT AttributeFactory::CreateAttribute(BYTE id, const GUID* riid, void** ppAttribute) {
  const HRESULT ready = BeginInterfaceOut(riid, ppAttribute);
  if (FAILED(ready)) return ready;
  // riid may be dereferenced only after BeginInterfaceOut has succeeded.
  return CreateInstance(ClassOfKind(id), *riid, ppAttribute);
}

REFCLSID CKorvelAttributeFactory::ClassOfKind(BYTE id) const {
  return id == attribute_layout::kThumbnailKind ? CLSID_KVAThumbnail : CLSID_KorvelAttribute;
}

HRESULT CKorvelAttributeFactory::LoadAttribute(LONG hFile, BYTE id, const GUID* riid,
                                               void** ppAttribute) {
  const HRESULT ready = BeginInterfaceOut(riid, ppAttribute);
  if (FAILED(ready)) return ready;
  // Loaded through IKorvelAttribute first and queried for the caller's interface last, so a failed
  // load hands out nothing and releases the object.
  ComPtr<IKorvelAttribute> attribute;
  HRESULT hr = CreateAndLoad(this, hFile, id, attribute);
  if (FAILED(hr)) return hr;
  return attribute->QueryInterface(*riid, ppAttribute);
}

HRESULT CreateAndLoad(IKorvelAttributeFactory* factory, LONG hFile, BYTE id,
                      ComPtr<IKorvelAttribute>& attribute) {
  attribute.Reset();
  const HRESULT hr = factory->CreateAttribute(id, IidPtr(attribute), attribute.out());
  if (FAILED(hr)) return hr;
  // Also sets the kind, which CreateAttribute leaves unset.
  return attribute->Load(hFile, id);
}

HRESULT CreateKorvelAttributeFactory(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKorvelAttributeFactory>(outer, riid, ppv);
}

}  // namespace korvel
