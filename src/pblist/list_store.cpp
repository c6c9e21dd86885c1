// The two forms of a playback list's storage.
#include "pblist/list_store.h"

#include <cstring>

#include "common/positioned_io.h"
#include "common/raw_access.h"
#include "pblist/pblist_layout.h"

namespace korvel {

using namespace pblist_layout;

namespace {

// Checks a range without ever forming offset + size, which could wrap in 32 bits. The offset test
// comes first because the subtraction would wrap for an offset beyond the end. In the 16384-byte
// list, offset 16380 admits up to 4 bytes, and offset 16384 admits only a size of 0.
bool WithinImage(uint32_t offset, uint32_t size) {
  return offset <= kListSize && size <= kListSize - offset;
}

}  // namespace

// ---- The file -------------------------------------------------------------------------------

HRESULT FileListStore::Read(uint32_t offset, void* data, uint32_t size) {
  if (!reachable()) return KV_E_NO_FILE_OPEN;
  // The handle is taken from the slot on every call, so a slot closed and opened again needs no
  // new store.
  return ReadAt(slot_.handle(), offset, data, size);
}

HRESULT FileListStore::Write(uint32_t offset, const void* data, uint32_t size) {
  if (!reachable()) return KV_E_NO_FILE_OPEN;
  return WriteAt(slot_.handle(), offset, data, size);
}

HRESULT FileListStore::ReadRaw(LONG address, LONG count, LONG* pcActual, BYTE* data) {
  if (!reachable()) return KV_E_NO_FILE_OPEN;
  return ReadRawAt(slot_.handle(), address, count, pcActual, data);
}

HRESULT FileListStore::WriteRaw(LONG address, LONG* pcActual, const BYTE* data,
                                const std::function<void()>& after_write) {
  if (!reachable()) return KV_E_NO_FILE_OPEN;
  // Back where the caller stood, also after `after_write`'s own writes.
  return WriteRawAt(slot_.handle(), address, pcActual, data, after_write);
}

// ---- The memory image -----------------------------------------------------------------------

HRESULT ImageListStore::Read(uint32_t offset, void* data, uint32_t size) {
  if (!reachable()) return KV_E_NO_FILE_OPEN;
  if (!WithinImage(offset, size)) return E_INVALIDARG;
  std::memcpy(data, image_->data() + offset, size);
  return S_OK;
}

HRESULT ImageListStore::Write(uint32_t offset, const void* data, uint32_t size) {
  if (!reachable()) return KV_E_NO_FILE_OPEN;
  if (!WithinImage(offset, size)) return E_INVALIDARG;
  std::memcpy(image_->data() + offset, data, size);
  return S_OK;
}

HRESULT ImageListStore::ReadRaw(LONG address, LONG count, LONG* pcActual, BYTE* data) {
  // Read makes the range check here too: a negative address becomes a huge unsigned offset (-1
  // turns into 4294967295) and is refused.
  const HRESULT hr = Read(static_cast<uint32_t>(address), data, static_cast<uint32_t>(count));
  if (FAILED(hr)) return hr;
  *pcActual = count;
  return S_OK;
}

// `*pcActual` keeps the count it came with.
HRESULT ImageListStore::WriteRaw(LONG address, LONG* pcActual, const BYTE* data,
                                 const std::function<void()>& after_write) {
  const HRESULT hr = Write(static_cast<uint32_t>(address), data, static_cast<uint32_t>(*pcActual));
  if (FAILED(hr)) return hr;
  // Reached only when the bytes are in the image, so a refused write triggers no follow-up. The
  // function must hold a target, since calling an empty std::function throws.
  after_write();
  return S_OK;
}

void ImageListStore::Hold(std::unique_ptr<platform::SharedMemory> image) {
  image_ = std::move(image);
  // Derived after the move, so holding a null pointer leaves the store detached.
  attached_ = held();
}

void ImageListStore::Release() {
  image_.reset();
  attached_ = false;
}

// Bypasses the reachable() test, so a detached image can be cleared as well.
void ImageListStore::Clear() { std::memset(image_->data(), 0, kListSize); }

}  // namespace korvel
