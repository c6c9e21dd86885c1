// CKorvelAudioPbList: the audio files that the entries name (create, open, divide, combine,
// delete) and the names of the card's files.
#include <cstring>

#include "audiofile/audio_file_creation.h"
#include "audiofile/audio_file_names.h"
#include "common/byte_codec.h"
#include "common/creation_mutex.h"
#include "common/cx_lock.h"
#include "common/file_open.h"
#include "common/memory.h"
#include "common/out_param.h"
#include "common/text_fields.h"
#include "korvel/comptr.h"
#include "pblist/korvel_audio_pb_list.h"
#include "pblist/list_table.h"
#include "pblist/pblist_helpers.h"
#include "pblist/pblist_layout.h"

namespace korvel {

using namespace pblist_layout;
using pblist_helpers::BstrOf;

namespace {

constexpr ULONG kAudioFileAccess = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t kLargestFileNumber = 0xFFFF;

}  // namespace

// ---- File names -----------------------------------------------------------------------------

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

// The exclusive create tells a taken name by itself: no separate check that the file exists.
HRESULT CKorvelAudioPbList::ReserveAudioFile(uint32_t* number) const {
  for (; *number <= kLargestFileNumber; ++*number) {
    const HRESULT hr = ReserveFile(AudioFilePath(*number));
    if (hr != S_FALSE) return hr;  // made, or failed; a name taken (a file, a link): the next one
  }
  return KV_E_CREATE_FAILED;
}

HRESULT CKorvelAudioPbList::MakeAudioFile(IKorvelAudioFile* file, uint32_t* number) const {
  ComPtr<IKorvelAudioFileCreation> exclusive;
  HRESULT hr = S_OK;
  bool made = false;  // a file of that name was made, to remove again when a later step fails
  if (SUCCEEDED(file->QueryInterface(IID_IKorvelAudioFileCreation,
                                     reinterpret_cast<void**>(exclusive.out())))) {
    for (;; ++*number) {
      if (*number > kLargestFileNumber) return KV_E_CREATE_FAILED;
      ScopedBstr name = BstrOf(AudioFilePath(*number));
      if (name.get() == nullptr) return E_OUTOFMEMORY;
      hr = exclusive->CreateExclusive(name.get(), kAudioFileAccess, 0);
      if (hr != S_FALSE) break;  // made, or failed; a name taken: the next one
    }
    LONG handle = 0;
    made = SUCCEEDED(file->get_Handle(&handle)) && handle != 0;
  } else {
    hr = ReserveAudioFile(number);
    if (FAILED(hr)) return hr;
    made = true;
    ScopedBstr name = BstrOf(AudioFilePath(*number));
    hr = name.get() == nullptr ? E_OUTOFMEMORY : file->Create(name.get(), kAudioFileAccess, 0);
  }
  if (FAILED(hr)) {
    file->Close();
    if (made) RemoveIfEmpty(AudioFilePath(*number));  // a failed creation leaves no file behind
  }
  return hr;
}

HRESULT CKorvelAudioPbList::NewAudioFile(ComPtr<IKorvelAudioFile>& file) {
  return CreateInstance(CLSID_KorvelAudioFile, file);
}

HRESULT CKorvelAudioPbList::OpenEntryFile(USHORT track, ULONG access, ULONG share,
                                          ComPtr<IKorvelAudioFile>& file) {
  ScopedBstr name;
  HRESULT hr = GetTrackFileName(track, &name);
  if (FAILED(hr)) return hr;
  hr = NewAudioFile(file);
  if (FAILED(hr)) return hr;
  return file->Open(name.get(), access, share);
}

HRESULT CKorvelAudioPbList::EntryFileName(USHORT track, FileNamer namer, BSTR* name) {
  USHORT number = 0;
  const HRESULT hr = GetTrackFileNumber(track, &number);  // E_INVALIDARG outside 1 to the count
  if (FAILED(hr)) return hr;
  *name = ToBstr((this->*namer)(number));
  return *name == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CKorvelAudioPbList::DeleteCardFile(const std::string& path) {
  if (platform::DeleteFile(path.c_str())) return S_OK;
  // A file that is already gone is what deleting it should achieve.
  return platform::GetLastError() == platform::kErrorFileNotFound ? S_OK : KV_E_DELETE_FAILED;
}

// ---- Audio files ----------------------------------------------------------------------------

// Holds the list's lock around the creation mutex, as Divide does: one order of the two locks
// everywhere, and the number chosen and entered without another thread's edit between.
HRESULT CKorvelAudioPbList::CreateAudioFile(const GUID* riid, void** ppFile) try {
  CXLock hold(&lock_);
  const HRESULT ready = BeginInterfaceOut(riid, ppFile);
  if (FAILED(ready)) return ready;
  ComPtr<IKorvelAudioFile> file;
  HRESULT hr = NewAudioFile(file);
  if (FAILED(hr)) return hr;
  // Asked before anything is created, so that a refused interface leaves no track behind.
  ComPtr<IUnknown> wanted;
  hr = file->QueryInterface(*riid, wanted.out());
  if (FAILED(hr)) return hr;

  uint32_t number = 0;
  hr = WithCreationMutex(creation_mutex_name_, [&]() -> HRESULT {
    HRESULT step = ListTable(store()).NextFileNumber(&number);
    if (FAILED(step)) return step;
    ScopedBstr directory = BstrOf(directory_.empty() ? std::string(".") : directory_);
    if (directory.get() == nullptr) return E_OUTOFMEMORY;
    file->SetDirectory(directory.get(), 0);
    // One above the largest entry, unless another list or CreateNew of this card has made that
    // file meanwhile: replacing it would truncate someone else's track.
    return MakeAudioFile(file.get(), &number);
  });
  if (FAILED(hr)) return hr;
  hr = AddTrack(static_cast<USHORT>(number));
  if (FAILED(hr)) return hr;
  *ppFile = wanted.Detach();
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::OpenAudioFile(USHORT Track, ULONG dwDesiredAccess, ULONG dwShareMode,
                                          const GUID* riid, void** ppFile) try {
  if (ppFile == nullptr || riid == nullptr) return E_POINTER;
  *ppFile = nullptr;
  ComPtr<IKorvelAudioFile> file;
  const HRESULT hr = OpenEntryFile(Track, dwDesiredAccess, dwShareMode, file);
  if (FAILED(hr)) return hr;
  return file->QueryInterface(*riid, ppFile);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::Divide(USHORT Track, LONG iSU) try {
  CXLock hold(&lock_);
  uint32_t number = 0;
  HRESULT hr = ListTable(store()).NextFileNumber(&number);
  if (FAILED(hr)) return hr;
  ComPtr<IKorvelAudioFile> file;
  hr = OpenEntryFile(Track, kAudioFileAccess, 0, file);
  if (FAILED(hr)) return hr;
  // The mutex covers the choice of the second half's number and the making of its empty
  // file; the audio file's Divide then fills that file outside it, so that a long block copy
  // keeps no other creator of any card waiting.
  hr = WithCreationMutex(creation_mutex_name_, [&] { return ReserveAudioFile(&number); });
  if (FAILED(hr)) return hr;
  ScopedBstr new_name = BstrOf(AudioFilePath(number));
  hr = new_name.get() == nullptr ? E_OUTOFMEMORY : file->Divide(iSU, new_name.get());
  if (FAILED(hr)) {
    RemoveIfEmpty(AudioFilePath(number));  // refused before it wrote anything
    return hr;
  }
  // Closed before the stamp; the cut and the new header must have reached the file.
  hr = file->Close();
  if (FAILED(hr)) return hr;
  file.Reset();
  StampRevision();
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioPbList::Combine(USHORT Track1, USHORT Track2) try {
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
} catch (...) {
  return CaughtResult();
}

// ---- Deleting -------------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::DeleteTrack(USHORT Track) {
  return DeleteEntryAndFile(Track, &CKorvelAudioPbList::AudioFilePath);
}

HRESULT CKorvelAudioPbList::DeleteEntryAndFile(USHORT track, FileNamer namer) {
  CXLock hold(&lock_);
  uint16_t number = 0;
  HRESULT hr = ListTable(store()).Entry(track, &number);
  if (FAILED(hr)) return hr;
  hr = DeleteCardFile((this->*namer)(number));
  if (FAILED(hr)) return hr;  // the entry stays
  hr = RemoveTrack(track);
  if (FAILED(hr)) return hr;
  StampRevision();
  return S_OK;
}

HRESULT CKorvelAudioPbList::DeleteTrackList(LONG cTracks, USHORT* pTrack) try {
  return DeleteEntriesAndFiles(cTracks, pTrack, &CKorvelAudioPbList::AudioFilePath);
} catch (...) {
  return CaughtResult();
}

// Always on the file, also in memory mode.
HRESULT CKorvelAudioPbList::DeleteEntriesAndFiles(LONG cTracks, const USHORT* pTrack,
                                                  FileNamer namer) {
  CXLock hold(&lock_);
  ListTable table(file_store_);
  if (cTracks > 0 && pTrack == nullptr) return E_POINTER;
  uint32_t count = 0;
  HRESULT hr = table.Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < cTracks; ++i) {
    if (pTrack[i] == 0 || pTrack[i] > count) return E_INVALIDARG;  // before any deletion
  }
  uint8_t entries[kTableSize];
  hr = file_store_.Read(kTableOffset, entries, kTableSize);
  if (FAILED(hr)) return hr;

  // Positions refer to the table before the call; one given twice is deleted once.
  bool removed[kMaxTracks] = {};
  for (LONG i = 0; i < cTracks; ++i) {
    const uint32_t index = pTrack[i] - 1u;
    if (removed[index]) continue;
    hr = DeleteCardFile((this->*namer)(Get16(entries + kEntrySize * index)));
    if (FAILED(hr)) return hr;  // files deleted before stay deleted; the table is unchanged
    removed[index] = true;
  }

  // The entries that stay, in their order; zero entries go as well, so the count is recounted.
  uint8_t compacted[kTableSize] = {};
  uint32_t kept = 0;
  for (uint32_t i = 0; i < kMaxTracks; ++i) {
    const uint16_t number = Get16(entries + kEntrySize * i);
    if (!removed[i] && number != 0) Put16(compacted + kEntrySize * kept++, number);
  }
  hr = file_store_.Write(kTableOffset, compacted, kTableSize);
  if (FAILED(hr)) return hr;
  hr = table.WriteCount(kept);
  if (FAILED(hr)) return hr;
  StampRevision();
  return S_OK;
}

}  // namespace korvel
