// What the library's own classes may ask of an attribute list beyond its public interfaces:
// saving a region without the length word (album files keep their header as it is), and the
// cursor. Answered by CKorvelAttributeList through QueryInterface, so an aggregating object
// reaches it through the inner list's own IUnknown.
#ifndef KORVEL_SRC_ATTRIBUTES_ATTRIBUTE_LIST_INTERNAL_H_
#define KORVEL_SRC_ATTRIBUTES_ATTRIBUTE_LIST_INTERNAL_H_

#include "korvel/comptr.h"
#include "korvel/korvel.h"

namespace korvel {

// Not in the type library and not exported.
extern const IID IID_IKorvelAttributeListInternal;

struct IKorvelAttributeListInternal : public IUnknown {
  // Save exactly, except that nothing is written at file offset 20.
  virtual HRESULT SaveWithoutLengthWord(LONG hFile, ULONG lEnd) = 0;
  // The item under the cursor as `riid`: E_FAIL while the cursor is unset, S_FALSE (and a
  // null result) when it stands at or beyond the end. The cursor does not move.
  virtual HRESULT GetCurrentItem(const GUID* riid, void** ppAttribute) = 0;
  // Sets the cursor to the first item (unset when the list is empty). S_OK.
  virtual HRESULT ResetCurrentItem() = 0;

 protected:
  ~IKorvelAttributeListInternal() = default;
};

template <>
struct InterfaceId<IKorvelAttributeListInternal> {
  static const IID& value() { return IID_IKorvelAttributeListInternal; }
};

// Saves the list behind `list` without the length word: E_NOINTERFACE when `list` is not one
// of the library's lists (it answers no IKorvelAttributeListInternal).
HRESULT SaveListWithoutLengthWord(IUnknown* list, LONG hFile, ULONG lEnd);

}  // namespace korvel

#endif  // KORVEL_SRC_ATTRIBUTES_ATTRIBUTE_LIST_INTERNAL_H_
