// Which kind of picture a run of bytes holds, told by its content alone (never by a file name).
#ifndef KORVEL_SRC_IMAGING_PICTURE_KIND_H_
#define KORVEL_SRC_IMAGING_PICTURE_KIND_H_

#include <cstddef>
#include <cstdint>

namespace korvel {
namespace imaging {

enum class PictureKind { kUnknown, kJpeg, kPng, kGif };

// The kind whose signature the bytes start with: JPEG (FF D8 FF), PNG (its 8-byte signature)
// or GIF ("GIF87a", "GIF89a"); kUnknown for anything else.
PictureKind DetectPicture(const uint8_t* data, size_t size);

// "JPEG", "PNG", "GIF" or "unknown".
const char* PictureKindName(PictureKind kind);

}  // namespace imaging
}  // namespace korvel

#endif  // KORVEL_SRC_IMAGING_PICTURE_KIND_H_
