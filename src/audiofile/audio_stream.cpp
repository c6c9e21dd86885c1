// CKorvelAudioFile: the sound unit stream. Units lie back to back in the sound area of each
// data block; parts are runs of blocks. Writing fills a four-block buffer that goes to the
// file in one write; reading costs one move and one read per unit.
#include <algorithm>
#include <cstring>

#include "audiofile/audio_layout.h"
#include "audiofile/audio_records.h"
#include "audiofile/korvel_audio_file.h"
#include "common/byte_codec.h"
#include "common/memory.h"
#include "common/positioned_io.h"

namespace korvel {

using namespace audio_layout;

namespace {

struct ModeSizes {
  int32_t unit_size;
  int32_t units_per_block;
};

// Codec 1, by mode. Every row keeps its units inside a block's sound area.
constexpr ModeSizes kCodec1Sizes[] = {
    {96, 169}, {136, 119}, {192, 84}, {272, 59}, {304, 53}, {384, 42},  {424, 38}, {512, 31},
    {48, 340}, {72, 226},  {192, 85}, {280, 58}, {376, 43}, {1488, 10}, {2048, 7}, {0, 0},
};
constexpr int32_t kCodec1ModeCount = sizeof kCodec1Sizes / sizeof kCodec1Sizes[0];

constexpr ULONG kStepSameBlock = 0;
constexpr ULONG kStepNewBlock = 1;
constexpr ULONG kStepNewPart = 3;

}  // namespace

UnitGeometry SoundUnitGeometry(int32_t codec, int32_t mode) {
  UnitGeometry geometry;
  if (codec == 1 && mode >= 0 && mode < kCodec1ModeCount) {
    geometry.unit_size = kCodec1Sizes[mode].unit_size;
    geometry.units_per_block = kCodec1Sizes[mode].units_per_block;
  }
  return geometry;
}

HRESULT CKorvelAudioFile::ReadFirstBlockTag(uint8_t tag[4]) {
  std::memset(tag, 0, kTagSize);
  // A file that ends before its first data block has no tag; that is no read failure.
  const DWORD size = platform::GetFileSize(file());
  if (size != platform::kInvalidPosition && size < kFirstBlockOffset + kTagSize) return S_FALSE;
  const DWORD position = CurrentPosition(file());
  if (position == platform::kInvalidPosition) return KV_E_SEEK;
  HRESULT hr = ReadAt(file(), kFirstBlockOffset, tag, kTagSize);
  if (FAILED(MoveTo(file(), position)) && SUCCEEDED(hr)) hr = KV_E_SEEK;
  return hr;
}

HRESULT CKorvelAudioFile::ReadPartBounds(int32_t part, int32_t* blocks, int32_t* start,
                                         int32_t* end) {
  // The part count comes from the file; a record past the part table is not a part.
  if (part < 0 || PartRecordOffset(static_cast<uint64_t>(part)) + kPartRecordSize > kPartTableEnd) {
    return KV_E_NOT_VALID_FILE;
  }
  uint8_t record[kPartRecordSize];
  const HRESULT hr = ReadAt(file(), static_cast<uint32_t>(PartRecordOffset(part)), record,
                            kPartRecordSize, KV_E_READ);
  if (FAILED(hr)) return hr;
  _KVA_PARTINF decoded{};
  audio_records::DecodePart(record, &decoded);
  const audio_records::PartUnits units = audio_records::PartUnitsOf(decoded);
  *blocks = decoded.m_ClusterCount;
  *start = units.start;
  *end = units.end;
  return S_OK;
}

bool CKorvelAudioFile::RewindFromSnapshot() {
  uint64_t writes = 0;
  if (!rewind_.stamp.valid || !platform::GetFileWriteCount(file(), &writes) ||
      !rewind_.stamp.Holds(file(), writes)) {
    rewind_.stamp.valid = false;
    return false;
  }
  stream_.part_count = rewind_.part_count;
  stream_.part = 0;
  stream_.block = 0;
  stream_.abs_block = 0;
  stream_.at_end = false;
  stream_.block_count = rewind_.block_count;
  stream_.start_unit = rewind_.start_unit;
  stream_.end_unit = rewind_.end_unit;
  stream_.unit = stream_.start_unit;
  codec_ = rewind_.codec;
  return true;
}

HRESULT CKorvelAudioFile::RewindStream() {
  if (RewindFromSnapshot()) return S_OK;
  uint8_t count[2];
  HRESULT hr = ReadAt(file(), kPartCountOffset, count, sizeof count, KV_E_READ);
  if (FAILED(hr)) return hr;
  stream_.part_count = Get16(count);
  stream_.part = 0;
  stream_.block = 0;
  stream_.abs_block = 0;
  stream_.at_end = false;
  hr = ReadPartBounds(0, &stream_.block_count, &stream_.start_unit, &stream_.end_unit);
  if (FAILED(hr)) return hr;
  stream_.unit = stream_.start_unit;
  uint8_t tag[kTagSize];
  hr = ReadFirstBlockTag(tag);
  if (FAILED(hr)) return hr;
  codec_ = std::memcmp(tag, kCodec3BlockTag, kTagSize) == 0 ? 3 : 1;
  uint64_t writes = 0;
  if (denies_write_sharing_ && platform::GetFileWriteCount(file(), &writes)) {
    rewind_ = RewindSnapshot{ReadStamp{},        stream_.part_count, stream_.block_count,
                             stream_.start_unit, stream_.end_unit,   codec_};
    rewind_.stamp.Take(file(), writes);
  }
  return S_OK;
}

HRESULT CKorvelAudioFile::NextPart() {
  stream_.part += 1;
  if (stream_.part >= stream_.part_count) {
    stream_.at_end = true;
    return S_FALSE;
  }
  stream_.abs_block += 1;
  stream_.block = 0;
  const HRESULT hr =
      ReadPartBounds(stream_.part, &stream_.block_count, &stream_.start_unit, &stream_.end_unit);
  if (FAILED(hr)) return hr;
  stream_.unit = stream_.start_unit;
  return S_OK;
}

// One step of the reading stream: S_OK on a unit, S_FALSE past the last one.
HRESULT CKorvelAudioFile::Step(int32_t units_per_block, ULONG* result) {
  if (stream_.at_end) {  // stays at the end until the stream is rewound
    *result = kStepNewPart;
    return S_FALSE;
  }
  if (stream_.restart) {
    stream_.restart = false;
    *result = kStepNewPart;
    return S_OK;
  }
  stream_.unit += 1;
  if (stream_.block + 1 < stream_.block_count) {
    if (stream_.unit >= units_per_block) {
      *result = kStepNewBlock;
      stream_.block += 1;
      stream_.abs_block += 1;
      stream_.unit = 0;
    } else {
      *result = kStepSameBlock;
    }
    return S_OK;
  }
  if (stream_.unit > stream_.end_unit) {
    *result = kStepNewPart;
    return NextPart();
  }
  *result = kStepSameBlock;
  return S_OK;
}

HRESULT CKorvelAudioFile::GetNextSoundUnit(BYTE* pData, LONG* pcbLength, ULONG* pdwResult) {
  if (pData == nullptr || pcbLength == nullptr || pdwResult == nullptr) return E_POINTER;
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  const UnitGeometry geometry = Geometry();
  if (!geometry.known()) return KV_E_NOT_VALID_FILE;
  // The block read's buffer, before the step, so that a refusal changes nothing.
  if (denies_write_sharing_ && !read_cache_.bytes) {
    read_cache_.bytes = NewZeroedBytes(kSoundAreaEnd - kSoundAreaOffset);
    if (!read_cache_.bytes) return E_OUTOFMEMORY;
  }
  HRESULT hr = Step(geometry.units_per_block, pdwResult);
  if (hr != S_OK) return hr;
  // A unit index beyond the block's sound area would read the trailer or the next block.
  if (stream_.unit < 0 || stream_.unit >= geometry.units_per_block || stream_.abs_block < 0) {
    return KV_E_NOT_VALID_FILE;
  }
  const uint64_t at =
      BlockOffset(static_cast<uint64_t>(stream_.abs_block)) + kSoundAreaOffset +
      uint64_t{static_cast<uint32_t>(stream_.unit)} * static_cast<uint32_t>(geometry.unit_size);
  if (at + static_cast<uint32_t>(geometry.unit_size) > platform::kInvalidPosition) return KV_E_SEEK;
  // The block's units from here on that the stream hands out: through the part's end unit in
  // its last block, else through the block's last unit.
  const bool last_block = stream_.block == stream_.block_count - 1 &&
                          stream_.end_unit >= stream_.unit &&
                          stream_.end_unit < geometry.units_per_block;
  const uint32_t units =
      static_cast<uint32_t>(last_block ? stream_.end_unit + 1 : geometry.units_per_block);
  const uint32_t size = static_cast<uint32_t>(geometry.unit_size);
  const uint64_t area_end = BlockOffset(static_cast<uint64_t>(stream_.abs_block)) +
                            kSoundAreaOffset + uint64_t{units} * size;
  // The first unit after a seek is read alone: a seek that reads one unit and moves on must
  // not pay for the rest of its block.
  if (!read_ahead_ || !ReadUnitFromBlock(at, size, area_end, pData, &hr)) {
    hr = ReadAt(file(), static_cast<uint32_t>(at), pData, size);
  }
  read_ahead_ = true;
  if (FAILED(hr)) return hr;
  *pcbLength = geometry.unit_size;
  return S_OK;
}

bool CKorvelAudioFile::ReadUnitFromBlock(uint64_t at, uint32_t size, uint64_t area_end, void* data,
                                         HRESULT* result) {
  BlockReadCache& cache = read_cache_;
  uint64_t writes = 0;
  if (!denies_write_sharing_ || at + size > area_end || area_end > platform::kInvalidPosition ||
      !platform::GetFileWriteCount(file(), &writes)) {
    cache.stamp.valid = false;
    return false;
  }
  if (!cache.bytes) return false;
  // The move ReadAt makes, with its answer.
  *result = MoveTo(file(), static_cast<DWORD>(at));
  if (FAILED(*result)) return true;
  const bool held =
      cache.stamp.Holds(file(), writes) && at >= cache.start && at < cache.start + cache.requested;
  if (!held) {
    cache.stamp.valid = false;
    const uint32_t span = static_cast<uint32_t>(area_end - at);
    DWORD done = 0;
    *result = ReadSomeHere(file(), cache.bytes.get(), span, &done);
    if (FAILED(*result)) return true;
    // A read that stops short before the end of the file failed part way: the unit it was made
    // for reports it, as the unit's own read would. Only the file's end may cut the span.
    if (done < span) {
      const DWORD length = platform::GetFileSize(file());
      if (length == platform::kInvalidPosition || at + done < length) {
        std::memcpy(data, cache.bytes.get(), std::min<DWORD>(done, size));
        *result = KV_E_READ;
        return true;
      }
    }
    cache.stamp.Take(file(), writes);
    cache.start = at;
    cache.length = done;
    cache.requested = span;
  }
  const uint64_t offset = at - cache.start;
  if (offset + size > cache.length) {
    // The read stopped short before this unit's end: the unit gets what it brought, and the
    // failure a short read of the unit alone answers; the next unit reads the file again.
    if (offset < cache.length) std::memcpy(data, cache.bytes.get() + offset, cache.length - offset);
    cache.stamp.valid = false;
    *result = KV_E_READ;
    return true;
  }
  std::memcpy(data, cache.bytes.get() + offset, size);
  *result = S_OK;
  return true;
}

HRESULT CKorvelAudioFile::SkipUnits(LONG count, int32_t units_per_block) {
  const int64_t per_block = units_per_block;
  int64_t left = count;
  ULONG ignored = 0;
  while (left > 0) {
    // Inside a well-formed part, unit u of block b is step b * n + u from the part's block 0.
    const bool regular = !stream_.at_end && !stream_.restart && stream_.block_count > 0 &&
                         stream_.block >= 0 && stream_.block < stream_.block_count &&
                         stream_.unit >= 0 && stream_.unit < units_per_block &&
                         stream_.end_unit >= 0 && stream_.end_unit < units_per_block;
    if (regular) {
      const int64_t here = stream_.block * per_block + stream_.unit;
      const int64_t last = (stream_.block_count - 1) * per_block + stream_.end_unit;
      const int64_t jump = here < last ? std::min(left, last - here) : 0;
      if (jump > 0) {
        const int64_t target = here + jump;
        const int32_t block = static_cast<int32_t>(target / per_block);
        stream_.abs_block += block - stream_.block;
        stream_.block = block;
        stream_.unit = static_cast<int32_t>(target % per_block);
        left -= jump;
        continue;
      }
    }
    const HRESULT hr = Step(units_per_block, &ignored);  // part changes and odd files
    if (hr != S_OK) return hr;
    --left;
  }
  return S_OK;
}

HRESULT CKorvelAudioFile::Seek(LONG dwOffset) {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  const UnitGeometry geometry = Geometry();
  if (!geometry.known()) return KV_E_NOT_VALID_FILE;
  read_ahead_ = false;
  HRESULT hr = RewindStream();
  if (FAILED(hr)) {
    stream_.restart = true;
    return hr;
  }
  stream_.restart = false;
  hr = SkipUnits(dwOffset, geometry.units_per_block);
  // The next read returns the unit reached, as the first after a restart.
  stream_.restart = true;
  return hr;
}

void CKorvelAudioFile::ZeroBlockSlack() {
  if (stream_.byte_offset < kSoundAreaOffset || stream_.byte_offset >= kSoundAreaEnd) return;
  std::memset(buffer_.bytes.get() + buffer_.current * kUnitSize + stream_.byte_offset, 0,
              kSoundAreaEnd - stream_.byte_offset);
}

HRESULT CKorvelAudioFile::StartBlock(const uint8_t seed[8], const uint8_t init_vector[8]) {
  uint8_t* const buffer = buffer_.bytes.get();
  audio_records::BlockFields fields;
  fields.codec = codec_;
  uint32_t next = buffer_.current;
  if (stream_.restart) {
    // Block 0: the maker code of the header, the number of the part's record.
    fields.maker_code = maker_code_;
    uint8_t con_num0[4];
    const HRESULT hr =
        ReadAt(file(), static_cast<uint32_t>(PartRecordOffset(stream_.part)) + kPrConNum0, con_num0,
               sizeof con_num0);
    if (FAILED(hr)) return hr;
    fields.con_num0 = Get32(con_num0);
  } else {
    // Later blocks carry the previous block's values, still in the buffer, which now holds
    // all of that block: its units and, behind them, zeros.
    ZeroBlockSlack();
    const audio_records::BlockFields previous =
        audio_records::DecodeBlockHeader(buffer + buffer_.current * kUnitSize);
    fields.maker_code = previous.maker_code;
    fields.con_num0 = previous.con_num0;
    if (buffer_.current + 1 == kBufferedBlocks) {
      const uint64_t at = kFirstBlockOffset + uint64_t{kWriteBufferSize} * buffer_.flushed;
      if (at + kWriteBufferSize > platform::kInvalidPosition) return KV_E_SEEK;
      const HRESULT hr = WriteKeepingHeader(static_cast<uint32_t>(at), buffer, kWriteBufferSize);
      if (FAILED(hr)) return hr;  // buffer and counters as they were
      buffer_.flushed += 1;
      next = 0;
    } else {
      next = buffer_.current + 1;
    }
    buffer_.current = next;
    stream_.block += 1;
  }
  stream_.unit = 0;
  stream_.byte_offset = kSoundAreaOffset;
  fields.serial = static_cast<uint32_t>(stream_.block) + 1;
  fields.seed = seed;
  fields.init_vector = init_vector;
  uint8_t* const block = buffer + next * kUnitSize;
  audio_records::EncodeBlockHeader(fields, block);
  audio_records::EncodeBlockTrailer(fields, block + kBlockTrailerOffset);
  stream_.restart = false;
  return S_OK;
}

HRESULT CKorvelAudioFile::AddSoundUnit(BYTE* pData, LONG cbLength, BYTE pBlockSeed[8],
                                       BYTE pInitVector[8], ULONG* pdwResult) {
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (pdwResult == nullptr || (pData == nullptr && cbLength > 0)) return E_POINTER;
  // Units go only into a file this object created; an opened file is never overwritten.
  if (!new_file_ || !buffer_.bytes) return E_UNEXPECTED;
  const UnitGeometry geometry = Geometry();
  if (!geometry.known()) return KV_E_NOT_VALID_FILE;
  if (cbLength < 0 || cbLength > geometry.unit_size) return E_INVALIDARG;
  const bool new_block = stream_.restart || stream_.unit >= geometry.units_per_block;
  if (!new_block && stream_.byte_offset + static_cast<uint32_t>(cbLength) > kSoundAreaEnd) {
    return E_INVALIDARG;
  }
  if (new_block) {
    if (pBlockSeed == nullptr || pInitVector == nullptr) return E_POINTER;
    const HRESULT hr = StartBlock(pBlockSeed, pInitVector);
    if (FAILED(hr)) return hr;
    *pdwResult = kStepNewBlock;
  } else {
    *pdwResult = kStepSameBlock;
  }
  if (cbLength > 0) {
    std::memcpy(buffer_.bytes.get() + buffer_.current * kUnitSize + stream_.byte_offset, pData,
                static_cast<size_t>(cbLength));
  }
  stream_.byte_offset += static_cast<uint32_t>(cbLength);
  stream_.unit += 1;
  stream_.units_added += 1;
  return S_OK;
}

HRESULT CKorvelAudioFile::get_CurrentBlock(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = stream_.block;
  return S_OK;
}

HRESULT CKorvelAudioFile::get_CurrentPart(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = stream_.part;
  return S_OK;
}

HRESULT CKorvelAudioFile::get_SoundUnitSize(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = Geometry().unit_size;
  return S_OK;
}

}  // namespace korvel
