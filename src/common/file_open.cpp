/*
 * Opens, creates and reserves files through the platform layer and turns its last error into
 * result codes. ReserveFile takes a name by leaving an empty file there, and RemoveIfEmpty gives
 * such a name back if the file still has no bytes.
 */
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
  platform::Disposition disposition = platform::Disposition::kOpenExisting;
  if (intent == FileIntent::kCreate) disposition = platform::Disposition::kCreateAlways;
  if (intent == FileIntent::kCreateNew) disposition = platform::Disposition::kCreateNew;
  *file = platform::OpenFile(path.c_str(), access, share, disposition);
  if (*file == platform::kNoFile) {
    // kCreateNew is passed on as kCreate, since MapOpenError would otherwise answer
    // KV_E_OPEN_FAILED for it.
    return MapOpenError(platform::GetLastError(),
                        intent == FileIntent::kOpenExisting ? intent : FileIntent::kCreate);
  }
  return S_OK;
}

HRESULT ReserveFile(const std::string& path) {
  // The file is only made and closed again: an open without access that shares everything
  // takes no share locks.
  const platform::FileHandle file = platform::OpenFile(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, platform::Disposition::kCreateNew);
  if (file == platform::kNoFile) {
    const uint32_t error = platform::GetLastError();
    // S_FALSE passes SUCCEEDED, so a caller has to compare with S_OK to know that the name is its
    // own.
    if (error == platform::kErrorFileExists) return S_FALSE;
    return MapOpenError(error, FileIntent::kCreate);
  }
  if (!platform::CloseFile(file)) {
    // A handle that stays open keeps no name taken.
    platform::DeleteFile(path.c_str());
    return KV_E_CLOSE_FAILED;
  }
  return S_OK;
}

void RemoveIfEmpty(const std::string& path) {
  const platform::FileHandle file =
      platform::OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         platform::Disposition::kOpenExisting);
  if (file == platform::kNoFile) return;
  // The size is taken while the handle is open, and the handle is closed before the file may be
  // deleted.
  const DWORD size = platform::GetFileSize(file);
  platform::CloseFile(file);
  if (size == 0) platform::DeleteFile(path.c_str());
}

}  // namespace korvel
