#include "common/file_slot.h"

#include "common/text_fields.h"
#include "korvel/result_codes.h"

namespace korvel {

FileSlot::~FileSlot() {
  if (is_open()) platform::CloseFile(handle_);
}

HRESULT FileSlot::Open(const OLECHAR* name, DWORD access, DWORD share, FileIntent intent) {
  std::string path;
  HRESULT hr = PathFromBstr(name, &path);
  if (FAILED(hr)) return hr;
  // A file that cannot be closed stays held: forgetting it would leak the handle and keep
  // its share claim on the card until the process ends.
  if (is_open()) {
    if (!platform::CloseFile(handle_)) return KV_E_CLOSE_FAILED;
    handle_ = platform::kNoFile;
  }
  hr = OpenWithIntent(path, access, share, intent, &handle_);
  if (FAILED(hr)) return hr;
  path_ = std::move(path);
  access_ = access;
  return S_OK;
}

HRESULT FileSlot::Close() {
  if (!is_open()) return S_FALSE;
  if (!platform::CloseFile(handle_)) return KV_E_CLOSE_FAILED;
  handle_ = platform::kNoFile;
  return S_OK;
}

}  // namespace korvel
