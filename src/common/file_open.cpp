#include "common/file_open.h"

#include "korvel/result_codes.h"

namespace korvel {

HRESULT MapOpenError(uint32_t platform_error, FileIntent intent) {
  if (platform_error == platform::kErrorPathNotFound) return E_INVALIDARG;
  if (platform_error == platform::kErrorWriteProtect) return KV_E_WRITE_PROTECTED;
  return intent == FileIntent::kCreate ? KV_E_CREATE_FAILED : KV_E_OPEN_FAILED;
}

HRESULT OpenWithIntent(const std::string& path, DWORD access, DWORD share, FileIntent intent,
                       platform::FileHandle* file) {
  *file = platform::OpenFile(path.c_str(), access, share,
                             intent == FileIntent::kCreate ? platform::Disposition::kCreateAlways
                                                           : platform::Disposition::kOpenExisting);
  if (*file == platform::kNoFile) return MapOpenError(platform::GetLastError(), intent);
  return S_OK;
}

}  // namespace korvel
