// One table of file-system behaviours, each run on real files and on the memory environment:
// both must give exactly the row's trace (results, last errors, bytes, sizes, listings).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "korvel/platform.h"
#include "platform/env.h"
#include "support/test_support.h"

namespace korvel {
namespace {

using platform::Disposition;
using platform::FileHandle;
using platform::MoveMethod;
using testing::Storage;
using testing::TempDir;

constexpr DWORD kRead = GENERIC_READ;
constexpr DWORD kWrite = GENERIC_WRITE;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Reads the last error as text. It has to be called before another platform call can change the
// number.
std::string Error() { return std::to_string(platform::GetLastError()); }

// A directory to work in and the trace of what the calls answered.
class Card {
 public:
  explicit Card(Storage storage) : storage_(storage), dir_(storage) {}

  std::string Path(const std::string& name) const { return dir_.File(name); }
  // Adds nothing to the trace, so a row can set up directories without their showing in its
  // expected text.
  void MakeDirectory(const std::string& name) {
    if (storage_ == Storage::kMemory) {
      platform::MemEnv::Process().CreateDirectories(Path(name));
    } else {
      ::mkdir(Path(name).c_str(), 0755);
    }
  }
  const std::string& trace() const { return trace_; }
  // Puts one space between entries and none at the start, so the trace can be compared with the
  // row's literal as a whole.
  void Add(const std::string& what) { trace_ += (trace_.empty() ? "" : " ") + what; }

  // "open:ok/0" (or /183 when a file was replaced), "open:fail/2".
  FileHandle Open(const std::string& name, DWORD access, DWORD share, Disposition disposition) {
    const FileHandle file = platform::OpenFile(Path(name).c_str(), access, share, disposition);
    // The last error is recorded on success too: 183 is how a caller learns that kCreateAlways
    // replaced a file, and 0 shows that a plain open leaves no old error behind.
    Add(std::string(file != platform::kNoFile ? "open:ok/" : "open:fail/") + Error());
    return file;
  }
  // "write:5", or "write:fail/5".
  void Write(FileHandle file, const std::string& bytes) {
    DWORD done = 0;
    const bool ok =
        platform::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done);
    Add(ok ? "write:" + std::to_string(done) : "write:fail/" + Error());
  }
  // "read:68 69" (the bytes in hex), "read:" at the end, or "read:fail/6".
  void Read(FileHandle file, DWORD count) {
    std::vector<uint8_t> buffer(count);
    DWORD done = 0;
    if (!platform::ReadFile(file, buffer.data(), count, &done)) {
      Add("read:fail/" + Error());
      return;
    }
    // Shows the bytes that arrived, not the count asked for, so a read that crosses the end of the
    // file appears as a shorter list.
    Add("read:" + testing::ToHex(buffer.data(), done));
  }
  void Seek(FileHandle file, int64_t distance, MoveMethod method) {
    // The distance is 64 bits wide but the answer is a DWORD, with one value set aside for
    // failure; that value is tested before the position is printed.
    const DWORD at = platform::SetFilePointer(file, distance, method);
    Add(at != platform::kInvalidPosition ? "seek:" + std::to_string(at) : "seek:fail/" + Error());
  }
  void Size(FileHandle file) {
    const DWORD size = platform::GetFileSize(file);
    Add(size != platform::kInvalidPosition ? "size:" + std::to_string(size)
                                           : "size:fail/" + Error());
  }
  // Shared by the calls that answer just yes or no. Unlike Open, it leaves the last error out of a
  // success.
  void Result(const char* op, bool ok) { Add(std::string(op) + (ok ? ":ok" : ":fail/" + Error())); }
  void SetEnd(FileHandle file) { Result("setend", platform::SetEndOfFile(file)); }
  void Flush(FileHandle file) { Result("flush", platform::FlushFileBuffers(file)); }
  void Close(FileHandle file) { Result("close", platform::CloseFile(file)); }
  void Delete(const std::string& name) {
    Result("delete", platform::DeleteFile(Path(name).c_str()));
  }
  void Rename(const std::string& from, const std::string& to) {
    Result("rename", platform::RenameFile(Path(from).c_str(), Path(to).c_str()));
  }
  // "exists:fd" for a file, "exists:-d" for a directory, "exists:--" for neither.
  void Exists(const std::string& name) {
    // Asks both questions separately, so an environment that took a directory for a file would
    // show "fd" here.
    Add(std::string("exists:") + (platform::FileExists(Path(name).c_str()) ? "f" : "-") +
        (platform::DirectoryExists(Path(name).c_str()) ? "d" : "-"));
  }
  // "find:A,b/0", "find:/2" when nothing matches, "find:fail/3".
  void Find(const std::string& directory, const char* pattern) {
    std::vector<std::string> names;
    if (!platform::FindFiles(Path(directory).c_str(), pattern, &names)) {
      Add("find:fail/" + Error());
      return;
    }
    std::string list;
    // Joins the names in the order FindFiles gave them, without sorting, so the rows also fix the
    // order of a listing.
    for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
    Add("find:" + list + "/" + Error());
  }
  // A file holding `bytes`, closed again.
  void Put(const std::string& name, const std::string& bytes) {
    // Setup helper that leaves no trace and does not check its results. It shares nothing while
    // open, so a row should not be holding the same file open when it calls this.
    const FileHandle file =
        platform::OpenFile(Path(name).c_str(), kReadWrite, 0, Disposition::kCreateAlways);
    DWORD done = 0;
    platform::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done);
    platform::CloseFile(file);
  }

 private:
  Storage storage_;
  TempDir dir_;
  std::string trace_;
};

// One behaviour: `run` makes the calls on a new Card and `trace` is the complete text they must
// leave. There is a single expected text for both storages, so a difference between them fails one
// of the runs.
struct Row {
  const char* name;
  std::function<void(Card&)> run;
  const char* trace;
};

const std::vector<Row>& Rows() {
  // Built once and used by both parameter values. The lambdas capture nothing, so no state passes
  // from one run to the next through the table.
  static const std::vector<Row> rows = {
      {"OpenMissing",
       [](Card& c) {
         // Exists so that "file/nothing" below can use a plain file where a directory is needed.
         c.Put("file", "x");
         c.Open("nothing", kRead, 0, Disposition::kOpenExisting);
         // A missing last component gives 2, while a missing directory on the way gives 3. The
         // create dispositions do not make the directory either.
         c.Open("nowhere/nothing", kRead, 0, Disposition::kOpenExisting);
         c.Open("nowhere/nothing", kReadWrite, 0, Disposition::kCreateAlways);
         c.Open("file/nothing", kReadWrite, 0, Disposition::kOpenAlways);
         // Truncating needs an existing file: this fails with 2, and the Exists after it shows
         // that nothing was created.
         c.Open("nothing", kReadWrite, 0, Disposition::kTruncateExisting);
         c.Exists("nothing");
       },
       "open:fail/2 open:fail/3 open:fail/3 open:fail/3 open:fail/2 exists:--"},
      {"Dispositions",
       [](Card& c) {
         c.Put("file", "abc");
         c.Open("file", kReadWrite, 0, Disposition::kCreateNew);
         // On an existing file kOpenAlways keeps the content and reports 0, not 183, so the read
         // still finds "abc".
         const FileHandle kept = c.Open("file", kRead, kShareAll, Disposition::kOpenAlways);
         c.Read(kept, 8);
         c.Close(kept);
         const FileHandle replaced = c.Open("file", kReadWrite, 0, Disposition::kCreateAlways);
         c.Size(replaced);
         c.Write(replaced, "hello");
         c.Close(replaced);
         // Read access is enough here: the cut comes from the disposition, and the five bytes of
         // "hello" are gone at once.
         const FileHandle cut = c.Open("file", kRead, 0, Disposition::kTruncateExisting);
         c.Size(cut);
         c.Close(cut);
         const FileHandle fresh = c.Open("new", kReadWrite, 0, Disposition::kCreateAlways);
         c.Close(fresh);
         // Creates the missing file even though the handle asks just for reading.
         const FileHandle made = c.Open("made", kRead, 0, Disposition::kOpenAlways);
         c.Close(made);
         c.Exists("made");
         // A value outside the enumeration is refused with 87 although the file exists.
         c.Open("file", kRead, 0, static_cast<Disposition>(9));
       },
       "open:fail/80 open:ok/0 read:61 62 63 close:ok open:ok/183 size:0 write:5 close:ok "
       "open:ok/0 size:0 close:ok open:ok/0 close:ok open:ok/0 close:ok exists:f- open:fail/87"},
      {"DirectoriesAreNoFiles",
       [](Card& c) {
         c.MakeDirectory("sub");
         c.Open("sub", kRead, 0, Disposition::kOpenExisting);
         c.Open("sub", kReadWrite, 0, Disposition::kOpenExisting);
         // For kCreateNew the taken name decides, so a directory gives 80. The other dispositions
         // in this row reach the directory itself and give 5.
         c.Open("sub", kReadWrite, 0, Disposition::kCreateNew);
         c.Open("sub", kReadWrite, 0, Disposition::kCreateAlways);
         c.Open("sub", kRead, 0, Disposition::kOpenAlways);
         c.Delete("sub");
         c.Exists("sub");
       },
       "open:fail/5 open:fail/5 open:fail/80 open:fail/5 open:fail/5 delete:fail/5 exists:-d"},
      {"ShareModes",
       [](Card& c) {
         c.Put("file", "abc");
         const FileHandle reader =
             c.Open("file", kRead, FILE_SHARE_READ, Disposition::kOpenExisting);
         // The reader lets in readers alone, so a request to write fails with 32 however much the
         // newcomer is willing to share.
         c.Open("file", kReadWrite, kShareAll, Disposition::kOpenExisting);  // it denies writers
         const FileHandle second =
             c.Open("file", kRead, FILE_SHARE_READ, Disposition::kOpenExisting);
         // Reading troubles no reader, whatever it lets others do.
         const FileHandle third = c.Open("file", kRead, kShareAll, Disposition::kOpenExisting);
         c.Close(third);
         c.Open("file", kReadWrite, 0, Disposition::kCreateAlways);  // no truncation either
         c.Close(reader);
         c.Close(second);
         // Possible now that both readers are closed. This handle admits readers but no further
         // writers.
         const FileHandle writer =
             c.Open("file", kWrite, FILE_SHARE_READ, Disposition::kOpenExisting);
         // Sharing is checked both ways: the writer would admit this reader, but the reader's own
         // mask does not allow for a writer already there. The next open adds FILE_SHARE_WRITE and
         // succeeds.
         c.Open("file", kRead, FILE_SHARE_READ, Disposition::kOpenExisting);
         const FileHandle shared = c.Open("file", kRead, kShareAll, Disposition::kOpenExisting);
         c.Read(shared, 8);
         c.Close(shared);
         c.Close(writer);
         // A handle with no access rights still counts. Its empty share mask turns away the reader
         // that follows, with 32.
         const FileHandle none = c.Open("file", 0, 0, Disposition::kOpenExisting);
         c.Open("file", kRead, kShareAll, Disposition::kOpenExisting);
         c.Close(none);
       },
       "open:ok/0 open:fail/32 open:ok/0 open:ok/0 close:ok open:fail/32 close:ok close:ok "
       "open:ok/0 open:fail/32 open:ok/0 read:61 62 63 close:ok close:ok open:ok/0 open:fail/32 "
       "close:ok"},
      {"TransfersAndPositions",
       [](Card& c) {
         const FileHandle file = c.Open("file", kReadWrite, 0, Disposition::kCreateNew);
         c.Write(file, "hello");
         // The write left the position at 5, the end of the file, so this succeeds with no bytes
         // instead of failing.
         c.Read(file, 4);
         c.Seek(file, 3, MoveMethod::kBegin);
         // Overwrites from offset 3: "hel" stays and "p!" replaces "lo", giving "help!" with the
         // size still 5.
         c.Write(file, "p!");
         c.Seek(file, -5, MoveMethod::kEnd);
         c.Read(file, 16);
         // The last read stopped at 5, so this moves to 13, past the end. The write there makes
         // the file 14 bytes long, with offsets 5 to 12 reading as zeros.
         c.Seek(file, 8, MoveMethod::kCurrent);
         c.Write(file, "z");
         c.Seek(file, 0, MoveMethod::kBegin);
         c.Read(file, 32);
         // Before the start gives 131, and the too distant 0xFFFFFFFF gives 87. Neither moves the
         // pointer: the third seek still finds 14, where the long read ended.
         c.Seek(file, -1, MoveMethod::kBegin);
         c.Seek(file, 0xFFFFFFFF, MoveMethod::kBegin);
         c.Seek(file, 0, MoveMethod::kCurrent);
         c.Size(file);
         c.Close(file);
       },
       "open:ok/0 write:5 read: seek:3 write:2 seek:0 read:68 65 6C 70 21 seek:13 write:1 seek:0 "
       "read:68 65 6C 70 21 00 00 00 00 00 00 00 00 7A seek:fail/131 seek:fail/87 seek:14 "
       "size:14 close:ok"},
      {"EndOfFileCutsAndExtends",
       [](Card& c) {
         const FileHandle file = c.Open("file", kReadWrite, 0, Disposition::kCreateNew);
         c.Write(file, "abcdef");
         c.Seek(file, 2, MoveMethod::kBegin);
         // The end of the file goes to the current position, so "abcdef" is cut to "ab".
         c.SetEnd(file);
         c.Size(file);
         c.Seek(file, 4, MoveMethod::kBegin);
         // From position 4 the same call lengthens the two-byte file, and the added bytes read as
         // zeros.
         c.SetEnd(file);
         c.Seek(file, 0, MoveMethod::kBegin);
         c.Read(file, 8);
         c.Flush(file);
         c.Close(file);
       },
       "open:ok/0 write:6 seek:2 setend:ok size:2 seek:4 setend:ok seek:0 read:61 62 00 00 "
       "flush:ok close:ok"},
      {"AccessMaskAndClosedHandles",
       [](Card& c) {
         c.Put("file", "abc");
         const FileHandle reader = c.Open("file", kRead, kShareAll, Disposition::kOpenExisting);
         c.Write(reader, "x");
         // Flushing and moving the end count as writing, so a read handle is refused with 5, as it
         // is for the write itself.
         c.Flush(reader);
         c.SetEnd(reader);
         const FileHandle writer = c.Open("file", kWrite, kShareAll, Disposition::kOpenExisting);
         c.Read(writer, 1);
         c.Close(writer);
         c.Close(reader);
         // Once closed the handle gives 6, not 5: whether it is still valid is settled before its
         // access rights. Closing it again also fails.
         c.Read(reader, 1);
         c.Size(reader);
         c.Close(reader);
       },
       "open:ok/0 write:fail/5 flush:fail/5 setend:fail/5 open:ok/0 read:fail/5 close:ok "
       "close:ok read:fail/6 size:fail/6 close:fail/6"},
      {"DeleteKeepsOpenFiles",
       [](Card& c) {
         c.Put("file", "old");
         // Opened with no sharing at all, yet the delete below succeeds: share masks do not hold
         // back a delete.
         const FileHandle held = c.Open("file", kRead, 0, Disposition::kOpenExisting);
         c.Delete("file");
         c.Exists("file");
         c.Delete("file");
         c.Delete("nowhere/file");
         c.Read(held, 8);
         // The name is free at once, while `held` still reads "old". Sharing follows the file and
         // not its name, so the new file opens although `held` shares nothing.
         const FileHandle fresh = c.Open("file", kReadWrite, 0, Disposition::kCreateNew);
         c.Size(fresh);
         c.Close(fresh);
         c.Close(held);
       },
       "open:ok/0 delete:ok exists:-- delete:fail/2 delete:fail/3 read:6F 6C 64 open:ok/0 "
       "size:0 close:ok close:ok"},
      {"RenameReplacesTheTarget",
       [](Card& c) {
         c.Put("a", "AAA");
         c.Put("b", "B");
         c.MakeDirectory("sub");
         // Keeps the old target open across the rename. Afterwards it still reads "B" (42), while
         // a new open of the name finds "AAA".
         const FileHandle held = c.Open("b", kRead, 0, Disposition::kOpenExisting);
         c.Rename("a", "b");
         c.Exists("a");
         c.Read(held, 8);
         const FileHandle moved = c.Open("b", kRead, 0, Disposition::kOpenExisting);
         c.Read(moved, 8);
         c.Close(moved);
         c.Close(held);
         // Renaming a file to its own name succeeds and leaves it in place.
         c.Rename("b", "b");
         c.Rename("a", "c");
         c.Rename("nowhere/a", "c");
         // A missing directory on the target side gives 2, unlike the 3 for one on the source side
         // in the call above.
         c.Rename("b", "nowhere/c");
         // A directory is refused with 5 both as the target and, in the next call, as the source.
         // Moving a file into a directory works, as the last rename shows.
         c.Rename("b", "sub");
         c.Rename("sub", "c");
         c.Rename("b", "sub/c");
         c.Find("sub", "*");
       },
       "open:ok/0 rename:ok exists:-- read:42 open:ok/0 read:41 41 41 close:ok close:ok "
       "rename:ok rename:fail/2 rename:fail/3 rename:fail/2 rename:fail/5 rename:fail/5 "
       "rename:ok find:c/0"},
      {"RenameIntoAFile",
       [](Card& c) {
         c.Put("a", "A");
         c.Put("file", "F");
         // Here the target's parent is a plain file, which gives 3. The source has to survive the
         // failed rename.
         c.Rename("a", "file/b");
         c.Exists("a");
       },
       "rename:fail/3 exists:f-"},
      {"FindByPattern",
       [](Card& c) {
         // The names are stored out of order and in mixed case. Listings come back sorted with
         // capitals before small letters and with the stored spelling kept.
         c.Put("QPD00002.KVA", "");
         c.Put("qpd00001.kva", "");
         c.Put("QPD0001.KVA", "");
         c.Put("PBLIST.KVL", "");
         c.MakeDirectory("QPD00003.KVA");
         c.MakeDirectory("sub");
         c.Put("sub/QPD00004.KVA", "");
         // Each question mark stands for exactly one character, so QPD0001.KVA with four digits is
         // left out. The directory QPD00003.KVA and the file inside "sub" are left out as well.
         c.Find("", "QPD?????.KVA");
         c.Find("", "*.kv?");
         c.Find("", "*L*");
         // No match is still a success: the list is empty and the last error is 2. A missing
         // directory, or a file given as one, fails with 3.
         c.Find("", "GP?????.KVF");
         c.Find("sub", "*");
         c.Find("nowhere", "*");
         c.Find("PBLIST.KVL", "*");
       },
       "find:QPD00002.KVA,qpd00001.kva/0 find:PBLIST.KVL,QPD00002.KVA,QPD0001.KVA,qpd00001.kva/0 "
       "find:PBLIST.KVL/0 find:/2 find:QPD00004.KVA/0 find:fail/3 find:fail/3"},
      {"PathsAreFolded",
       [](Card& c) {
         c.MakeDirectory("sub");
         c.Put("sub//file", "abc");
         c.Exists("sub/./file");
         c.Exists("sub/../sub/file");
         const FileHandle file = c.Open("./sub/file", kRead, 0, Disposition::kOpenExisting);
         // Another spelling of a path that is already open without sharing. The 32 shows that both
         // spellings lead to the same file when sharing is checked.
         c.Open("sub/file", kRead, 0, Disposition::kOpenExisting);
         c.Close(file);
       },
       "exists:f- exists:f- open:ok/0 open:fail/32 close:ok"},
  };
  return rows;
}

class EnvConformance : public ::testing::TestWithParam<Storage> {};

TEST_P(EnvConformance, EveryRowGivesItsTrace) {
  for (const Row& row : Rows()) {
    // Adds the row's name to a failure message. The comparison is an EXPECT, so the remaining rows
    // still run after a mismatch.
    SCOPED_TRACE(row.name);
    // A new Card for each row gives it its own directory and an empty trace, so rows do not depend
    // on their order.
    Card card(GetParam());
    row.run(card);
    EXPECT_EQ(card.trace(), row.trace);
  }
}

INSTANTIATE_TEST_SUITE_P(Environments, EnvConformance,
                         ::testing::Values(Storage::kDisk, Storage::kMemory),
                         [](const ::testing::TestParamInfo<Storage>& param) {
                           return param.param == Storage::kDisk ? "Posix" : "Memory";
                         });

// The cross-process side of the named mutex and shared memory, straight on each environment.
TEST_P(EnvConformance, MutexLocksExcludeOtherHolders) {
  // No file is made in it. Building it with the parameter comes first, so that CurrentEnv then
  // answers for the chosen storage.
  TempDir dir(GetParam());
  platform::Env& env = platform::CurrentEnv();
  // The process id keeps test processes running side by side from meeting on one name.
  const std::string name = "korvel-conformance-" + std::to_string(::getpid());
  const int first = env.OpenMutexLock(name);
  // Opening the name twice gives two separate holders inside one process, which stand for two
  // processes.
  const int second = env.OpenMutexLock(name);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_TRUE(env.LockMutex(first, /*wait=*/false));
  EXPECT_TRUE(env.LockMutex(first, /*wait=*/false));  // its holder may take it again
  EXPECT_FALSE(env.LockMutex(second, /*wait=*/false));
  // The first holder locked twice but unlocks once, and the second can then lock. Repeated locking
  // is not counted.
  env.UnlockMutex(first);
  EXPECT_TRUE(env.LockMutex(second, /*wait=*/false));
  EXPECT_FALSE(env.LockMutex(first, /*wait=*/false));
  env.CloseMutexLock(second);  // closing drops the lock
  // May wait, but has nothing to wait for, since closing the second holder gave the lock back.
  EXPECT_TRUE(env.LockMutex(first, /*wait=*/true));
  env.CloseMutexLock(first);
}

TEST_P(EnvConformance, SharedBlocksLiveWhileHeld) {
  TempDir dir(GetParam());
  const std::string name = "korvel-conformance-" + std::to_string(::getpid());
  bool created = false;
  // A new block starts zeroed and leaves no error. Attaching to an existing one also succeeds, but
  // clears `created` and sets the already-exists error.
  auto first = platform::SharedMemory::Attach(name, 64, &created);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorSuccess);
  EXPECT_EQ(testing::ToHex(first->data(), 4), "00 00 00 00");
  // Written through the first holder and read through the second, which shows that both see the
  // same memory.
  first->data()[1] = 0x5A;
  auto second = platform::SharedMemory::Attach(name, 64, &created);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(created);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorAlreadyExists);
  EXPECT_EQ(testing::ToHex(second->data(), 4), "00 5A 00 00");
  // The second holder keeps the block alive after this. The name disappears when that one is reset
  // too.
  EXPECT_TRUE(first->Detach());
  EXPECT_TRUE(platform::SharedMemory::Exists(name));
  second.reset();
  EXPECT_FALSE(platform::SharedMemory::Exists(name));
  // The name is the same but the block is new: the 5A written earlier must not come back.
  auto again = platform::SharedMemory::Attach(name, 64, &created);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(testing::ToHex(again->data(), 4), "00 00 00 00");
}

}  // namespace
}  // namespace korvel
