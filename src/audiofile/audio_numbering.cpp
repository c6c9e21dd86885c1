// CKorvelAudioFile: numbering new files in a card directory. The choice of a free number and
// the creation of that file run under the creation mutex, one step for every process.
#include <vector>

#include "audiofile/audio_file_names.h"
#include "audiofile/korvel_audio_file.h"
#include "common/creation_mutex.h"
#include "common/cx_lock.h"
#include "common/memory.h"
#include "common/text_fields.h"

namespace korvel {

namespace {

constexpr uint32_t kFileNumberMask = 0xFFFF;
// Every 16-bit number tried once, then give up instead of looping.
constexpr uint32_t kFileNumberCount = 0x10000;

// The directory without one trailing separator; "/" alone becomes empty. The separator goes
// only when it is a whole character of its own.
std::string TrimTrailingSeparator(std::string directory) {
  if (directory.size() == 1 && directory[0] == kPathSeparator) return std::string();
  if (!directory.empty() && directory.back() == kPathSeparator) {
    const size_t kept = directory.size() - 1;
    if (platform::MultiByteCutLength(directory.data(), directory.size(), kept,
                                     platform::CodePage::kThread) == kept) {
      directory.pop_back();
    }
  }
  return directory;
}

}  // namespace

HRESULT CKorvelAudioFile::SetDirectory(BSTR strDirectory, LONG InitFileNumber) try {
  CXLock hold(&lock_);
  if (strDirectory == nullptr) return E_INVALIDARG;
  std::string directory = ToMultiByte(strDirectory);
  if (directory.size() >= platform::kMaxPath) return E_INVALIDARG;
  directory_ = TrimTrailingSeparator(std::move(directory));
  directory_set_ = true;
  if (InitFileNumber != 0) {
    next_file_number_ = static_cast<uint32_t>(InitFileNumber);
    return S_OK;
  }

  // The highest number of the directory's audio files, in one pass that keeps no names.
  struct Highest {
    bool found = false;
    uint32_t number = 1;
  } highest;
  const std::string where = directory_.empty() ? std::string(1, kPathSeparator) : directory_;
  platform::VisitFiles(
      where.c_str(), kAudioFilePattern,
      [](void* context, const char* name) {
        auto* best = static_cast<Highest*>(context);
        uint32_t number = 0;
        if (!ParseAudioFileNumber(name, &number)) return;
        best->found = true;
        if (number > best->number) best->number = number;
      },
      &highest);  // a directory that cannot be read has no numbers taken
  next_file_number_ = highest.found ? highest.number + 1 : 1;
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioFile::CreateNew(BSTR* pstrFileName, ULONG dwDesiredAccess,
                                    ULONG dwShareMode) try {
  if (pstrFileName == nullptr) return E_POINTER;
  *pstrFileName = nullptr;
  if (!directory_set_) return KV_E_CREATE_FAILED;  // no directory to number files in
  if (slot_.is_open()) Close();
  HRESULT hr = AllocateWriteBuffer();
  if (FAILED(hr)) return hr;

  std::string path;
  hr = WithCreationMutex(creation_mutex_name_, [&]() -> HRESULT {
    // The file is made exclusively: a name taken, meanwhile or before, or by a link, moves on
    // to the next number instead of being replaced or followed; so no look at the name first.
    for (uint32_t tried = 0;; ++tried) {
      if (tried == kFileNumberCount) return KV_E_CREATE_FAILED;  // every number is taken
      const uint32_t number = next_file_number_ & kFileNumberMask;
      next_file_number_ += 1;
      path = AudioFileName(directory_, number);
      file_name_ = path;
      const HRESULT made = OpenSlot(path, dwDesiredAccess, dwShareMode, FileIntent::kCreateNew);
      if (SUCCEEDED(made) || platform::GetLastError() != platform::kErrorFileExists) return made;
    }
  });
  if (FAILED(hr)) return hr;
  hr = InitialiseNewFile();
  if (FAILED(hr)) return hr;
  *pstrFileName = ToBstr(path);
  if (*pstrFileName == nullptr) return E_OUTOFMEMORY;
  access_ = dwDesiredAccess;
  return S_OK;
} catch (...) {
  return CaughtResult();
}

}  // namespace korvel
