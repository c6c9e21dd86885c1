// Opens arbitrary bytes as an audio track file and reads everything it offers: the header,
// track and part records, the sound header of every block, the whole unit stream, seeks into
// it, every property, raw bytes, the attribute list and the integrity-check target. Then a
// copy is divided and the halves combined again. Nothing may crash or read outside the file,
// and a seek to a unit already read must read that same unit again.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace korvel::fuzzing;
using korvel::ComPtr;
using korvel::ScopedBstr;
using korvel::ScopedRecord;
using korvel::ScopedTaskMem;

constexpr LONG kMaxUnits = 2048;  // units walked; enough for several blocks of every mode
constexpr LONG kMaxUnitSize = 16384;

void ReadRecords(IKorvelAudioFile2* file) {
  USHORT parts = 0;
  {
    ScopedRecord<_KVA_FILEHEADER> header;
    if (SUCCEEDED(file->GetHeader(&header))) parts = header->m_PartCount;
  }
  ScopedTaskMem<_KVA_TRACKINF> track;
  file->GetTrackInf(&track);
  for (LONG i = -1; i <= parts && i < 700; ++i) {
    ScopedTaskMem<_KVA_PARTINF> part;
    file->GetPartInf(i, &part);
  }
  // The file's size bounds its blocks; one past the last must be refused cleanly.
  LONG handle = 0;
  file->get_Handle(&handle);
  const DWORD size =
      korvel::platform::GetFileSize(static_cast<korvel::platform::FileHandle>(handle));
  const LONG blocks =
      size == korvel::platform::kInvalidPosition ? 0 : static_cast<LONG>(size / 16384);
  for (LONG b = -1; b <= blocks && b < 64; ++b) {
    ScopedTaskMem<_KVA_SOUNDHEADER> sound;
    file->GetSoundHeader(b, &sound);
  }
  LONG unit_size = 0, rate = 0;
  file->GetCodecInfo(&unit_size, &rate);
  ReadEveryProperty(file);
  for (LONG address : {-1, 0, 800, 16360, 16384, static_cast<LONG>(size) - 8, 0x7FFFFFF0}) {
    std::vector<BYTE> bytes(64);
    LONG done = 0;
    if (SUCCEEDED(file->GetRawData(address, 64, &done, bytes.data())))
      Check(done >= 0 && done <= 64);
  }
  LONG target = 0;
  if (SUCCEEDED(file->GetTrackInfMacTargetSize(&target)) && target >= 0 && target < 65536) {
    std::vector<BYTE> bytes(static_cast<size_t>(target));
    LONG done = 0;
    if (SUCCEEDED(file->GetTrackInfMacTargetData(target, &done, bytes.data()))) {
      Check(done >= 0 && done <= target);
    }
  }
}

void ReadAttributes(IKorvelAudioFile2* file) {
  ComPtr<IKorvelAttributeList2> list;
  if (SUCCEEDED(file->GetAttributeList(IidPtr(list), list.out()))) {
    WalkAttributes(list.get());
    std::vector<uint8_t> records;
    ListData(list.get(), &records);
  }
  ScopedTaskMem<BYTE> data;
  LONG length = 0;
  if (SUCCEEDED(file->GetAttributeListData(&data, &length))) Check(length >= 0);
}

// The units of the stream from where it stands, at most `limit`; `clean` tells whether it
// ended at the end of the stream rather than at a failure.
std::vector<std::vector<BYTE>> ReadUnits(IKorvelAudioFile2* file, LONG limit, bool* clean) {
  std::vector<std::vector<BYTE>> units;
  *clean = false;
  LONG unit_size = 0;
  if (FAILED(file->get_SoundUnitSize(&unit_size))) return units;
  Check(unit_size <= kMaxUnitSize);
  if (unit_size <= 0) {
    // No unit size for this codec and mode: no unit may come out either.
    std::vector<BYTE> room(kMaxUnitSize);
    LONG length = 0;
    ULONG result = 0;
    Check(file->GetNextSoundUnit(room.data(), &length, &result) != S_OK);
    return units;
  }
  for (LONG i = 0; i < limit; ++i) {
    // Exactly one unit of room: a longer write shows as an overflow.
    std::vector<BYTE> unit(static_cast<size_t>(unit_size));
    LONG length = 0;
    ULONG result = 0;
    const HRESULT hr = file->GetNextSoundUnit(unit.data(), &length, &result);
    if (hr == S_FALSE) {
      *clean = true;
      break;
    }
    if (hr != S_OK) break;
    Check(length == unit_size);
    LONG block = 0, part = 0;
    file->get_CurrentBlock(&block);
    file->get_CurrentPart(&part);
    units.push_back(std::move(unit));
  }
  return units;
}

void WalkAndSeek(IKorvelAudioFile2* file, uint8_t pick) {
  bool clean = false;
  file->Seek(0);
  const std::vector<std::vector<BYTE>> units = ReadUnits(file, kMaxUnits, &clean);
  const LONG count = static_cast<LONG>(units.size());
  for (LONG offset :
       {0, 1, count / 2, count - 1, static_cast<LONG>(pick) % (count + 1), count, count + 1}) {
    if (offset < 0) continue;
    const HRESULT hr = file->Seek(offset);
    bool ignored = false;
    const std::vector<std::vector<BYTE>> next = ReadUnits(file, 1, &ignored);
    if (hr == S_OK && offset < count) {
      Check(next.size() == 1 && next[0] == units[static_cast<size_t>(offset)]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RemoveFiles("QPD?????.KVA");
  const std::string path = ScratchFile("QPD00001.KVA");
  const std::string copy = ScratchFile("QPD00002.KVA");
  const std::string second = ScratchFile("QPD00003.KVA");
  WriteBytes(path, data, size);
  WriteBytes(copy, data, size);
  const uint8_t pick = size > 0 ? data[size - 1] : 0;

  {
    auto file = Create<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2);
    ScopedBstr name = Bstr(path);
    if (SUCCEEDED(file->Open(name.get(), GENERIC_READ, FILE_SHARE_READ))) {
      ReadRecords(file.get());
      ReadAttributes(file.get());
      WalkAndSeek(file.get(), pick);
    }
    file->Close();
  }

  // Divide a copy at a unit the input picks, read both halves, then join them again.
  auto file = Create<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2);
  ScopedBstr name = Bstr(copy);
  if (SUCCEEDED(file->Open(name.get(), GENERIC_READ | GENERIC_WRITE, 0))) {
    ScopedBstr second_name = Bstr(second);
    if (SUCCEEDED(file->Divide(pick % 64, second_name.get()))) {
      WalkAndSeek(file.get(), pick);
      {
        auto half = Create<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2);
        if (SUCCEEDED(half->Open(second_name.get(), GENERIC_READ, 0))) {
          ReadRecords(half.get());
          WalkAndSeek(half.get(), pick);
        }
        half->Close();
      }
      if (SUCCEEDED(file->Combine(second_name.get()))) WalkAndSeek(file.get(), pick);
    }
  }
  file->Close();
  // The files go with the input, so that an input frees what it took.
  RemoveFiles("QPD?????.KVA");
  return 0;
}
