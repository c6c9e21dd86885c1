// Platform services besides the component runtime: files behind 32-bit handles, the named
// cross-process mutex, text conversion and the system version record. Provided by
// libkorvel_platform; every system call of the component library goes through here.
#ifndef KORVEL_PLATFORM_H_
#define KORVEL_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvel/com.h"

namespace korvel {
namespace platform {

// Platform error numbers. The values are the original platform's, because the file formats'
// error mapping is written in terms of them.
enum PlatformError : uint32_t {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorNoMoreFiles = 18,
  kErrorWriteProtect = 19,
  kErrorWriteFault = 29,
  kErrorReadFault = 30,
  kErrorGenFailure = 31,
  kErrorSharingViolation = 32,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorDiskFull = 112,
  kErrorNegativeSeek = 131,
  kErrorAlreadyExists = 183,
  kErrorFilenameTooLong = 206,
  kErrorWaitTimeout = 258,
};

// The last error of the calling thread, set by every failing call below.
KORVEL_PLATFORM_API uint32_t GetLastError();
KORVEL_PLATFORM_API void SetLastError(uint32_t error);

// ---- Files -------------------------------------------------------------------------------

// A small non-zero number from the process-wide handle table; 0 means "no file". Numbers are
// not reused soon, so a stale handle fails with kErrorInvalidHandle instead of reaching
// another file.
typedef uint32_t FileHandle;
constexpr FileHandle kNoFile = 0;
constexpr DWORD kInvalidPosition = 0xFFFFFFFFu;
// Paths of this many bytes or more are refused (kErrorFilenameTooLong).
constexpr size_t kMaxPath = 260;

enum class Disposition {
  kCreateNew = 1,         // fails with kErrorFileExists when the file exists
  kCreateAlways = 2,      // creates, or truncates an existing file
  kOpenExisting = 3,      // fails with kErrorFileNotFound when missing
  kOpenAlways = 4,        // opens, or creates when missing
  kTruncateExisting = 5,  // opens and truncates; fails when missing
};

enum class MoveMethod { kBegin = 0, kCurrent = 1, kEnd = 2 };

// Opens or creates `path` with an access mask (GENERIC_READ, GENERIC_WRITE) and a share mask
// (FILE_SHARE_READ, FILE_SHARE_WRITE). Share modes are enforced against every other open of
// the same file, in this process and in others: a conflict fails with kErrorSharingViolation.
// Returns kNoFile on failure with the last error set.
KORVEL_PLATFORM_API FileHandle OpenFile(const char* path, DWORD access, DWORD share,
                                        Disposition disposition);
// Reads up to `count` bytes at the current position; `*done` gets the bytes read (fewer at the
// end of the file). False on failure.
KORVEL_PLATFORM_API bool ReadFile(FileHandle file, void* buffer, DWORD count, DWORD* done);
KORVEL_PLATFORM_API bool WriteFile(FileHandle file, const void* buffer, DWORD count, DWORD* done);
// Moves the position and returns the new one, or kInvalidPosition on failure (a result below
// zero or at or beyond 0xFFFFFFFF fails too, and leaves the position where it was).
KORVEL_PLATFORM_API DWORD SetFilePointer(FileHandle file, int64_t distance, MoveMethod method);
KORVEL_PLATFORM_API bool FlushFileBuffers(FileHandle file);
// Truncates or extends the file to the current position.
KORVEL_PLATFORM_API bool SetEndOfFile(FileHandle file);
// The file's size, or kInvalidPosition on failure.
KORVEL_PLATFORM_API DWORD GetFileSize(FileHandle file);
// How many writes and end-of-file changes went through `file` since it was opened (tried ones
// included). An opener that denies write sharing may keep what it read while this stays the
// same. False with kErrorInvalidHandle when `file` is not open.
KORVEL_PLATFORM_API bool GetFileWriteCount(FileHandle file, uint64_t* count);
KORVEL_PLATFORM_API bool CloseFile(FileHandle file);
// A read-only handle on `size` bytes in memory that stand at file offset `origin`, positioned
// there: reads inside them copy from memory, reads behind them come back short as at the end
// of a file, reads before `origin` fail (kErrorReadFault). No system call is made; the bytes
// must stay in place until CloseFile. kNoFile on failure (last error set).
KORVEL_PLATFORM_API FileHandle OpenByteView(const void* bytes, DWORD size, DWORD origin);
KORVEL_PLATFORM_API bool DeleteFile(const char* path);
// Gives `from` the name `to` in one step, replacing a file of that name, so that a reader of
// `to` sees either the old file or the new one. Both must lie on one file system. The fault
// seam counts it as a delete-kind call (it removes the name it replaces).
KORVEL_PLATFORM_API bool RenameFile(const char* from, const char* to);
// Creates a new file in the directory of `target`, named after it with an unpredictable tail,
// exclusively and never through a link, for writing a replacement of `target` that is then
// renamed over it. When `target` exists the new file has its permission bits. `*path` gets the
// name. kNoFile on failure (last error set).
KORVEL_PLATFORM_API FileHandle CreateFileBeside(const char* target, DWORD access, DWORD share,
                                                std::string* path);
// One spelling of `path` for every name of the same file (see Env::CanonicalPath).
KORVEL_PLATFORM_API bool CanonicalPath(const char* path, std::string* canonical);
KORVEL_PLATFORM_API bool FileExists(const char* path);
KORVEL_PLATFORM_API bool DirectoryExists(const char* path);
// The names (no directory part) of the regular files in `directory` that match `pattern`,
// where '?' matches any one character, '*' any run, and letters match case-insensitively
// (cards are FAT). False with the last error set when the directory cannot be read.
KORVEL_PLATFORM_API bool FindFiles(const char* directory, const char* pattern,
                                   std::vector<std::string>* names);

// Calls `visit(context, name)` for each file FindFiles would name, in no order, from one pass
// over the directory that keeps no list of names. False with the last error set when the
// directory cannot be read.
KORVEL_PLATFORM_API bool VisitFiles(const char* directory, const char* pattern,
                                    void (*visit)(void* context, const char* name), void* context);

// ---- Named cross-process mutex ------------------------------------------------------------

// A named mutex shared by every process on the machine. Ownership belongs to a thread and
// nests; when the owning process dies the next waiter gets the mutex. Names that start with
// "Global\" live in the system-wide namespace shared by all users, others in the calling
// user's own.
class KORVEL_PLATFORM_API NamedMutex {
 public:
  // Opens (creating when needed) the mutex `name`. With `initial_owner` the caller becomes the
  // owner when the mutex is free; otherwise, or when another owner holds it, the last error is
  // kErrorAlreadyExists and the caller must Wait. Returns null on failure (last error set).
  static std::unique_ptr<NamedMutex> Create(const std::string& name, bool initial_owner);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  bool owned() const;
  // Waits without a time limit. True once the calling thread owns the mutex.
  bool Wait();
  // Waits at most `milliseconds`; false with kErrorWaitTimeout when another owner, in this
  // process or a live one elsewhere, still holds the mutex then.
  bool WaitFor(uint32_t milliseconds);
  // Gives back one level of ownership. False when the calling thread does not own it.
  bool Release();

  struct State;

 private:
  explicit NamedMutex(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
  int held_ = 0;  // levels held through this object
};

// ---- Named shared memory ------------------------------------------------------------------

// A block of memory shared by every object, in any process of the same user, that attaches
// the same name. New memory is zero. The block is removed when the last holder in any process
// lets go; a block left behind by a holder that was killed is found without a live holder by
// the next attach and starts from zeros again.
class KORVEL_PLATFORM_API SharedMemory {
 public:
  // Attaches `name` (any text: it is escaped into a name of the shared-memory namespace and
  // never reaches outside it), creating it with `size` zero bytes when no live holder has it.
  // `*created` tells whether the memory is new. Null on failure (last error set):
  // kErrorInvalidParameter for an empty name, a name longer than kMaxSharedMemoryName bytes or a
  // size of 0.
  static std::unique_ptr<SharedMemory> Attach(const std::string& name, size_t size, bool* created);
  ~SharedMemory();  // detaches; the last holder removes the block
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Detaches now; false (last error set) when unmapping fails. The object then holds nothing.
  bool Detach();

  // Whether a block of this name exists at all (for tests of what is left behind).
  static bool Exists(const std::string& name);

 private:
  SharedMemory(int fd, uint8_t* data, size_t size, std::string object_name);
  int fd_;  // the environment's token of the block
  uint8_t* data_;
  size_t size_;
  std::string object_name_;
};

constexpr size_t kMaxSharedMemoryName = 200;

// ---- Text ---------------------------------------------------------------------------------

// kThread is the calling thread's locale codeset (the conversion code page); kSystem is the
// process's global locale codeset (the system code page).
enum class CodePage { kThread, kSystem };

// Characters that do not convert become '?'.
KORVEL_PLATFORM_API std::string WideToMultiByte(const char16_t* text, size_t length, CodePage page);
KORVEL_PLATFORM_API std::u16string MultiByteToWide(const char* text, size_t length, CodePage page);
// The longest prefix of `text` no longer than `max_bytes` that does not cut a character.
KORVEL_PLATFORM_API size_t MultiByteCutLength(const char* text, size_t length, size_t max_bytes,
                                              CodePage page);
// The codeset name the page converts with ("UTF-8", "EUC-JP", ...); the C locale's ASCII counts
// as UTF-8.
KORVEL_PLATFORM_API std::string CodesetName(CodePage page);

// ---- Memory ------------------------------------------------------------------------------

// Whether the library may go ahead with an allocation of `bytes` it is about to make with
// operator new (its own objects and buffers). The environment answers; the default one always
// agrees and leaves running out to the allocator.
KORVEL_PLATFORM_API bool MayAllocate(size_t bytes);

// ---- Memory ------------------------------------------------------------------------------

// Whether the library may go ahead with an allocation of `bytes` it is about to make with
// operator new (its own objects and buffers). The environment answers; the default one always
// agrees and leaves running out to the allocator.
KORVEL_PLATFORM_API bool MayAllocate(size_t bytes);

// ---- System version -----------------------------------------------------------------------

struct VersionRecord {
  uint32_t platform_id;
  uint32_t major;
  uint32_t minor;
};
// Fills the record; false (last error set) when the query fails.
KORVEL_PLATFORM_API bool GetVersionRecord(VersionRecord* record);

// ---- Picture size -------------------------------------------------------------------------

// Stands in for the picture loader and the screen's device queries. The screen has this many
// logical pixels per inch, across and down.
constexpr int32_t kScreenPixelsPerInch = 96;
// The last error of a file that is not a readable JPEG or GIF picture.
constexpr uint32_t kErrorBadFormat = 11;

struct PictureSize {
  uint32_t width_pixels;
  uint32_t height_pixels;
  // Hundredths of a millimetre at kScreenPixelsPerInch, rounded up, so that converting back
  // (pixels per inch × size / 2540, truncated) gives the pixel count again.
  int32_t width_himetric;
  int32_t height_himetric;
};

// The pixel size of a JPEG picture (its first frame header) or GIF picture (its logical
// screen, or its first image when the screen is 0 × 0), read without decoding the picture.
// Every field is bounds-checked against the bytes at hand. False with the last error set when
// the file cannot be read, or kErrorBadFormat when it is not a readable JPEG or GIF.
KORVEL_PLATFORM_API bool GetPictureSize(const char* path, PictureSize* size);
// The same for a picture file's bytes in memory.
KORVEL_PLATFORM_API bool ParsePictureSize(const uint8_t* data, size_t length, PictureSize* size);

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_PLATFORM_H_
