/*
 * Compares the first bytes of a buffer with fixed signatures and gives each kind a printable name;
 * what follows the signature is not examined, so a match does not prove that the picture can be
 * decoded.
 */
#include "imaging/picture_kind.h"

#include <cstring>

namespace korvel {
namespace imaging {
namespace {

bool StartsWith(const uint8_t* data, size_t size, const char* signature, size_t length) {
  // The length test comes first, so a short buffer is not read past its end.
  return size >= length && std::memcmp(data, signature, length) == 0;
}

}  // namespace

PictureKind DetectPicture(const uint8_t* data, size_t size) {
  if (data == nullptr) return PictureKind::kUnknown;
  if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) return PictureKind::kJpeg;
  if (StartsWith(data, size, "\x89PNG\r\n\x1A\n", 8)) return PictureKind::kPng;
  if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6)) {
    return PictureKind::kGif;
  }
  return PictureKind::kUnknown;
}

const char* PictureKindName(PictureKind kind) {
  switch (kind) {
    case PictureKind::kJpeg:
      return "JPEG";
    case PictureKind::kPng:
      return "PNG";
    case PictureKind::kGif:
      return "GIF";
    // Leaves the switch for the shared answer, which also serves a value outside the enumeration.
    case PictureKind::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace imaging
}  // namespace korvel
