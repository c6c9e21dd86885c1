// The name of the memory image of a list file: the file name from its ninth character on, so
// that every object, in any process, naming the same list file reaches the same image. The
// shared-memory layer escapes whatever the name holds (separators too) into one name of its
// own namespace.
#ifndef KORVEL_SRC_PBLIST_IMAGE_NAME_H_
#define KORVEL_SRC_PBLIST_IMAGE_NAME_H_

#include <string>

#include "common/text_fields.h"
#include "korvel/platform.h"

namespace korvel {

constexpr size_t kImageNameSkip = 8;  // characters of the file name that the image name skips

// E_INVALIDARG when `file_name` is null or no list file name (see PathFromBstr), has no more
// than kImageNameSkip characters, or leaves a name longer than a shared-memory name may be.
inline HRESULT ImageNameOf(const OLECHAR* file_name, std::string* name) {
  std::string path;
  const HRESULT hr = PathFromBstr(file_name, &path);
  if (FAILED(hr)) return hr;
  for (size_t i = 0; i < kImageNameSkip; ++i) {
    if (file_name[i] == 0) return E_INVALIDARG;
  }
  if (file_name[kImageNameSkip] == 0) return E_INVALIDARG;
  *name = ToMultiByte(file_name + kImageNameSkip);
  if (name->empty() || name->size() > platform::kMaxSharedMemoryName) return E_INVALIDARG;
  return S_OK;
}

}  // namespace korvel

#endif  // KORVEL_SRC_PBLIST_IMAGE_NAME_H_
