// The pixel size of JPEG and GIF pictures, read from their headers alone: the stand-in for the
// picture loader. Every read is checked against the bytes at hand.
#include <algorithm>
#include <new>
#include <vector>

#include "korvel/platform.h"
#include "platform/errno_map.h"

namespace korvel {
namespace platform {
namespace {

constexpr int32_t kHimetricPerInch = 2540;

// JPEG markers.
constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kTemporary = 0x01;
constexpr uint8_t kFirstRestart = 0xD0;
constexpr uint8_t kLastRestart = 0xD7;
constexpr uint8_t kFirstFrame = 0xC0;  // SOF0 to SOF15, less the three below
constexpr uint8_t kLastFrame = 0xCF;
constexpr uint8_t kHuffmanTables = 0xC4;
constexpr uint8_t kExtension = 0xC8;
constexpr uint8_t kArithmeticCoding = 0xCC;
// Frame header after its length word: precision (1), height (2), width (2).
constexpr size_t kFrameHeightOffset = 3;
constexpr size_t kFrameWidthOffset = 5;
constexpr size_t kFrameMinLength = 7;

// GIF.
constexpr size_t kGifSignatureSize = 6;
constexpr size_t kGifScreenWidthOffset = 6;
constexpr size_t kGifScreenHeightOffset = 8;
constexpr size_t kGifFlagsOffset = 10;
constexpr size_t kGifHeaderSize = 13;
constexpr uint8_t kGifHasColorTable = 0x80;
constexpr uint8_t kGifColorTableBits = 0x07;
constexpr uint8_t kGifImage = 0x2C;
constexpr uint8_t kGifExtension = 0x21;
constexpr size_t kGifImageWidthOffset = 4;  // after the separator: left, top, width, height
constexpr size_t kGifImageHeightOffset = 6;
constexpr size_t kGifImageDescriptorSize = 9;

uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint16_t LittleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Rounds up, by adding the divisor less one before dividing, so that a nonzero pixel count never
// becomes zero. The product is formed in 64 bits because a 32-bit pixel count times 2540 can
// overflow 32 bits.
int32_t HimetricFromPixels(uint32_t pixels) {
  const int64_t scaled = int64_t{pixels} * kHimetricPerInch;
  return static_cast<int32_t>((scaled + kScreenPixelsPerInch - 1) / kScreenPixelsPerInch);
}

// Common end of both parsers. A zero side is refused before anything is written, so `*size` stays
// untouched whenever parsing fails.
bool Found(uint32_t width, uint32_t height, PictureSize* size) {
  if (width == 0 || height == 0) return false;
  size->width_pixels = width;
  size->height_pixels = height;
  size->width_himetric = HimetricFromPixels(width);
  size->height_himetric = HimetricFromPixels(height);
  return true;
}

bool IsFrameHeader(uint8_t marker) {
  return marker >= kFirstFrame && marker <= kLastFrame && marker != kHuffmanTables &&
         marker != kExtension && marker != kArithmeticCoding;
}

// Steps from marker to marker until a frame header gives the size. The caller has already checked
// the two start bytes. Below, `at` never passes `length`, so `length - at` cannot wrap.
bool ParseJpeg(const uint8_t* data, size_t length, PictureSize* size) {
  size_t at = 2;  // past the start-of-image marker
  while (at < length) {
    if (data[at] != kMarkerPrefix) return false;
    while (at < length && data[at] == kMarkerPrefix) ++at;  // fill bytes
    if (at >= length) return false;
    const uint8_t marker = data[at++];
    if (marker == kStartOfImage || marker == kTemporary ||
        (marker >= kFirstRestart && marker <= kLastRestart)) {
      continue;  // markers without a segment
    }
    // The size must come before the picture data and its end.
    if (marker == kEndOfImage || marker == kStartOfScan || marker == 0) return false;
    if (length - at < 2) return false;
    // The length word counts its own two bytes but not the marker. In FF D8 FF E0 00 10, `at` is 4
    // here and the segment is 16, so the next marker is looked for at 20.
    const size_t segment = BigEndian16(data + at);
    if (segment < 2 || segment > length - at) return false;
    if (IsFrameHeader(marker)) {
      // Seven bytes reach just past the width, at offsets 5 and 6; with the check against `length`
      // above, both reads stay inside the data.
      if (segment < kFrameMinLength) return false;
      // Height is stored before width, the reverse of the argument order of Found.
      return Found(BigEndian16(data + at + kFrameWidthOffset),
                   BigEndian16(data + at + kFrameHeightOffset), size);
    }
    at += segment;
  }
  return false;
}

bool ParseGif(const uint8_t* data, size_t length, PictureSize* size) {
  if (length < kGifHeaderSize) return false;
  const uint32_t screen_width = LittleEndian16(data + kGifScreenWidthOffset);
  const uint32_t screen_height = LittleEndian16(data + kGifScreenHeightOffset);
  const uint8_t flags = data[kGifFlagsOffset];
  size_t at = kGifHeaderSize;
  // The table has 2^(n+1) entries of three bytes, n being the low three bits of the flags. With
  // flags 0xF7, n is 7, the table takes 3 << 8 = 768 bytes and `at` becomes 781. A table cut short
  // puts `at` beyond `length`; the loop is then skipped and parsing fails.
  if ((flags & kGifHasColorTable) != 0) at += size_t{3} << ((flags & kGifColorTableBits) + 1);
  // Walk to the first image: a file without one is no readable picture.
  while (at < length) {
    const uint8_t block = data[at++];
    if (block == kGifImage) {
      if (length - at < kGifImageDescriptorSize) return false;
      // The logical screen size wins; the first image's own size serves only when a side of the
      // screen is zero.
      if (screen_width != 0 && screen_height != 0) return Found(screen_width, screen_height, size);
      return Found(LittleEndian16(data + at + kGifImageWidthOffset),
                   LittleEndian16(data + at + kGifImageHeightOffset), size);
    }
    // Only extensions may precede the first image, so the trailer or an unknown block ends the
    // search in failure.
    if (block != kGifExtension || at >= length) return false;
    ++at;  // the extension's label
    // An extension's data is a chain of sub-blocks, each led by its length byte; a zero length
    // ends it. Bytes 02 AA BB 00 are one sub-block of two bytes and the end.
    for (;;) {
      if (at >= length) return false;
      const size_t sub_block = data[at++];
      if (sub_block == 0) break;
      if (sub_block > length - at) return false;
      at += sub_block;
    }
  }
  return false;
}

}  // namespace

// Picks the parser from the leading bytes, not from a file name. Null data with zero length passes
// the argument check and fails as a bad format.
bool ParsePictureSize(const uint8_t* data, size_t length, PictureSize* size) {
  if (size == nullptr || (data == nullptr && length > 0)) return Fail(kErrorInvalidParameter);
  bool found = false;
  if (length >= 2 && data[0] == kMarkerPrefix && data[1] == kStartOfImage) {
    found = ParseJpeg(data, length, size);
  } else if (length >= kGifSignatureSize &&
             (std::equal(data, data + 6, "GIF87a") || std::equal(data, data + 6, "GIF89a"))) {
    found = ParseGif(data, length, size);
  }
  if (!found) return Fail(kErrorBadFormat);
  SetLastError(kErrorSuccess);
  return true;
}

// Reads the whole file into memory and hands it to ParsePictureSize. Failures after the open are
// kept in `error` instead of returning at once, so that every path reaches CloseFile.
bool GetPictureSize(const char* path, PictureSize* size) {
  if (size == nullptr) return Fail(kErrorInvalidParameter);
  const FileHandle file = OpenFile(path, GENERIC_READ, FILE_SHARE_READ, Disposition::kOpenExisting);
  if (file == kNoFile) return false;
  uint32_t error = kErrorSuccess;
  std::vector<uint8_t> bytes;
  const DWORD length = GetFileSize(file);
  if (length == kInvalidPosition) {
    error = GetLastError();
  } else {
    try {
      bytes.resize(length);
    } catch (const std::bad_alloc&) {
      error = kErrorNotEnoughMemory;
    }
  }
  DWORD done = 0;
  if (error == kErrorSuccess && !ReadFile(file, bytes.data(), length, &done)) {
    // Saved now, because later calls, CloseFile among them, may change the last error.
    error = GetLastError();
  } else if (error == kErrorSuccess && done != length) {
    // A read that succeeds but brings fewer bytes than the size promised is an error too;
    // otherwise the zero-filled rest of the buffer would be parsed as picture data.
    error = kErrorReadFault;
  }
  CloseFile(file);
  if (error != kErrorSuccess) return Fail(error);
  return ParsePictureSize(bytes.data(), bytes.size(), size);
}

}  // namespace platform
}  // namespace korvel
