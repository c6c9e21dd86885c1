// CKorvelNameFile: reads and writes the card's 816-byte name file.
#ifndef KORVEL_SRC_NAMEFILE_KORVEL_NAME_FILE_H_
#define KORVEL_SRC_NAMEFILE_KORVEL_NAME_FILE_H_

#include <cstdint>

#include "common/cx_critical_section.h"
#include "common/file_object.h"
#include "common/file_slot.h"
#include "korvel/korvel.h"
#include "namefile/name_file_layout.h"
#include "shell/com_object.h"

namespace korvel {

class CKorvelNameFile : public FileObject<IKorvelNameFile> {
 public:
  explicit CKorvelNameFile(IUnknown* outer);

  HRESULT Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) override;
  HRESULT Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) override;
  HRESULT Close() override;
  // Flush, GetProperty, PutProperty and the Handle property: FileObject's.
  HRESULT GetHeader(_KVN_FILEHEADER** ppData) override;
  HRESULT InitHeader(_KVN_FILEHEADER* pData) override;
  HRESULT PutHeader(_KVN_FILEHEADER* pData) override;

 protected:
  void* FindInterface(REFIID riid) override;

 private:
  // Opens or creates after closing any file held, as Close does.
  HRESULT OpenSlot(BSTR name, ULONG access, ULONG share, FileIntent intent);

  uint8_t empty_image_[name_file::kFileSize] = {};  // what Create writes
};

}  // namespace korvel

#endif  // KORVEL_SRC_NAMEFILE_KORVEL_NAME_FILE_H_
