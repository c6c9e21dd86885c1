// Whole-region and whole-block moves within and between audio files: the attribute region
// written with its zero fill, data blocks copied piece by piece, a file cut at a block edge.
// Built on positioned_io.h; every count is checked.
#ifndef KORVEL_SRC_AUDIOFILE_AUDIO_FILE_IO_H_
#define KORVEL_SRC_AUDIOFILE_AUDIO_FILE_IO_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "korvel/platform.h"

namespace korvel {

// Writes `size` bytes of `data` at `at`, then zero bytes up to the header trailer, in one
// write, so that no record of an earlier, longer region survives behind the new one.
// E_FAIL (nothing written) when the data would reach the trailer; KV_E_WRITE on a failed or
// short write; E_OUTOFMEMORY.
HRESULT WriteAttributeRegion(platform::FileHandle file, uint32_t at, const uint8_t* data,
                             uint32_t size);

// Reads the region of `size` bytes at `at` (cut at the header trailer), without the zero bytes
// that end it: what a move has to carry. KV_E_READ on a failed or short read.
HRESULT ReadAttributeRegion(platform::FileHandle file, uint32_t at, uint32_t size,
                            std::vector<uint8_t>* region);

// Copies the full 16384-byte pieces of `from` starting at `from_offset` to `to` starting at
// `to_offset`, stopping at the first piece that is not full (it is not copied). Fewer than
// `at_least` pieces mean the read stopped early: KV_E_READ. Otherwise KV_E_READ, KV_E_WRITE
// (failed or short write), KV_E_SEEK, E_OUTOFMEMORY.
HRESULT CopyFullBlocks(platform::FileHandle from, uint32_t from_offset, platform::FileHandle to,
                       uint32_t to_offset, uint64_t at_least);

// Ends the file at `size` bytes. KV_E_SEEK, or KV_E_WRITE when the platform refuses.
HRESULT CutFileAt(platform::FileHandle file, uint32_t size);

// The file's size. KV_E_SEEK when the platform cannot tell.
HRESULT FileSize(platform::FileHandle file, uint32_t* size);

}  // namespace korvel

#endif  // KORVEL_SRC_AUDIOFILE_AUDIO_FILE_IO_H_
