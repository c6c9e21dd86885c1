/*
 * Loads album attribute records, choosing a class by the record's kind and, for a sequence or
 * parallel group, reading on through its end record. A group's list gets its own factory one level
 * deeper, so nested groups come back through LoadAttribute until the depth limit stops them. That
 * factory must be set before the list's Load runs, because the children are made through it.
 */
#include "album/kval_factory.h"

#include "album/album_layout.h"
#include "attributes/attribute_layout.h"
#include "attributes/korvel_attribute_factory.h"
#include "common/out_param.h"
#include "korvel/comptr.h"
#include "shell/class_creators.h"

namespace korvel {

using namespace album_layout;

namespace {

// The kind of the record that ends the children of a group of kind `id`; 0 when `id` is not
// a group.
BYTE EndKindOf(BYTE id) {
  switch (id) {
    case kSeqKind:
      return kSeqEndKind;
    case kParKind:
      return kParEndKind;
    default:
      return 0;
  }
}

}  // namespace

HRESULT CKVALFactory::CreateForDepth(unsigned depth, IKorvelAttributeFactory** factory) {
  const HRESULT hr = CreateComObject<CKVALFactory>(nullptr, IID_IKorvelAttributeFactory,
                                                   reinterpret_cast<void**>(factory));
  if (FAILED(hr)) return hr;
  // Creation leaves depth_ at 0, so the level is set afterwards.
  static_cast<CKVALFactory*>(*factory)->depth_ = depth;
  return S_OK;
}

REFCLSID CKVALFactory::ClassOfKind(BYTE id) const {
  switch (id) {
    case kSeqKind:
      return CLSID_KVALSeq;
    case kParKind:
      return CLSID_KVALPar;
    case kMediaObjectKind:
      return CLSID_KVALMediaObject;
    case kTempoKind:
      return CLSID_KVALTempo;
    default:
      return CLSID_KorvelAttribute;
  }
}

HRESULT CKVALFactory::LoadAttribute(LONG hFile, BYTE id, const GUID* riid, void** ppAttribute) {
  const HRESULT ready = BeginInterfaceOut(riid, ppAttribute);
  if (FAILED(ready)) return ready;
  const BYTE end_kind = EndKindOf(id);
  // Refused before the group is created or its record loaded. The outermost factory has depth 0,
  // so kMaxNestingDepth groups can nest, and a factory at the limit still loads records without
  // children.
  if (end_kind != 0 && depth_ >= kMaxNestingDepth) return KV_E_NOT_VALID_FILE;

  ComPtr<IKorvelAttribute> attribute;
  HRESULT hr = CreateAndLoad(this, hFile, id, attribute);
  if (FAILED(hr)) return hr;

  if (end_kind != 0) {
    ComPtr<IKorvelAttributeList> children;
    hr = attribute.As(children);
    ComPtr<IKorvelAttributeFactory> nested;
    if (SUCCEEDED(hr)) hr = CreateForDepth(depth_ + 1, &nested);
    if (SUCCEEDED(hr)) hr = children->SetAttributeFactory(nested.get());
    // No end offset: the children run up to and including the end record.
    if (SUCCEEDED(hr)) hr = children->Load(hFile, attribute_layout::kNoBound, end_kind);
    if (FAILED(hr)) return hr;
  }
  // The object is handed over only here, so a group whose children fail to load is released
  // instead of being returned half filled.
  return attribute->QueryInterface(*riid, ppAttribute);
}

HRESULT CreateKVALFactory(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKVALFactory>(outer, riid, ppv);
}

}  // namespace korvel
