// CKorvelAudioPbList: the memory image, the list's 16384 bytes in a named block of shared memory
// that every object naming the same list file, in any process, shares. Entering it (Open of a
// missing file, CreateInMemory, LoadToMemory; a group's in pblist_groups.cpp), the attached and
// detached states, and writing it to the card (SaveToFile). The bytes are the image store's
// (list_store.h).
//
// An object that already holds an image and attaches another (CreateInMemory, LoadToMemory)
// lets the earlier one go once the new one is attached; the earlier image lives on while
// another holder has it. SaveToFile closes the file the object holds before it creates the
// list file, so that a handle of its own cannot keep that file from being replaced.
#include <cstring>

#include "common/cx_lock.h"
#include "common/file_open.h"
#include "common/memory.h"
#include "common/text_fields.h"
#include "korvel/comptr.h"
#include "pblist/image_name.h"
#include "pblist/korvel_audio_pb_list.h"
#include "pblist/pblist_helpers.h"
#include "pblist/pblist_layout.h"

namespace korvel {

using namespace pblist_layout;
using pblist_helpers::BstrOf;
using pblist_helpers::kPageReadWrite;

namespace {

// Page protections, of which the image keeps only whether a writable view can be had.
constexpr LONG kPageWriteCopy = 0x08;
constexpr LONG kPageExecuteReadWrite = 0x40;
constexpr LONG kPageExecuteWriteCopy = 0x80;
constexpr LONG kPageProtectionMask = 0xFF;

bool AllowsWritableView(LONG protect) {
  switch (protect & kPageProtectionMask) {
    case kPageReadWrite:
    case kPageWriteCopy:
    case kPageExecuteReadWrite:
    case kPageExecuteWriteCopy:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- Attaching ------------------------------------------------------------------------------

HRESULT CKorvelAudioPbList::HoldSharedImage(BSTR strFileName) {
  std::string name;
  const HRESULT hr = ImageNameOf(strFileName, &name);
  if (FAILED(hr)) return hr;
  bool created = false;
  std::unique_ptr<platform::SharedMemory> image =
      platform::SharedMemory::Attach(name, kListSize, &created);
  if (!image) return KV_E_CREATE_FAILED;
  image_store_.Hold(std::move(image));
  return S_OK;
}

HRESULT CKorvelAudioPbList::EnterImage(BSTR strFileName, const std::string& path) {
  const HRESULT hr = HoldSharedImage(strFileName);
  if (FAILED(hr)) return hr;
  SetDirectoryFrom(path);
  file_name_ = path;
  return S_OK;
}

HRESULT CKorvelAudioPbList::AttachImage(BSTR strFileName, ULONG dwDesiredAccess) {
  // The view goes first, and a file the object holds (its attribute list is not saved).
  image_store_.Detach();
  slot_.Close();
  std::string path;
  HRESULT hr = PathFromBstr(strFileName, &path);
  if (FAILED(hr)) return hr;
  if (image_store_.held()) {
    image_store_.Attach();
  } else {
    hr = HoldSharedImage(strFileName);
    if (FAILED(hr)) return hr;
  }
  SetDirectoryFrom(path);
  access_ = dwDesiredAccess;
  return S_OK;
}

// ---- Creating and loading -------------------------------------------------------------------

HRESULT CKorvelAudioPbList::CreateInMemory(BSTR strFileName, LONG dwProtect) try {
  CXLock hold(&lock_);
  std::string path;
  HRESULT hr = PathFromBstr(strFileName, &path);
  if (FAILED(hr)) return hr;
  if (!AllowsWritableView(dwProtect)) return KV_E_CREATE_FAILED;
  hr = EnterImage(strFileName, path);
  if (FAILED(hr)) return hr;
  // Empty afterwards, also when the image existed and others use it.
  image_store_.Clear();
  revision_ = 0;
  access_ = static_cast<ULONG>(dwProtect);
  return S_OK;
} catch (...) {
  return CaughtResult();
}

// The file stays open; the revision counter and the access mode stay as they were.
HRESULT CKorvelAudioPbList::LoadToMemory(BSTR strFileName, LONG) try {
  CXLock hold(&lock_);
  std::string path;
  HRESULT hr = PathFromBstr(strFileName, &path);
  if (FAILED(hr)) return hr;
  if (!slot_.is_open()) return KV_E_NO_FILE_OPEN;  // nothing to load; no image attached
  hr = EnterImage(strFileName, path);
  if (FAILED(hr)) return hr;

  // Read whole before anything is copied: a file that cannot be read leaves the image as it was.
  static_assert(kListSize <= 16384, "the copy lives on the stack");
  uint8_t copy[kListSize];
  hr = file_store_.Read(0, copy, kListSize);
  if (FAILED(hr)) return KV_E_CREATE_FAILED;  // the image stays attached
  return image_store_.Write(0, copy, kListSize);
} catch (...) {
  return CaughtResult();
}

// ---- Writing the image to the card ----------------------------------------------------------

HRESULT CKorvelAudioPbList::SaveToFile() try {
  CXLock hold(&lock_);
  // Detached or in file mode there is no image to write; nothing is created.
  if (!image_store_.reachable() || file_name_.empty()) return KV_E_CREATE_FAILED;
  if (slot_.is_open()) platform::FlushFileBuffers(file());
  ScopedBstr name = BstrOf(file_name_);
  // The slot closes the file it holds before it creates this one.
  HRESULT hr =
      slot_.Open(name.get(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, FileIntent::kCreate);
  if (FAILED(hr)) return KV_E_CREATE_FAILED;  // no file handle; the image stays
  hr = file_store_.Write(0, image_store_.data(), kListSize);
  if (FAILED(hr)) return KV_E_CREATE_FAILED;  // the new file stays open; the image stays
  image_store_.Release();
  return S_OK;
} catch (...) {
  return CaughtResult();
}

}  // namespace korvel
