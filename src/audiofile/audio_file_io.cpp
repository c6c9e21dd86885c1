/*
 * Moves whole stretches of bytes within and between audio files, on handles the caller opened and
 * still owns. The attribute region is read without its trailing zeros and written with them filled
 * in again, so what was read at one offset can be written at another. CopyFullBlocks and CutFileAt
 * move the file position.
 */
#include "audiofile/audio_file_io.h"

#include <cstring>

#include "audiofile/audio_layout.h"
#include "common/memory.h"
#include "common/positioned_io.h"

namespace korvel {

using namespace audio_layout;

HRESULT WriteAttributeRegion(platform::FileHandle file, uint32_t at, const uint8_t* data,
                             uint32_t size) {
  // Subtracting only after the first test keeps the unsigned arithmetic from wrapping. At 16000,
  // 368 bytes remain before 16368, so a size of 400 is refused.
  if (at > kAttributeRegionEnd || size > kAttributeRegionEnd - at) return E_FAIL;
  const uint32_t span = kAttributeRegionEnd - at;
  if (span == 0) return S_OK;
  std::unique_ptr<uint8_t[]> region = NewZeroedBytes(span);
  if (!region) return E_OUTOFMEMORY;
  // Empty data may come with a null pointer, which memcpy must not get even for zero bytes.
  if (size > 0) std::memcpy(region.get(), data, size);
  return WriteAt(file, at, region.get(), span, KV_E_WRITE);
}

HRESULT ReadAttributeRegion(platform::FileHandle file, uint32_t at, uint32_t size,
                            std::vector<uint8_t>* region) {
  region->clear();
  if (at >= kAttributeRegionEnd) return S_OK;
  if (size > kAttributeRegionEnd - at) size = kAttributeRegionEnd - at;
  if (!ResizeThroughSeam(region, size)) return E_OUTOFMEMORY;
  if (size == 0) return S_OK;
  const HRESULT hr = ReadAt(file, at, region->data(), size, KV_E_READ);
  if (FAILED(hr)) {
    region->clear();
    return hr;
  }
  // Trailing zero bytes are the fill, which a region write puts back anyway.
  while (!region->empty() && region->back() == 0) region->pop_back();
  return S_OK;
}

HRESULT CopyFullBlocks(platform::FileHandle from, uint32_t from_offset, platform::FileHandle to,
                       uint32_t to_offset, uint64_t at_least) {
  std::unique_ptr<uint8_t[]> piece = NewZeroedBytes(kUnitSize);
  if (!piece) return E_OUTOFMEMORY;
  uint64_t source = from_offset;
  uint64_t target = to_offset;
  for (uint64_t copied = 0;; ++copied) {
    // The 64-bit sums cannot wrap, so the casts to DWORD below lose nothing.
    if (source + kUnitSize > platform::kInvalidPosition) {  // nothing further fits
      return copied < at_least ? KV_E_READ : S_OK;
    }
    if (target + kUnitSize > platform::kInvalidPosition) return KV_E_WRITE;
    // Set anew for each piece, since the write may move the position if both handles are the same.
    if (FAILED(MoveTo(from, static_cast<DWORD>(source)))) return KV_E_SEEK;
    DWORD done = 0;
    HRESULT hr = ReadSomeHere(from, piece.get(), kUnitSize, &done);
    if (FAILED(hr)) return hr;
    // With 40000 bytes from the start offset, two pieces are copied and 7232 bytes left out;
    // at_least 3 then fails.
    if (done < kUnitSize) return copied < at_least ? KV_E_READ : S_OK;
    hr = WriteAt(to, static_cast<DWORD>(target), piece.get(), kUnitSize, KV_E_WRITE);
    if (FAILED(hr)) return KV_E_WRITE;
    source += kUnitSize;
    target += kUnitSize;
  }
}

HRESULT CutFileAt(platform::FileHandle file, uint32_t size) {
  // SetEndOfFile cuts at the current position, so the move must come first.
  HRESULT hr = MoveTo(file, size);
  if (FAILED(hr)) return hr;
  return platform::SetEndOfFile(file) ? S_OK : KV_E_WRITE;
}

HRESULT FileSize(platform::FileHandle file, uint32_t* size) {
  const DWORD bytes = platform::GetFileSize(file);
  if (bytes == platform::kInvalidPosition) return KV_E_SEEK;
  *size = bytes;
  return S_OK;
}

}  // namespace korvel
