// CKorvelAudioPbList: editing the track table, and the audio files that its entries name
// (create, open, divide, combine, delete). Every change is written at once and stamped.
//
// Positions are checked before anything is written: a track number outside the entries it
// must name answers E_INVALIDARG and changes nothing, so no read or write ever leaves the
// table, the list's 16384 bytes or the caller's buffers.
#include <algorithm>
#include <cstring>

#include "audiofile/audio_file_names.h"
#include "common/byte_codec.h"
#include "common/creation_mutex.h"
#include "common/cx_lock.h"
#include "common/positioned_io.h"
#include "common/raw_access.h"
#include "common/text_fields.h"
#include "korvel/comptr.h"
#include "pblist/korvel_audio_pb_list.h"
#include "pblist/pblist_helpers.h"
#include "pblist/pblist_layout.h"

namespace korvel {

using namespace pblist_layout;

namespace {

constexpr ULONG kAudioFileAccess = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t kLargestFileNumber = 0xFFFF;

}  // namespace

using pblist_helpers::AllocateBuffer;
using pblist_helpers::BstrOf;

// ---- The table ------------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::ReadStoredCount(uint16_t* count) {
  uint8_t bytes[2];
  const HRESULT hr = ReadList(kTrackCountOffset, bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  *count = Get16(bytes);
  return S_OK;
}

HRESULT CKorvelAudioPbList::ReadTableCount(uint32_t* count) {
  uint16_t stored = 0;
  const HRESULT hr = ReadStoredCount(&stored);
  if (FAILED(hr)) return hr;
  *count = std::min<uint32_t>(stored, kMaxTracks);
  return S_OK;
}

HRESULT CKorvelAudioPbList::WriteTrackCount(uint32_t count) {
  uint8_t bytes[2];
  Put16(bytes, static_cast<uint16_t>(count));
  return FAILED(WriteList(kTrackCountOffset, bytes, sizeof bytes)) ? KV_E_WRITE : S_OK;
}

HRESULT CKorvelAudioPbList::ReadEntries(std::vector<uint16_t>* entries) {
  uint32_t count = 0;
  HRESULT hr = ReadTableCount(&count);
  if (FAILED(hr)) return hr;
  uint8_t table[kTableSize];
  if (count > 0) {
    hr = ReadList(kTableOffset, table, count * kEntrySize);
    if (FAILED(hr)) return hr;
  }
  entries->resize(count);
  for (uint32_t i = 0; i < count; ++i) (*entries)[i] = Get16(table + kEntrySize * i);
  return S_OK;
}

HRESULT CKorvelAudioPbList::ReadEntry(uint32_t track, uint16_t* number) {
  uint32_t count = 0;
  HRESULT hr = ReadTableCount(&count);
  if (FAILED(hr)) return hr;
  if (track == 0 || track > count) return E_INVALIDARG;
  uint8_t bytes[2];
  hr = ReadList(EntryOffset(track), bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  *number = Get16(bytes);
  return S_OK;
}

HRESULT CKorvelAudioPbList::NextFileNumber(uint32_t* number) {
  std::vector<uint16_t> entries;
  const HRESULT hr = ReadEntries(&entries);
  if (FAILED(hr)) return hr;
  uint32_t largest = 0;
  for (uint16_t entry : entries) largest = std::max<uint32_t>(largest, entry);
  *number = largest + 1;
  return S_OK;
}

std::string CKorvelAudioPbList::AudioFilePath(uint32_t number) const {
  return directory_ + AudioFileLeafName(number);
}

std::string CKorvelAudioPbList::GroupFilePath(uint32_t number) const {
  return directory_ + GroupFileLeafName(number);
}

bool CKorvelAudioPbList::SkipExistingFiles(uint32_t* number, FileNamer namer) const {
  for (; *number <= kLargestFileNumber; ++*number) {
    if (!platform::FileExists((this->*namer)(*number).c_str())) return true;
  }
  return false;
}

HRESULT CKorvelAudioPbList::NewAudioFile(ComPtr<IKorvelAudioFile>& file) {
  return CoCreateInstance(CLSID_KorvelAudioFile, nullptr, CLSCTX_INPROC_SERVER,
                          IID_IKorvelAudioFile, file.out());
}

// Writes `number` at position `track` (1 to count + 1) and moves the entries from there on one
// place up.
HRESULT CKorvelAudioPbList::ShiftUp(uint32_t track, uint32_t count, uint16_t number) {
  const uint32_t moved = kEntrySize * (count - track + 1);
  ScopedTaskMem<uint8_t> buffer;
  HRESULT hr = AllocateBuffer(moved + kEntrySize, buffer);
  if (FAILED(hr)) return hr;
  Put16(buffer.get(), number);
  if (moved > 0) {
    hr = ReadList(EntryOffset(track), buffer.get() + kEntrySize, moved);
    if (FAILED(hr)) return hr;
  }
  return WriteList(EntryOffset(track), buffer.get(), moved + kEntrySize);
}

// Moves the entries behind position `track` (1 to count) one place down and zeroes the last.
HRESULT CKorvelAudioPbList::ShiftDown(uint32_t track, uint32_t count) {
  const uint32_t moved = kEntrySize * (count - track);
  ScopedTaskMem<uint8_t> buffer;
  HRESULT hr = AllocateBuffer(moved + kEntrySize, buffer);
  if (FAILED(hr)) return hr;
  if (moved > 0) {
    hr = ReadList(EntryOffset(track + 1), buffer.get(), moved);
    if (FAILED(hr)) return hr;
  }
  std::memset(buffer.get() + moved, 0, kEntrySize);
  return WriteList(EntryOffset(track), buffer.get(), moved + kEntrySize);
}

HRESULT CKorvelAudioPbList::DeleteCardFile(const std::string& path) {
  if (platform::DeleteFile(path.c_str())) return S_OK;
  // A file that is already gone is what deleting it should achieve.
  return platform::GetLastError() == platform::kErrorFileNotFound ? S_OK : KV_E_DELETE_FAILED;
}

// ---- Adding, inserting, removing ------------------------------------------------------------

HRESULT CKorvelAudioPbList::AddTrack(USHORT FileNumber) {
  CXLock hold(&lock_);
  uint16_t count = 0;
  HRESULT hr = ReadStoredCount(&count);
  if (FAILED(hr)) return hr;
  if (count >= kMaxTracks) return KV_E_LIST_FULL;
  uint8_t bytes[2];
  Put16(bytes, FileNumber);
  hr = WriteList(EntryOffset(count + 1u), bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  hr = WriteTrackCount(count + 1u);
  if (FAILED(hr)) return hr;
  Flush();
  StampRevision();
  return S_OK;
}

HRESULT CKorvelAudioPbList::InsertTrack(USHORT Track, USHORT FileNumber) {
  CXLock hold(&lock_);
  uint16_t count = 0;
  HRESULT hr = ReadStoredCount(&count);
  if (FAILED(hr)) return hr;
  if (count >= kMaxTracks) return KV_E_LIST_FULL;
  if (Track == 0 || Track > count + 1u) return E_INVALIDARG;
  hr = ShiftUp(Track, count, FileNumber);
  if (FAILED(hr)) return hr;
  hr = WriteTrackCount(count + 1u);
  if (FAILED(hr)) return hr;
  StampRevision();
  return S_OK;
}

HRESULT CKorvelAudioPbList::RemoveTrack(USHORT Track) {
  CXLock hold(&lock_);
  uint32_t count = 0;
  HRESULT hr = ReadTableCount(&count);
  if (FAILED(hr)) return hr;
  if (Track == 0 || Track > count) return E_INVALIDARG;
  hr = ShiftDown(Track, count);
  if (FAILED(hr)) return hr;
  hr = WriteTrackCount(count - 1);
  if (FAILED(hr)) return hr;
  StampRevision();
  return S_OK;
}

HRESULT CKorvelAudioPbList::DeleteTrack(USHORT Track) {
  return DeleteEntryAndFile(Track, &CKorvelAudioPbList::AudioFilePath);
}

HRESULT CKorvelAudioPbList::DeleteEntryAndFile(USHORT track, FileNamer namer) {
  CXLock hold(&lock_);
  uint16_t number = 0;
  HRESULT hr = ReadEntry(track, &number);
  if (FAILED(hr)) return hr;
  hr = DeleteCardFile((this->*namer)(number));
  if (FAILED(hr)) return hr;  // the entry stays
  hr = RemoveTrack(track);
  if (FAILED(hr)) return hr;
  StampRevision();
  return S_OK;
}

HRESULT CKorvelAudioPbList::DeleteTrackList(LONG cTracks, USHORT* pTrack) {
  return DeleteEntriesAndFiles(cTracks, pTrack, &CKorvelAudioPbList::AudioFilePath);
}

// Always on the file, also in memory mode.
HRESULT CKorvelAudioPbList::DeleteEntriesAndFiles(LONG cTracks, const USHORT* pTrack,
                                                  FileNamer namer) {
  CXLock hold(&lock_);
  FileOnly on_file(this);
  if (cTracks > 0 && pTrack == nullptr) return E_POINTER;
  uint32_t count = 0;
  HRESULT hr = ReadTableCount(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < cTracks; ++i) {
    if (pTrack[i] == 0 || pTrack[i] > count) return E_INVALIDARG;  // before any deletion
  }
  uint8_t table[kTableSize];
  hr = ReadList(kTableOffset, table, kTableSize);
  if (FAILED(hr)) return hr;

  // Positions refer to the table before the call; one given twice is deleted once.
  bool removed[kMaxTracks] = {};
  for (LONG i = 0; i < cTracks; ++i) {
    const uint32_t index = pTrack[i] - 1u;
    if (removed[index]) continue;
    hr = DeleteCardFile((this->*namer)(Get16(table + kEntrySize * index)));
    if (FAILED(hr)) return hr;  // files deleted before stay deleted; the table is unchanged
    removed[index] = true;
  }

  // The entries that stay, in their order; zero entries go as well, so the count is recounted.
  uint8_t compacted[kTableSize] = {};
  uint32_t kept = 0;
  for (uint32_t i = 0; i < kMaxTracks; ++i) {
    const uint16_t number = Get16(table + kEntrySize * i);
    if (!removed[i] && number != 0) Put16(compacted + kEntrySize * kept++, number);
  }
  hr = WriteList(kTableOffset, compacted, kTableSize);
  if (FAILED(hr)) return hr;
  hr = WriteTrackCount(kept);
  if (FAILED(hr)) return hr;
  StampRevision();
  return S_OK;
}

// ---- Moving ---------------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::Move(USHORT TrackSrc, USHORT TrackDest) {
  CXLock hold(&lock_);
  uint32_t count = 0;
  HRESULT hr = ReadTableCount(&count);
  if (FAILED(hr)) return hr;
  if (count == 0) return S_OK;
  uint16_t number = 0;
  hr = ReadEntry(TrackSrc, &number);
  if (FAILED(hr)) return hr;
  const uint32_t dest = TrackDest == count + 1 ? count : TrackDest;
  // Checked before the removal, so that a bad destination loses no entry.
  if (dest == 0 || dest > count) return E_INVALIDARG;
  hr = RemoveTrack(TrackSrc);
  if (FAILED(hr)) return hr;
  hr = InsertTrack(static_cast<USHORT>(dest), number);
  if (FAILED(hr)) return hr;
  StampRevision();
  return S_OK;
}

HRESULT CKorvelAudioPbList::MoveTracks(LONG cTracks, USHORT* pTrackSrc, USHORT TrackDest,
                                       USHORT* pTrackInserted) {
  CXLock hold(&lock_);
  if (cTracks < 0) return E_OUTOFMEMORY;  // no array of that size
  if ((cTracks > 0 && pTrackSrc == nullptr) || pTrackInserted == nullptr) return E_POINTER;
  uint32_t count = 0;
  HRESULT hr = ReadTableCount(&count);
  if (FAILED(hr)) return hr;
  // Distinct ascending positions of existing entries, and a destination in the list as it is:
  // removing from the last to the first then keeps every earlier position valid, and no
  // removed entry can be lost to a failing insertion.
  if (TrackDest == 0 || TrackDest > count + 1) return E_INVALIDARG;
  for (LONG i = 0; i < cTracks; ++i) {
    if (pTrackSrc[i] == 0 || pTrackSrc[i] > count) return E_INVALIDARG;
    if (i > 0 && pTrackSrc[i] <= pTrackSrc[i - 1]) return E_INVALIDARG;
  }

  ScopedTaskMem<uint8_t> numbers;
  hr = AllocateBuffer(kEntrySize * static_cast<size_t>(cTracks), numbers);
  if (FAILED(hr)) return hr;
  uint16_t before_dest = 0;
  for (LONG i = 0; i < cTracks; ++i) {
    uint16_t number = 0;
    hr = ReadEntry(pTrackSrc[i], &number);
    if (FAILED(hr)) return hr;
    Put16(numbers.get() + kEntrySize * i, number);
    if (pTrackSrc[i] < TrackDest) ++before_dest;
  }
  for (LONG i = cTracks - 1; i >= 0; --i) {
    hr = RemoveTrack(pTrackSrc[i]);
    if (FAILED(hr)) return hr;
  }
  *pTrackInserted = static_cast<USHORT>(TrackDest - before_dest);
  for (LONG i = 0; i < cTracks; ++i) {
    hr = InsertTrack(static_cast<USHORT>(*pTrackInserted + i),
                     Get16(numbers.get() + kEntrySize * i));
    if (FAILED(hr)) return hr;
  }
  StampRevision();
  return S_OK;
}

// ---- Audio files ----------------------------------------------------------------------------

// Holds the list's lock around the creation mutex, as Divide does: one order of the two locks
// everywhere, and the number chosen and entered without another thread's edit between.
HRESULT CKorvelAudioPbList::CreateAudioFile(const GUID* riid, void** ppFile) {
  CXLock hold(&lock_);
  if (ppFile == nullptr) return E_POINTER;
  *ppFile = nullptr;
  if (riid == nullptr) return E_POINTER;
  ComPtr<IKorvelAudioFile> file;
  HRESULT hr = NewAudioFile(file);
  if (FAILED(hr)) return hr;
  // Asked before anything is created, so that a refused interface leaves no track behind.
  ComPtr<IUnknown> wanted;
  hr = file->QueryInterface(*riid, wanted.out());
  if (FAILED(hr)) return hr;

  uint32_t number = 0;
  hr = WithCreationMutex(creation_mutex_name_, [&]() -> HRESULT {
    HRESULT step = NextFileNumber(&number);
    if (FAILED(step)) return step;
    // One above the largest entry, unless another list or CreateNew of this card has made that
    // file meanwhile: replacing it would truncate someone else's track.
    if (!SkipExistingFiles(&number)) return KV_E_CREATE_FAILED;
    ScopedBstr directory = BstrOf(directory_.empty() ? std::string(".") : directory_);
    ScopedBstr name = BstrOf(AudioFilePath(number));
    if (directory.get() == nullptr || name.get() == nullptr) return E_OUTOFMEMORY;
    file->SetDirectory(directory.get(), 0);
    return file->Create(name.get(), kAudioFileAccess, 0);
  });
  if (FAILED(hr)) return hr;
  hr = AddTrack(static_cast<USHORT>(number));
  if (FAILED(hr)) return hr;
  *ppFile = wanted.Detach();
  return S_OK;
}

HRESULT CKorvelAudioPbList::OpenAudioFile(USHORT Track, ULONG dwDesiredAccess, ULONG dwShareMode,
                                          const GUID* riid, void** ppFile) {
  if (ppFile == nullptr || riid == nullptr) return E_POINTER;
  *ppFile = nullptr;
  ScopedBstr name;
  HRESULT hr = GetTrackFileName(Track, &name);
  if (FAILED(hr)) return hr;
  ComPtr<IKorvelAudioFile> file;
  hr = NewAudioFile(file);
  if (FAILED(hr)) return hr;
  hr = file->Open(name.get(), dwDesiredAccess, dwShareMode);
  if (FAILED(hr)) return hr;
  return file->QueryInterface(*riid, ppFile);
}

HRESULT CKorvelAudioPbList::Divide(USHORT Track, LONG iSU) {
  CXLock hold(&lock_);
  uint32_t number = 0;
  HRESULT hr = NextFileNumber(&number);
  if (FAILED(hr)) return hr;
  ScopedBstr name;
  hr = GetTrackFileName(Track, &name);
  if (FAILED(hr)) return hr;
  ComPtr<IKorvelAudioFile> file;
  hr = NewAudioFile(file);
  if (FAILED(hr)) return hr;
  hr = file->Open(name.get(), kAudioFileAccess, 0);
  if (FAILED(hr)) return hr;
  // The second half's file is created by the audio file's Divide; the mutex covers the choice
  // of its number and that creation, as for CreateAudioFile.
  hr = WithCreationMutex(creation_mutex_name_, [&]() -> HRESULT {
    if (!SkipExistingFiles(&number)) return KV_E_CREATE_FAILED;
    ScopedBstr new_name = BstrOf(AudioFilePath(number));
    return file->Divide(iSU, new_name.get());
  });
  if (FAILED(hr)) return hr;
  // Closed before the stamp; the cut and the new header must have reached the file.
  hr = file->Close();
  if (FAILED(hr)) return hr;
  file.Reset();
  StampRevision();
  return S_OK;
}

HRESULT CKorvelAudioPbList::Combine(USHORT Track1, USHORT Track2) {
  CXLock hold(&lock_);
  if (Track1 == Track2) return E_INVALIDARG;
  ScopedBstr first;
  HRESULT hr = GetTrackFileName(Track1, &first);
  if (FAILED(hr)) return hr;
  ScopedBstr second;
  hr = GetTrackFileName(Track2, &second);
  if (FAILED(hr)) return hr;
  ComPtr<IKorvelAudioFile> file;
  hr = NewAudioFile(file);
  if (FAILED(hr)) return hr;
  hr = file->Open(first.get(), kAudioFileAccess, 0);
  if (FAILED(hr)) return hr;
  hr = file->Combine(second.get());
  if (FAILED(hr)) return hr;
  file.Reset();
  return RemoveTrack(Track2);
}

// ---- Raw data -------------------------------------------------------------------------------

namespace {

// A range of the list's 16384 bytes.
bool WithinList(LONG address, LONG length) {
  return address >= 0 && length >= 0 &&
         static_cast<int64_t>(address) + length <= static_cast<int64_t>(kListSize);
}

}  // namespace

HRESULT CKorvelAudioPbList::GetRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) {
  CXLock hold(&lock_);
  if (pData == nullptr || pcActual == nullptr) return E_POINTER;
  if (!WithinList(Address, cMax)) return E_INVALIDARG;
  if (InMemory()) {
    HRESULT hr = ReadList(static_cast<uint32_t>(Address), pData, static_cast<uint32_t>(cMax));
    if (FAILED(hr)) return hr;
    *pcActual = cMax;
    return S_OK;
  }
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  return ReadRawAt(file(), Address, cMax, pcActual, pData);
}

HRESULT CKorvelAudioPbList::PutRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) {
  CXLock hold(&lock_);
  if (pData == nullptr || pcActual == nullptr) return E_POINTER;
  if (cMax < *pcActual) return E_INVALIDARG;
  if (!WithinList(Address, *pcActual)) return E_INVALIDARG;
  if (InMemory()) {
    // `*pcActual` keeps the count it came with.
    HRESULT hr = WriteList(static_cast<uint32_t>(Address), pData, static_cast<uint32_t>(*pcActual));
    if (FAILED(hr)) return hr;
    StampRevision();
    return S_OK;
  }
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;
  // Back where the caller stood, also after the stamp's own writes.
  return WriteRawAt(file(), Address, pcActual, pData, [this] { StampRevision(); });
}

}  // namespace korvel
