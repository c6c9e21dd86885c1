/*
 * Keeps a file system, named mutexes and shared memory blocks in process memory behind the
 * platform's environment interface. Paths are folded to one absolute form and looked up in an
 * ordered map of inodes and a set of directories. An open file shares its inode, so deleting or
 * renaming the name leaves the open file working. One mutex guards the maps and the file bytes,
 * while memory and version calls go to the default environment. ScopedMemEnv installs the
 * process-wide instance behind a FaultEnv and clears its files when the scope ends.
 */
#include "platform/mem_env.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/errno_map.h"
#include "platform/fault_env.h"
#include "platform/handle_table.h"
#include "platform/name_pattern.h"

namespace korvel {
namespace platform {

// A file's bytes and share tallies, kept apart from its name. The name holds one reference and
// each open another, so the inode lives until the name is gone and the last open has closed.
struct MemEnv::Inode {
  std::vector<uint8_t> data;
  // Opens holding each share role, as the lock bytes of the POSIX environment stand for them.
  int reading = 0;
  int writing = 0;
  int denying_read = 0;
  int denying_write = 0;
};

namespace {

// One open of a file. The flags must stay as Open set them, so that Close takes back exactly the
// roles that were added.
struct MemFile : Env::File {
  std::shared_ptr<MemEnv::Inode> inode;  // null once closed
  bool reads = false;
  bool writes = false;
  bool denies_read = false;
  bool denies_write = false;

  // Adds (+1) or takes back (-1) this open's share roles.
  void Count(int step) const {
    // Needs the environment's mutex and a live inode. Each +1 must be matched by one -1, or later
    // opens would keep meeting a conflict with a file nobody holds.
    inode->reading += reads ? step : 0;
    inode->writing += writes ? step : 0;
    inode->denying_read += denies_read ? step : 0;
    inode->denying_write += denies_write ? step : 0;
  }
  // Sharing is checked both ways. An open that denies writing conflicts with an existing writer,
  // even if that writer denies nothing itself.
  bool ConflictsWith(const MemEnv::Inode& other) const {
    return (reads && other.denying_read > 0) || (writes && other.denying_write > 0) ||
           (denies_read && other.reading > 0) || (denies_write && other.writing > 0);
  }
};

// The cast is unchecked, so it holds just for files that MemEnv opened.
MemFile& Cast(Env::File& file) { return static_cast<MemFile&>(file); }

// "/a//b/./c/../d" -> "/a/b/d"; relative paths start at the root.
std::string Fold(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(at, slash - at);
    if (part == "..") {
      // At the root there is nothing to go up to, so "/../a" folds to "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string folded;
  for (const std::string& part : parts) folded += "/" + part;
  return folded.empty() ? "/" : folded;
}

// Expects a folded path, which has at least one slash. "/a/b" gives "/a", "/a" gives "/", and the
// root is its own parent.
std::string ParentOf(const std::string& folded) {
  const size_t slash = folded.find_last_of('/');
  return slash == 0 ? "/" : folded.substr(0, slash);
}

// Everything below `folded` starts with this.
std::string Below(const std::string& folded) { return folded == "/" ? "/" : folded + "/"; }

// The two overloads let EraseBelow walk the directory set and the file map with the same code.
const std::string& KeyOf(const std::string& key) { return key; }
template <class Value>
const std::string& KeyOf(const std::pair<const std::string, Value>& entry) {
  return entry.first;
}

// Erases `folded` and all entries below it. The prefix ends in a slash, so erasing "/a" takes
// "/a/b" but leaves "/ab", and "/a" itself needs its own erase. Ordered keys that share a prefix
// lie side by side, so the walk stops at the first one that differs.
template <class Map>
void EraseBelow(Map* map, const std::string& folded) {
  const std::string prefix = Below(folded);
  map->erase(folded);
  auto it = map->lower_bound(prefix);
  while (it != map->end() && KeyOf(*it).compare(0, prefix.size(), prefix) == 0) it = map->erase(it);
}

}  // namespace

MemEnv::MemEnv(uint64_t max_file_bytes) : max_file_bytes_(max_file_bytes) {
  // The root must exist from the start, or no file or directory check on a parent could succeed.
  directories_.insert("/");
}

// The handle table may still hold closed files recorded under this environment, and would
// otherwise call Destroy on it after it is gone.
MemEnv::~MemEnv() { HandleTable::Instance().DestroyClosedFilesOf(this); }

MemEnv& MemEnv::Process() {
  static MemEnv* env = new MemEnv;  // never destroyed: files may outlive any scope
  return *env;
}

// Never destroyed, like the instance it wraps, because handle table slots may keep its address
// after a scope ends.
FaultEnv& MemEnv::ProcessFaults() {
  static FaultEnv* env = new FaultEnv(&Process());
  return *env;
}

// True for the process-wide instance, bare or behind its own fault wrapper. A different wrapper
// around it gives false.
bool MemEnv::InUse() {
  const Env* env = &CurrentEnv();
  return env == &Process() || env == &ProcessFaults();
}

// ---- Where a path stands ----

bool MemEnv::ParentIsDirectory(const std::string& folded) const {
  // Takes no lock: callers already hold mutex_, which is not recursive.
  return IsDirectory(ParentOf(folded));
}

// A missing file is "file not found" when its directory exists and "path not found" otherwise.
uint32_t MemEnv::MissingError(const std::string& folded) const {
  return ParentIsDirectory(folded) ? kErrorFileNotFound : kErrorPathNotFound;
}

// ---- Set-up and inspection ----

bool MemEnv::CreateDirectories(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string folded = Fold(path);
  // For "/a/b" the steps are "/a" and then, once no slash is left, the whole path. If a file
  // stands in the way the call fails, but the directories added before it stay.
  for (size_t end = folded.find('/', 1);; end = folded.find('/', end + 1)) {
    const std::string step = folded.substr(0, end);
    if (files_.count(step) != 0) return false;
    directories_.insert(step);
    if (end == std::string::npos) return true;
  }
}

void MemEnv::RemoveTree(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string folded = Fold(path);
  EraseBelow(&files_, folded);
  EraseBelow(&directories_, folded);
  // Removing "/" takes the root entry too, and the root has to exist at all times.
  directories_.insert("/");
}

bool MemEnv::ReadWhole(const std::string& path, std::vector<uint8_t>* bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(Fold(path));
  if (it == files_.end()) return false;
  *bytes = it->second->data;
  return true;
}

bool MemEnv::WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string folded = Fold(path);
  if (IsDirectory(folded) || !ParentIsDirectory(folded)) return false;
  // A new name starts with a null pointer, filled on the next line. An existing inode is reused,
  // so files already open see the new bytes; share roles are not checked here.
  std::shared_ptr<Inode>& inode = files_[folded];
  if (!inode) inode = std::make_shared<Inode>();
  inode->data.assign(data, data + size);
  return true;
}

void MemEnv::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Drops names but not inodes that are still open. Mutex locks and shared blocks are left as they
  // are.
  files_.clear();
  directories_ = {"/"};
}

// ---- Files ----

Env::File* MemEnv::Open(const char* path, DWORD access, DWORD share, Disposition disposition) {
  // Each refusal below happens before anything changes, so a failed open neither creates nor
  // empties a file.
  bool create = false;
  bool truncate = false;
  switch (disposition) {
    case Disposition::kCreateNew:
    case Disposition::kOpenAlways:
      create = true;
      break;
    case Disposition::kCreateAlways:
      create = true;
      truncate = true;
      break;
    case Disposition::kOpenExisting:
      break;
    case Disposition::kTruncateExisting:
      truncate = true;
      break;
    default:
      Fail(kErrorInvalidParameter);
      return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string folded = Fold(path);
  if (IsDirectory(folded)) {
    // kCreateNew reports the name as taken; the other dispositions report that a directory cannot
    // be opened as a file.
    Fail(disposition == Disposition::kCreateNew ? kErrorFileExists : kErrorAccessDenied);
    return nullptr;
  }
  auto it = files_.find(folded);
  const bool existed = it != files_.end();
  if (existed && disposition == Disposition::kCreateNew) {
    Fail(kErrorFileExists);
    return nullptr;
  }
  if (!existed && (!create || !ParentIsDirectory(folded))) {
    Fail(MissingError(folded));
    return nullptr;
  }
  auto* file = new (std::nothrow) MemFile;
  if (file == nullptr) {
    Fail(kErrorNotEnoughMemory);
    return nullptr;
  }
  file->reads = (access & GENERIC_READ) != 0;
  file->writes = (access & GENERIC_WRITE) != 0;
  // A missing share flag is a denial, so share = 0 denies others both reading and writing.
  file->denies_read = (share & FILE_SHARE_READ) == 0;
  file->denies_write = (share & FILE_SHARE_WRITE) == 0;
  if (existed) {
    // Tested before truncation and before this open is counted, so a sharing violation leaves the
    // data and tallies untouched.
    if (file->ConflictsWith(*it->second)) {
      delete file;
      Fail(kErrorSharingViolation);
      return nullptr;
    }
    file->inode = it->second;
    // The inode is shared, so other opens of the file see it become empty too.
    if (truncate) file->inode->data.clear();
  } else {
    file->inode = std::make_shared<Inode>();
    files_.emplace(folded, file->inode);
  }
  file->Count(+1);
  // Replacing an existing file succeeds but leaves kErrorAlreadyExists for the caller to read.
  // kOpenAlways on an existing file leaves plain success.
  SetLastError(existed && disposition == Disposition::kCreateAlways ? kErrorAlreadyExists
                                                                    : kErrorSuccess);
  return file;
}

bool MemEnv::Read(File& file, uint64_t offset, void* buffer, DWORD count, DWORD* done) {
  std::lock_guard<std::mutex> lock(mutex_);
  *done = 0;
  const MemFile& open = Cast(file);
  // A thread that raced a close still has a valid object and ends here, because Close drops just
  // the inode.
  if (!open.inode) return Fail(kErrorInvalidHandle);
  const std::vector<uint8_t>& data = open.inode->data;
  // Reading at or past the end succeeds with zero bytes. With 10 bytes of data, asking for 5 at
  // offset 8 gives 2.
  if (offset < data.size()) {
    *done = static_cast<DWORD>(std::min<uint64_t>(count, data.size() - offset));
    std::memcpy(buffer, data.data() + offset, *done);
  }
  SetLastError(kErrorSuccess);
  return true;
}

bool MemEnv::Write(File& file, uint64_t offset, const void* buffer, DWORD count, DWORD* done) {
  std::lock_guard<std::mutex> lock(mutex_);
  *done = 0;
  const MemFile& open = Cast(file);
  if (!open.inode) return Fail(kErrorInvalidHandle);
  // Subtracting avoids an overflow in offset + count. With a limit of 100, writing 20 at offset 90
  // has room for 10: those are stored, `*done` is 10 and the call fails with kErrorDiskFull.
  const uint64_t room = offset < max_file_bytes_ ? max_file_bytes_ - offset : 0;
  const DWORD fits = static_cast<DWORD>(std::min<uint64_t>(count, room));
  std::vector<uint8_t>& data = open.inode->data;
  if (fits > 0) {
    // Writing past the end fills the gap with zeros.
    if (offset + fits > data.size()) data.resize(offset + fits);
    std::memcpy(data.data() + offset, buffer, fits);
  }
  *done = fits;
  if (fits < count) return Fail(kErrorDiskFull);
  SetLastError(kErrorSuccess);
  return true;
}

bool MemEnv::Flush(File& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The bytes are already in memory, so the one thing to check is that the file is still open.
  return Cast(file).inode != nullptr || Fail(kErrorInvalidHandle);
}

bool MemEnv::Truncate(File& file, uint64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  const MemFile& open = Cast(file);
  if (!open.inode) return Fail(kErrorInvalidHandle);
  if (size > max_file_bytes_) return Fail(kErrorDiskFull);
  // Cuts the file or extends it with zeros; the handle's position is not changed.
  open.inode->data.resize(size);
  return true;
}

bool MemEnv::Size(File& file, uint64_t* size) {
  std::lock_guard<std::mutex> lock(mutex_);
  const MemFile& open = Cast(file);
  if (!open.inode) return Fail(kErrorInvalidHandle);
  *size = open.inode->data.size();
  return true;
}

bool MemEnv::Close(File& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  MemFile& open = Cast(file);
  if (!open.inode) return Fail(kErrorInvalidHandle);
  // Must come before the reset, since Count works through the inode.
  open.Count(-1);
  open.inode.reset();  // a deleted file's bytes go with its last holder
  return true;
}

void MemEnv::Destroy(File* file) {
  // A file destroyed while open first gives back its share roles. Close takes mutex_, so Destroy
  // must not be called with it held.
  if (Cast(*file).inode) Close(*file);
  delete static_cast<MemFile*>(file);
}

bool MemEnv::Delete(const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string folded = Fold(path);
  if (IsDirectory(folded)) return Fail(kErrorAccessDenied);
  // Removes the name without looking at share roles; opens of the file keep reading and writing
  // its inode.
  if (files_.erase(folded) == 0) return Fail(MissingError(folded));
  return true;
}

bool MemEnv::Rename(const char* from, const char* to) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string source = Fold(from);
  const std::string target = Fold(to);
  if (IsDirectory(source) || IsDirectory(target)) return Fail(kErrorAccessDenied);
  auto it = files_.find(source);
  if (it == files_.end()) return Fail(MissingError(source));
  const std::string target_parent = ParentOf(target);
  if (files_.count(target_parent) != 0) return Fail(kErrorPathNotFound);  // not a directory
  if (!IsDirectory(target_parent)) return Fail(MissingError(source));     // as rename's ENOENT
  // Comes after the existence check, so renaming a missing file to itself still fails.
  if (source == target) return true;
  std::shared_ptr<Inode> inode = std::move(it->second);
  files_.erase(it);
  // Replaces a file already at the target. Opens of that file keep its old inode, and opens of the
  // source follow it to the new name.
  files_[target] = std::move(inode);
  return true;
}

bool MemEnv::FileExists(const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_.count(Fold(path)) != 0;
}

bool MemEnv::DirectoryExists(const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return IsDirectory(Fold(path));
}

bool MemEnv::FindFiles(const char* directory, const char* pattern,
                       std::vector<std::string>* names) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string folded = Fold(directory);
  if (!IsDirectory(folded)) return Fail(kErrorPathNotFound);
  const std::string prefix = Below(folded);
  for (auto it = files_.lower_bound(prefix);
       it != files_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    const char* leaf = it->first.c_str() + prefix.size();
    // Takes direct children alone: below "/a", the key "/a/b/c" gives the leaf "b/c" and is
    // skipped. Directories are kept in another container, so they are not listed.
    if (std::strchr(leaf, '/') == nullptr && MatchPattern(pattern, leaf)) names->emplace_back(leaf);
  }
  std::sort(names->begin(), names->end());
  // Finding nothing still returns true; the last error tells an empty result from a match. Names
  // already in the list count as well, so the caller clears it first.
  SetLastError(names->empty() ? kErrorFileNotFound : kErrorSuccess);
  return true;
}

// ---- Mutex locks: one holder per name at a time ----

int MemEnv::OpenMutexLock(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each open gets its own token, so two opens of one name compete for the lock even within one
  // thread. Shared blocks draw from the same counter.
  const int token = next_token_++;
  mutex_names_[token] = name;
  return token;
}

bool MemEnv::LockMutex(int token, bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto name = mutex_names_.find(token);
  if (name == mutex_names_.end()) return Fail(kErrorInvalidHandle);
  // A token that already holds the lock is not blocked by itself. Locking again succeeds at once
  // without being counted, so one unlock frees it.
  auto taken = [&] {
    auto holder = mutex_holders_.find(name->second);
    return holder != mutex_holders_.end() && holder->second != token;
  };
  if (!wait && taken()) return Fail(kErrorSharingViolation);
  // Waiting releases mutex_, so the holder can unlock. The token must stay open meanwhile, because
  // `name` points at its entry.
  mutex_released_.wait(lock, [&] { return !taken(); });
  mutex_holders_[name->second] = token;
  return true;
}

void MemEnv::UnlockMutex(int token) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto name = mutex_names_.find(token);
  if (name == mutex_names_.end()) return;
  auto holder = mutex_holders_.find(name->second);
  // Unlocking through a token that is not the holder changes nothing.
  if (holder == mutex_holders_.end() || holder->second != token) return;
  mutex_holders_.erase(holder);
  // All names share one condition variable, so every waiter is woken to check its own; waking one
  // might pick a waiter for another name.
  mutex_released_.notify_all();
}

void MemEnv::CloseMutexLock(int token) {
  // Runs before the lock below because it takes mutex_ itself, and before the erase because it
  // needs the token's name.
  UnlockMutex(token);
  std::lock_guard<std::mutex> lock(mutex_);
  mutex_names_.erase(token);
}

// ---- Shared memory: a block lives while it has holders ----

bool MemEnv::AttachShared(const std::string& name, size_t size, SharedBlock* block, bool* created) {
  std::lock_guard<std::mutex> lock(mutex_);
  Block& shared = blocks_[name];
  // No holders means the entry was just made, so this caller sets up the block.
  const bool fresh = shared.holders == 0;
  if (fresh) {
    // The empty parentheses zero the bytes, so a new block starts cleared.
    shared.data.reset(new (std::nothrow) uint8_t[size]());
    shared.size = shared.data ? size : 0;
  }
  if (!shared.data || shared.size < size) {
    // Growing a block others still map cannot keep their view; the library never asks it.
    if (shared.holders == 0) blocks_.erase(name);
    return Fail(shared.data ? kErrorInvalidParameter : kErrorNotEnoughMemory);
  }
  ++shared.holders;
  const int token = next_token_++;
  block_names_[token] = name;
  *created = fresh;
  block->token = token;
  block->data = shared.data.get();
  // Reports the size asked for: joining a block of 4096 bytes with a request for 1024 gives 1024.
  block->size = size;
  block->object_name = name;
  // Joining an existing block is a success too; the error code tells the caller that the contents
  // may already be in use.
  SetLastError(fresh ? kErrorSuccess : kErrorAlreadyExists);
  return true;
}

bool MemEnv::DetachShared(SharedBlock* block) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The token is looked up before the caller's block is cleared. The clearing happens even for an
  // unknown token.
  auto name = block_names_.find(block->token);
  *block = SharedBlock();
  if (name == block_names_.end()) return Fail(kErrorInvalidHandle);
  auto shared = blocks_.find(name->second);
  // The last holder frees the bytes, so the next attach under this name starts again with a zeroed
  // block.
  if (--shared->second.holders == 0) blocks_.erase(shared);
  block_names_.erase(name);
  return true;
}

bool MemEnv::SharedExists(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_.count(name) != 0;
}

// ---- Memory and the version record: the default environment's ----

void* MemEnv::Allocate(size_t bytes) { return DefaultEnv().Allocate(bytes); }
// Blocks belong to the default environment, so one allocated there may be resized or freed here,
// and the other way round.
void* MemEnv::Reallocate(void* block, size_t bytes) {
  return DefaultEnv().Reallocate(block, bytes);
}
void MemEnv::Free(void* block) { DefaultEnv().Free(block); }
bool MemEnv::MayAllocate(size_t bytes) { return DefaultEnv().MayAllocate(bytes); }
bool MemEnv::GetVersionRecord(VersionRecord* record) {
  return DefaultEnv().GetVersionRecord(record);
}

// ---- The switch ----

ScopedMemEnv::ScopedMemEnv()
    : previous_env_(InstallEnv(&MemEnv::ProcessFaults())),
      previous_faults_(FaultEnv::Activate(&MemEnv::ProcessFaults())) {}

// Undoes the constructor's two switches in reverse order and clears the files last, when new calls
// already go to the previous environment.
ScopedMemEnv::~ScopedMemEnv() {
  FaultEnv::Activate(previous_faults_);
  InstallEnv(previous_env_);
  MemEnv::Process().Clear();
}

}  // namespace platform
}  // namespace korvel
