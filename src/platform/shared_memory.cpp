// Named shared memory: the block itself comes from the environment.
#include "korvel/platform.h"
#include "platform/env.h"
#include "platform/errno_map.h"

namespace korvel {
namespace platform {
namespace {

bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxSharedMemoryName;
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::Attach(const std::string& name, size_t size,
                                                   bool* created) {
  if (created != nullptr) *created = false;
  // Sizes from 1 byte to 1 GiB inclusive are accepted.
  if (!ValidName(name) || size == 0 || size > (size_t{1} << 30)) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  Env::SharedBlock block;
  bool fresh = false;
  if (!CurrentEnv().AttachShared(name, size, &block, &fresh)) return nullptr;
  // Tells the caller whether this call made the block or joined an existing one.
  if (created != nullptr) *created = fresh;
  return std::unique_ptr<SharedMemory>(
      new SharedMemory(block.token, block.data, block.size, std::move(block.object_name)));
}

SharedMemory::SharedMemory(int fd, uint8_t* data, size_t size, std::string object_name)
    : fd_(fd), data_(data), size_(size), object_name_(std::move(object_name)) {}

SharedMemory::~SharedMemory() { Detach(); }

bool SharedMemory::Detach() {
  // A negative descriptor marks a detached object, so the destructor does nothing after an
  // explicit Detach.
  if (fd_ < 0) return true;
  Env::SharedBlock block;
  block.token = fd_;
  block.data = data_;
  block.size = size_;
  block.object_name = std::move(object_name_);
  // The fields are cleared before the environment is called. The block is therefore handed back
  // once, and a later Detach returns true even if this one failed.
  fd_ = -1;
  data_ = nullptr;
  size_ = 0;
  return CurrentEnv().DetachShared(&block);
}

bool SharedMemory::Exists(const std::string& name) {
  // An invalid name counts as absent, without asking the environment.
  return ValidName(name) && CurrentEnv().SharedExists(name);
}

}  // namespace platform
}  // namespace korvel
