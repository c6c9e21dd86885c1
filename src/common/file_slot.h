// The one open file of a file-class object: its handle and name from Open or Create until
// Close. Open and Create close a file the slot already holds.
#ifndef KORVEL_SRC_COMMON_FILE_SLOT_H_
#define KORVEL_SRC_COMMON_FILE_SLOT_H_

#include <string>

#include "common/file_open.h"
#include "korvel/platform.h"

namespace korvel {

class FileSlot {
 public:
  FileSlot() = default;
  ~FileSlot();  // closes the handle, writing nothing
  FileSlot(const FileSlot&) = delete;
  FileSlot& operator=(const FileSlot&) = delete;

  // Converts `name` (E_INVALIDARG when null or too long), closes any file held, then opens or
  // creates with the caller's masks and the shared error mapping. On failure the slot holds no
  // file, except when the file held cannot be closed: KV_E_CLOSE_FAILED, and the slot keeps it.
  HRESULT Open(const OLECHAR* name, DWORD access, DWORD share, FileIntent intent);
  // Closes the handle: S_OK; S_FALSE when nothing is open; KV_E_CLOSE_FAILED when the platform
  // refuses (the slot then still holds the file).
  HRESULT Close();

  bool is_open() const { return handle_ != platform::kNoFile; }
  platform::FileHandle handle() const { return handle_; }
  // The handle as the interfaces pass it (`long`), 0 when no file is open.
  LONG handle_value() const { return static_cast<LONG>(handle_); }
  const std::string& path() const { return path_; }
  DWORD access() const { return access_; }

 private:
  platform::FileHandle handle_ = platform::kNoFile;
  std::string path_;
  DWORD access_ = 0;
};

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_FILE_SLOT_H_
