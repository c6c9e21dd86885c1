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
  kCreateNew,     // creates a file that must not exist yet; failures: as kCreate
};

// Path not found → E_INVALIDARG; write protected → KV_E_WRITE_PROTECTED; otherwise the code
// of the intent.
HRESULT MapOpenError(uint32_t platform_error, FileIntent intent);

// Opens or creates `path` with the caller's access and share masks. On failure `*file` is
// kNoFile and the mapped code is returned.
HRESULT OpenWithIntent(const std::string& path, DWORD access, DWORD share, FileIntent intent,
                       platform::FileHandle* file);

// Takes the name `path` for a file still to be written: makes it as an empty file,
// exclusively, never through a link. S_OK when made; S_FALSE when the name is taken (by a
// file, a directory or a link); KV_E_CLOSE_FAILED, with the file removed again, when it cannot
// be closed; otherwise the mapped code of kCreate.
HRESULT ReserveFile(const std::string& path);

// Removes `path` when it is an empty file (a reservation nothing was written to).
void RemoveIfEmpty(const std::string& path);

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_FILE_OPEN_H_
