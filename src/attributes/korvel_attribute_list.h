// An ordered list of attributes and the attribute region it is loaded from and saved as.
#ifndef KORVEL_SRC_ATTRIBUTES_KORVEL_ATTRIBUTE_LIST_H_
#define KORVEL_SRC_ATTRIBUTES_KORVEL_ATTRIBUTE_LIST_H_

#include <cstddef>
#include <optional>
#include <vector>

#include "attributes/attribute_list_internal.h"
#include "common/cx_critical_section.h"
#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "korvel/platform.h"
#include "shell/com_object.h"

namespace korvel {

// Every operation holds the list's lock from start to end.
class CKorvelAttributeList : public ComObject<IKorvelAttributeList2, IKorvelAttributeListInternal> {
 public:
  explicit CKorvelAttributeList(IUnknown* outer) : ComObject(outer) {}
  ~CKorvelAttributeList() override;

  // IKorvelAttributeList
  HRESULT GetCount(LONG* pCount) override;
  HRESULT GetItemByIndex(LONG i, const GUID* riid, void** ppAttribute) override;
  HRESULT GetItemById(LONG id, const GUID* riid, void** ppAttribute) override;
  HRESULT AddItem(IKorvelAttribute* pAttribute) override;
  HRESULT InsertItem(LONG iItem, IKorvelAttribute* pAttribute) override;
  HRESULT DeleteItem(LONG iItem) override;
  HRESULT DeleteAllItems() override;
  HRESULT Load(LONG hFile, ULONG lEnd, BYTE idTerminator) override;
  HRESULT Unload() override;
  HRESULT Save(LONG hFile, ULONG lEnd) override;
  HRESULT SetAttributeFactory(IKorvelAttributeFactory* pFactory) override;
  // IKorvelAttributeList2
  HRESULT GetListData(LONG* pListSize, BYTE** ppListData) override;
  // Reachable by the class and by the library's own classes (attribute_list_internal.h).
  HRESULT GetCurrentItem(const GUID* riid, void** ppAttribute) override;
  HRESULT ResetCurrentItem() override;
  HRESULT SaveWithoutLengthWord(LONG hFile, ULONG lEnd) override;

 protected:
  void* FindInterface(REFIID riid) override;

 private:
  // Inserts at `index` (at most the count), taking a reference. E_OUTOFMEMORY when the items
  // cannot grow.
  HRESULT InsertAt(size_t index, IKorvelAttribute* attribute);
  HRESULT SaveRegion(LONG hFile, ULONG lEnd, bool write_length_word);
  HRESULT EnsureFactory();

  std::optional<size_t> cursor_;
  std::vector<ComPtr<IKorvelAttribute>> items_;
  ComPtr<IKorvelAttributeFactory> factory_;
  CXCriticalSection lock_;
};

}  // namespace korvel

#endif  // KORVEL_SRC_ATTRIBUTES_KORVEL_ATTRIBUTE_LIST_H_
