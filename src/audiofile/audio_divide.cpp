// CKorvelAudioFile: dividing a track in two at a sound unit, and appending another track.
// Both work on whole data blocks and on the part table; the other file is reached through an
// audio file object of its own and, for the block copies, through a direct handle.
//
// Dividing writes the new file completely before it touches this one, so that a failure on
// the way leaves this track as it was (and a new file behind, possibly incomplete).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audiofile/audio_file_io.h"
#include "audiofile/audio_layout.h"
#include "audiofile/audio_records.h"
#include "audiofile/korvel_audio_file.h"
#include "common/file_slot.h"
#include "common/memory.h"
#include "common/positioned_io.h"
#include "common/text_fields.h"

namespace korvel {

using namespace audio_layout;

namespace {

HRESULT NewAudioFileObject(ComPtr<IKorvelAudioFile2>& object) {
  return CreateInstance(CLSID_KorvelAudioFile, object);
}

// Where unit iSU lies relative to its part and block.
enum class DivideCase {
  kWholePart,    // the first unit of its part: the part moves whole
  kAtBlock,      // the first unit of a later block of its part: the part is cut between blocks
  kInsideBlock,  // after other units of its block: that block goes to both files
};

bool FitsPosition(uint64_t offset) { return offset < platform::kInvalidPosition; }

}  // namespace

HRESULT CKorvelAudioFile::Divide(LONG iSU, BSTR strNewFileName) {
  if (strNewFileName == nullptr) return E_INVALIDARG;
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (new_file_) return E_UNEXPECTED;  // a track still being written has no stream to cut
  if (iSU < 0) return E_INVALIDARG;

  // Find the unit before anything is created: one at or beyond the end is refused.
  HRESULT hr = Seek(iSU);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE || stream_.part_count == 0) return E_INVALIDARG;
  const UnitGeometry geometry = Geometry();
  if (!geometry.known()) return KV_E_NOT_VALID_FILE;
  const AudioStream at = stream_;
  const DivideCase kind = (at.block == 0 && at.unit == at.start_unit) ? DivideCase::kWholePart
                          : at.unit == 0                              ? DivideCase::kAtBlock
                                                                      : DivideCase::kInsideBlock;
  // The blocks from the one that holds iSU to the end of the last part must all be copied.
  uint64_t blocks = 0;
  for (int32_t q = 0; q < at.part_count; ++q) {
    int32_t count = 0, start = 0, end = 0;
    hr = ReadPartBounds(q, &count, &start, &end);
    if (FAILED(hr)) return hr;
    blocks += static_cast<uint32_t>(count);
  }
  const uint64_t blocks_to_copy =
      blocks - std::min<uint64_t>(blocks, static_cast<uint64_t>(at.abs_block));
  const uint64_t cut_at =
      BlockOffset(static_cast<uint64_t>(at.abs_block) + (kind == DivideCase::kInsideBlock ? 1 : 0));
  if (!FitsPosition(cut_at)) return KV_E_NOT_VALID_FILE;

  // The new file: this file's header region, then its blocks from the one that holds iSU.
  {
    FileSlot direct;
    if (FAILED(direct.Open(strNewFileName, GENERIC_WRITE, 0, FileIntent::kCreate))) {
      return KV_E_CREATE_FAILED;
    }
    std::unique_ptr<uint8_t[]> header = NewZeroedBytes(kHeaderRegionSize);
    if (!header) return E_OUTOFMEMORY;
    hr = ReadAt(file(), 0, header.get(), kHeaderRegionSize, KV_E_READ);
    if (FAILED(hr)) return hr;
    hr = WriteAt(direct.handle(), 0, header.get(), kHeaderRegionSize, KV_E_WRITE);
    if (FAILED(hr)) return hr;
    hr = CopyFullBlocks(file(), static_cast<uint32_t>(BlockOffset(at.abs_block)), direct.handle(),
                        kFirstBlockOffset, blocks_to_copy);
    if (FAILED(hr)) return hr;
    hr = direct.Close();
    if (FAILED(hr)) return hr;
  }

  ComPtr<IKorvelAudioFile2> second;
  hr = NewAudioFileObject(second);
  if (FAILED(hr)) return hr;
  hr = second->Open(strNewFileName, GENERIC_READ | GENERIC_WRITE, 0);
  if (FAILED(hr)) return hr;
  ScopedRecord<_KVA_FILEHEADER> header;
  hr = second->GetHeader(&header);
  if (FAILED(hr)) return hr;
  header->m_PartCount = 0;  // counts the records written to the new file from here on

  // The divided part: the first half stays here, the second goes to the new file.
  _KVA_PARTINF first_half = {};
  if (kind != DivideCase::kWholePart) {
    ScopedTaskMem<_KVA_PARTINF> record;
    hr = GetPartInf(at.part, &record);
    if (FAILED(hr)) return hr;
    first_half = *record.get();
    _KVA_PARTINF second_half = *record.get();
    if (kind == DivideCase::kAtBlock) {
      first_half.m_ClusterCount = static_cast<USHORT>(at.block);
      audio_records::SetPartUnits({at.start_unit, geometry.units_per_block - 1}, &first_half);
    } else {
      first_half.m_ClusterCount = static_cast<USHORT>(at.block + 1);
      audio_records::SetPartUnits({at.start_unit, at.unit - 1}, &first_half);
    }
    second_half.m_ClusterCount = static_cast<USHORT>(at.block_count - at.block);
    audio_records::SetPartUnits({at.unit, at.end_unit}, &second_half);
    hr = second->PutPartInf(header->m_PartCount++, &second_half);
    if (FAILED(hr)) return hr;
  }
  // The parts after it move whole.
  const int32_t last_kept = kind == DivideCase::kWholePart ? at.part - 1 : at.part;
  for (int32_t q = last_kept + 1; q < at.part_count; ++q) {
    ScopedTaskMem<_KVA_PARTINF> record;
    hr = GetPartInf(q, &record);
    if (FAILED(hr)) return hr;
    hr = second->PutPartInf(header->m_PartCount++, record.get());
    if (FAILED(hr)) return hr;
  }
  header->m_SUCount -= static_cast<ULONG>(iSU);
  hr = second->PutHeader(header.get());
  if (FAILED(hr)) return hr;
  {
    ScopedTaskMem<BYTE> data;
    LONG length = 0;
    hr = GetAttributeListData(&data, &length);
    if (FAILED(hr)) return hr;
    hr = second->PutAttributeListData(data.get(), length);
    if (FAILED(hr)) return hr;
  }
  hr = second->Close();
  if (FAILED(hr)) return hr;
  second.Reset();

  // This file: cut after the blocks it keeps, the divided part shortened, the attribute
  // region right behind the records that stay, the header.
  hr = CutFileAt(file(), static_cast<uint32_t>(cut_at));
  if (FAILED(hr)) return hr;
  if (kind != DivideCase::kWholePart) {
    hr = PutPartInf(at.part, &first_half);
    if (FAILED(hr)) return hr;
  }
  ScopedRecord<_KVA_FILEHEADER> kept;
  hr = GetHeader(&kept);
  if (FAILED(hr)) return hr;
  const int32_t kept_parts = last_kept + 1;
  if (last_kept < at.part_count - 1) {
    std::vector<uint8_t> region;
    hr = ReadAttributeRegion(file(), static_cast<uint32_t>(PartRecordOffset(kept->m_PartCount)),
                             uint32_t{kept->m_InfSize} * kInfSizeUnit, &region);
    if (FAILED(hr)) return hr;
    hr = WriteAttributeRegion(file(), static_cast<uint32_t>(PartRecordOffset(kept_parts)),
                              region.data(), static_cast<uint32_t>(region.size()));
    if (FAILED(hr)) return hr;
  }
  stream_.part_count = kept_parts;
  kept->m_PartCount = static_cast<USHORT>(kept_parts);
  kept->m_SUCount = static_cast<ULONG>(iSU);
  hr = PutHeader(kept.get());
  if (FAILED(hr)) return hr;
  stream_.restart = true;
  return S_OK;
}

HRESULT CKorvelAudioFile::Combine(BSTR strFileName) {
  if (strFileName == nullptr) return E_INVALIDARG;
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  if (new_file_) return E_UNEXPECTED;
  std::string other_path;
  HRESULT hr = PathFromBstr(strFileName, &other_path);
  if (FAILED(hr)) return hr;

  // What is needed of the other track, read while an object holds its file unshared.
  ULONG other_units = 0;
  std::vector<_KVA_PARTINF> other_parts;
  uint64_t other_blocks = 0;  // all of which must arrive
  {
    ComPtr<IKorvelAudioFile2> other;
    hr = NewAudioFileObject(other);
    if (FAILED(hr)) return hr;
    hr = other->Open(strFileName, GENERIC_READ, 0);
    if (FAILED(hr)) return hr;
    ScopedTaskMem<_KVA_TRACKINF> mine;
    ScopedTaskMem<_KVA_TRACKINF> theirs;
    hr = GetTrackInf(&mine);
    if (FAILED(hr)) return hr;
    hr = other->GetTrackInf(&theirs);
    if (FAILED(hr)) return hr;
    if (mine->m_Mode != theirs->m_Mode) return KV_E_TRACKS_DO_NOT_MATCH;
    ScopedRecord<_KVA_FILEHEADER> header;
    hr = other->GetHeader(&header);
    if (FAILED(hr)) return hr;
    other_units = header->m_SUCount;
    try {
      other_parts.reserve(header->m_PartCount);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    for (LONG q = 0; q < header->m_PartCount; ++q) {
      ScopedTaskMem<_KVA_PARTINF> record;
      hr = other->GetPartInf(q, &record);
      if (FAILED(hr)) return hr;
      other_parts.push_back(*record.get());
      other_blocks += record->m_ClusterCount;
    }
    hr = other->Close();
    if (FAILED(hr)) return hr;
  }

  // Both tracks' records and this file's attribute region must fit before the trailer, and
  // this file must end at a block edge; both are checked before anything is written.
  ScopedRecord<_KVA_FILEHEADER> header;
  hr = GetHeader(&header);
  if (FAILED(hr)) return hr;
  const uint32_t parts = header->m_PartCount;
  const uint32_t total_parts = parts + static_cast<uint32_t>(other_parts.size());
  std::vector<uint8_t> region;
  if (PartRecordOffset(parts) < kAttributeRegionEnd) {
    hr = ReadAttributeRegion(file(), static_cast<uint32_t>(PartRecordOffset(parts)),
                             uint32_t{header->m_InfSize} * kInfSizeUnit, &region);
    if (FAILED(hr)) return hr;
  }
  const uint64_t region_at = PartRecordOffset(total_parts);
  if (total_parts > 0xFFFF || region_at + region.size() > kAttributeRegionEnd) return E_FAIL;
  uint32_t end = 0;
  hr = FileSize(file(), &end);
  if (FAILED(hr)) return hr;
  if (end < kHeaderRegionSize || end % kUnitSize != 0) return KV_E_NOT_VALID_FILE;

  // Append the other file's blocks.
  {
    FileSlot direct;
    if (FAILED(
            direct.Open(strFileName, GENERIC_READ, FILE_SHARE_READ, FileIntent::kOpenExisting))) {
      return KV_E_OPEN_FAILED;
    }
    hr = CopyFullBlocks(direct.handle(), kFirstBlockOffset, file(), end, other_blocks);
    if (FAILED(hr)) return hr;
  }

  // Room for the other track's records, then the records and the header.
  hr = WriteAttributeRegion(file(), static_cast<uint32_t>(region_at), region.data(),
                            static_cast<uint32_t>(region.size()));
  if (FAILED(hr)) return hr;
  for (size_t q = 0; q < other_parts.size(); ++q) {
    hr = PutPartInf(static_cast<LONG>(parts + q), &other_parts[q]);
    if (FAILED(hr)) return hr;
  }
  header->m_PartCount = static_cast<USHORT>(total_parts);
  header->m_SUCount += other_units;
  hr = PutHeader(header.get());
  if (FAILED(hr)) return hr;
  stream_.part_count = static_cast<int32_t>(total_parts);

  if (!platform::DeleteFile(other_path.c_str())) return KV_E_DELETE_FAILED;
  stream_.restart = true;
  return S_OK;
}

}  // namespace korvel
