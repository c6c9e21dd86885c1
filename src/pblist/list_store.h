// Where a playback list's 16384 bytes are read and written: the open list file (FileListStore)
// or the memory image, a named block of shared memory that every object naming the same list
// file shares (ImageListStore). The list object holds one of each and names, in every
// operation, the one it uses.
#ifndef KORVEL_SRC_PBLIST_LIST_STORE_H_
#define KORVEL_SRC_PBLIST_LIST_STORE_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "common/file_slot.h"
#include "korvel/com.h"
#include "korvel/platform.h"

namespace korvel {

class ListStore {
 public:
  // Whether Read and Write have somewhere to go.
  virtual bool reachable() const = 0;
  // One transfer of `size` bytes at `offset`: KV_E_NO_FILE_OPEN when the store is not
  // reachable, otherwise the positioned-access codes of the file or, for the image,
  // E_INVALIDARG for a range outside the list.
  virtual HRESULT Read(uint32_t offset, void* data, uint32_t size) = 0;
  virtual HRESULT Write(uint32_t offset, const void* data, uint32_t size) = 0;
  // GetRawData and PutRawData of a range already checked to lie within the list: up to
  // `count` bytes read, or `*pcActual` bytes written, `*pcActual` getting the count done.
  // `after_write()` runs after a successful write.
  virtual HRESULT ReadRaw(LONG address, LONG count, LONG* pcActual, BYTE* data) = 0;
  virtual HRESULT WriteRaw(LONG address, LONG* pcActual, const BYTE* data,
                           const std::function<void()>& after_write) = 0;

 protected:
  ~ListStore() = default;
};

// The list file of the object's slot. Raw access keeps the file position as every file class
// does (common/raw_access.h).
class FileListStore final : public ListStore {
 public:
  explicit FileListStore(const FileSlot& slot) : slot_(slot) {}

  bool reachable() const override { return slot_.is_open(); }
  HRESULT Read(uint32_t offset, void* data, uint32_t size) override;
  HRESULT Write(uint32_t offset, const void* data, uint32_t size) override;
  HRESULT ReadRaw(LONG address, LONG count, LONG* pcActual, BYTE* data) override;
  HRESULT WriteRaw(LONG address, LONG* pcActual, const BYTE* data,
                   const std::function<void()>& after_write) override;

 private:
  const FileSlot& slot_;
};

// The memory image. Held (memory mode) or not; a held image is attached (usable) or detached
// (kept so that it lives on, but unreachable until the next Open).
class ImageListStore final : public ListStore {
 public:
  bool held() const { return image_ != nullptr; }
  bool reachable() const override { return held() && attached_; }
  HRESULT Read(uint32_t offset, void* data, uint32_t size) override;
  HRESULT Write(uint32_t offset, const void* data, uint32_t size) override;
  HRESULT ReadRaw(LONG address, LONG count, LONG* pcActual, BYTE* data) override;
  HRESULT WriteRaw(LONG address, LONG* pcActual, const BYTE* data,
                   const std::function<void()>& after_write) override;

  // Holds `image`, attached; an image held before is let go.
  void Hold(std::unique_ptr<platform::SharedMemory> image);
  // The held image usable again, or no longer.
  void Attach() { attached_ = held(); }
  void Detach() { attached_ = false; }
  // Lets the image go (the last holder anywhere ends it).
  void Release();
  // All the image's bytes zero. Needs a held image.
  void Clear();
  // The image's bytes. Needs a held image.
  const uint8_t* data() const { return image_->data(); }

 private:
  std::unique_ptr<platform::SharedMemory> image_;
  bool attached_ = false;
};

}  // namespace korvel

#endif  // KORVEL_SRC_PBLIST_LIST_STORE_H_
