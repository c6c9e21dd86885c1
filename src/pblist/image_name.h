// The name of the memory image of a list file, derived from the file's whole canonical path,
// so that every object, in any process, naming the same list file (by any spelling) reaches
// the same image and lists of two different files never share one. The name is a hash of
// that path with the file's own name as a readable tail; the shared-memory layer escapes
// whatever the name holds into one name of its own namespace.
#ifndef KORVEL_SRC_PBLIST_IMAGE_NAME_H_
#define KORVEL_SRC_PBLIST_IMAGE_NAME_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/text_fields.h"
#include "korvel/platform.h"

namespace korvel {

constexpr size_t kImageNameSkip = 8;        // a list file name must be longer than this
constexpr size_t kImageNameTailBytes = 64;  // of the file's own name, kept readable

// 64-bit FNV-1a of `text` from the given starting value.
inline uint64_t ImagePathHash(const std::string& text, uint64_t hash) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// E_INVALIDARG when `file_name` is null or no list file name (see PathFromBstr), or has no
// more than kImageNameSkip characters.
inline HRESULT ImageNameOf(const OLECHAR* file_name, std::string* name) {
  std::string path;
  const HRESULT hr = PathFromBstr(file_name, &path);
  if (FAILED(hr)) return hr;
  for (size_t i = 0; i <= kImageNameSkip; ++i) {
    if (file_name[i] == 0) return E_INVALIDARG;
  }
  std::string canonical;
  if (!platform::CanonicalPath(path.c_str(), &canonical)) canonical = path;  // no directory yet
  // Two hashes from different starting values: 128 bits, so that no two paths meet by chance.
  char hash[40];
  std::snprintf(hash, sizeof hash, "%016llx%016llx",
                static_cast<unsigned long long>(ImagePathHash(canonical, 0xCBF29CE484222325ull)),
                static_cast<unsigned long long>(ImagePathHash(canonical, 0x84222325CBF29CE4ull)));
  const size_t slash = canonical.find_last_of('/');
  std::string tail = slash == std::string::npos ? canonical : canonical.substr(slash + 1);
  if (tail.size() > kImageNameTailBytes) tail.erase(0, tail.size() - kImageNameTailBytes);
  *name = std::string(hash) + "." + tail;
  return S_OK;
}

}  // namespace korvel

#endif  // KORVEL_SRC_PBLIST_IMAGE_NAME_H_
