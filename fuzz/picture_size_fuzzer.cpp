// The picture size reader on arbitrary bytes: it answers or refuses, and never reads outside
// what it was given.
#include <cstdint>
#include <cstring>
#include <vector>

#include "korvel/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  korvel::platform::PictureSize picture{};
  if (korvel::platform::ParsePictureSize(bytes.data(), bytes.size(), &picture)) {
    if (picture.width_pixels == 0 || picture.height_pixels == 0) __builtin_trap();
  }
  return 0;
}
