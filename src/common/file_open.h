// Opening and creating the files of the file classes, with the one mapping of platform
// failures to result codes that every file class shares.
#ifndef KORVEL_SRC_COMMON_FILE_OPEN_H_
#define KORVEL_SRC_COMMON_FILE_OPEN_H_

#include <string>

#include "korvel/platform.h"

namespace korvel {

enum class FileIntent {
  kOpenExisting,  // failures other than the two named ones: KV_E_OPEN_FAILED
  kCreate,        // creates or replaces; other failures: KV_E_CREATE_FAILED
};

// Path not found → E_INVALIDARG; write protected → KV_E_WRITE_PROTECTED; otherwise the code
// of the intent.
HRESULT MapOpenError(uint32_t platform_error, FileIntent intent);

// Opens or creates `path` with the caller's access and share masks. On failure `*file` is
// kNoFile and the mapped code is returned.
HRESULT OpenWithIntent(const std::string& path, DWORD access, DWORD share, FileIntent intent,
                       platform::FileHandle* file);

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_FILE_OPEN_H_
