#include "attributes/korvel_attribute_factory.h"

#include "attributes/attribute_layout.h"
#include "korvel/comptr.h"
#include "shell/class_creators.h"

namespace korvel {

void* CKorvelAttributeFactory::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IKorvelAttributeFactory)) {
    return static_cast<IKorvelAttributeFactory*>(this);
  }
  return nullptr;
}

HRESULT CKorvelAttributeFactory::CreateAttribute(BYTE id, const GUID* riid, void** ppAttribute) {
  if (ppAttribute == nullptr) return E_POINTER;
  *ppAttribute = nullptr;
  if (riid == nullptr) return E_POINTER;
  return CreateInstance(
      id == attribute_layout::kThumbnailKind ? CLSID_KVAThumbnail : CLSID_KorvelAttribute, *riid,
      ppAttribute);
}

HRESULT CKorvelAttributeFactory::LoadAttribute(LONG hFile, BYTE id, const GUID* riid,
                                               void** ppAttribute) {
  if (ppAttribute == nullptr) return E_POINTER;
  *ppAttribute = nullptr;
  if (riid == nullptr) return E_POINTER;
  ComPtr<IKorvelAttribute> attribute;
  HRESULT hr = CreateAttribute(id, IidPtr(attribute), attribute.out());
  if (FAILED(hr)) return hr;
  hr = attribute->Load(hFile, id);
  if (FAILED(hr)) return hr;
  return attribute->QueryInterface(*riid, ppAttribute);
}

HRESULT CreateKorvelAttributeFactory(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKorvelAttributeFactory>(outer, riid, ppv);
}

}  // namespace korvel
