// The thumbnail attribute (kind 0x71): a JPEG or GIF picture kept in an inner plain attribute
// that it aggregates, so that the record on disk is an ordinary attribute record. The data
// form lives in the low byte of the inner Char, the image size in the inner ReservedA.
#ifndef KORVEL_SRC_ATTRIBUTES_KVA_THUMBNAIL_H_
#define KORVEL_SRC_ATTRIBUTES_KVA_THUMBNAIL_H_

#include <cstdint>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "shell/com_object.h"

namespace korvel {

// A picture side in hundredths of a millimetre as pixels at `pixels_per_inch`, truncated.
int32_t PixelsFromHimetric(int32_t himetric, int32_t pixels_per_inch);

class CKVAThumbnail : public ComObject<IKVAThumbnail, IKorvelAttributeRenderer2> {
 public:
  explicit CKVAThumbnail(IUnknown* outer) : ComObject(outer) {}
  // Creates the inner attribute with this object as its outer one; kind 0x71, Char 0.
  HRESULT FinalConstruct() override;

  // IKVAThumbnail
  HRESULT GetDataForm(LONG* pDataForm) override;
  HRESULT PutDataForm(LONG DataForm) override;
  HRESULT GetImageSize(LONG* pWidth, LONG* pHeight) override;
  HRESULT PutImageSize(LONG Width, LONG Height) override;
  HRESULT GetData(LONG* pSize, BYTE** ppData) override;
  HRESULT PutData(LONG Size, const BYTE* pData) override;
  HRESULT WriteToFile(BSTR FileName) override;
  // The data is stored before the extension and the picture are looked at, so a failure
  // after that point leaves the new data in place.
  HRESULT ReadFromFile(BSTR FileName, LONG lFileType) override;
  // IKorvelAttributeRenderer(2): passed on to the inner attribute.
  HRESULT SaveAttribute(LONG hFile, ULONG dwEnd) override;
  HRESULT GetAttributeData(LONG* pSize, BYTE** ppData) override;

 protected:
  void* FindInterface(REFIID riid) override;
  // IKorvelAttribute and IKorvelAttribute2 come from the inner attribute.
  HRESULT QueryInnerInterface(REFIID riid, void** ppv) override;

 private:
  HRESULT Inner(IKorvelAttribute2** attribute);
  // The inner attribute and the header word its `get` reads.
  HRESULT InnerWord(HRESULT (IKorvelAttribute2::*get)(USHORT*),
                    ComPtr<IKorvelAttribute2>& attribute, USHORT* word);

  ComPtr<IUnknown> inner_;  // the inner attribute's own, non-delegating IUnknown
};

}  // namespace korvel

#endif  // KORVEL_SRC_ATTRIBUTES_KVA_THUMBNAIL_H_
