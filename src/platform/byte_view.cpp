// Read-only handles on bytes in memory that stand for a stretch of a file: a list read from
// its region in one transfer is parsed through the same handle-based loaders as a file.
#include <algorithm>
#include <cstring>
#include <new>

#include "korvel/platform.h"
#include "platform/errno_map.h"
#include "platform/forwarding_env.h"
#include "platform/handle_table.h"

namespace korvel {
namespace platform {
namespace {

class ByteViewEnv final : public ForwardingEnv {
 public:
  struct View final : File {
    View(const uint8_t* b, DWORD s, uint64_t o) : bytes(b), size(s), origin(o) {}
    const uint8_t* bytes;
    DWORD size;
    uint64_t origin;
  };

  ByteViewEnv() : ForwardingEnv(&DefaultEnv()) {}

  bool Read(File& file, uint64_t offset, void* buffer, DWORD count, DWORD* done) override {
    const View& view = static_cast<View&>(file);
    *done = 0;
    // Bytes before the view are not known: reading them is a fault, not a short read.
    if (offset < view.origin) return Fail(kErrorReadFault);
    const uint64_t at = offset - view.origin;
    if (at < view.size) {
      *done = static_cast<DWORD>(std::min<uint64_t>(count, view.size - at));
      std::memcpy(buffer, view.bytes + at, *done);
    }
    SetLastError(kErrorSuccess);
    return true;
  }
  bool Write(File&, uint64_t, const void*, DWORD, DWORD* done) override {
    *done = 0;
    return Fail(kErrorAccessDenied);
  }
  bool Move(File& file, uint64_t position, int64_t distance, MoveMethod method,
            uint64_t* result) override {
    // The position arithmetic every environment shares, not the forwarded target's (a view has
    // no file there).
    return Env::Move(file, position, distance, method,  // NOLINT(bugprone-parent-virtual-call)
                     result);
  }
  bool Flush(File&) override { return Fail(kErrorAccessDenied); }
  bool Truncate(File&, uint64_t) override { return Fail(kErrorAccessDenied); }
  bool Size(File& file, uint64_t* size) override {
    const View& view = static_cast<View&>(file);
    *size = view.origin + view.size;
    return true;
  }
  bool Close(File&) override { return true; }
  void Destroy(File* file) override { delete static_cast<View*>(file); }
};

ByteViewEnv& ViewEnv() {
  static ByteViewEnv* env = new ByteViewEnv();  // never destroyed: handles may outlive statics
  return *env;
}

}  // namespace

FileHandle OpenByteView(const void* bytes, DWORD size, DWORD origin) {
  if (bytes == nullptr && size > 0) {
    Fail(kErrorInvalidParameter);
    return kNoFile;
  }
  auto* view =
      new (std::nothrow) ByteViewEnv::View(static_cast<const uint8_t*>(bytes), size, origin);
  if (view == nullptr) {
    Fail(kErrorNotEnoughMemory);
    return kNoFile;
  }
  const FileHandle handle = HandleTable::Instance().Add(&ViewEnv(), view, GENERIC_READ);
  if (handle == kNoFile) {
    delete view;
    Fail(kErrorTooManyOpenFiles);
    return kNoFile;
  }
  // The handle starts at the view's first byte, where a loader expects the file's position.
  HandleTable::Instance().Find(handle)->position.store(origin, std::memory_order_relaxed);
  SetLastError(kErrorSuccess);
  return handle;
}

}  // namespace platform
}  // namespace korvel
