// Numbering new audio files in a directory, alone and from several processes at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "audio_fixture.h"
#include "audiofile/audio_file_names.h"
#include "common/text_fields.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::CallCount;
using platform::faults::Op;
using platform::faults::ResetCounts;

class AudioNumberingTest : public AudioFileTest {
 protected:
  // One byte is enough to tell a touched file from one made by CreateNew, which is 2 * kUnit bytes
  // long.
  void Touch(const std::string& leaf) { WriteFileBytes(dir_.File(leaf), Bytes{1}); }
  HRESULT SetDirectory(const std::string& directory, LONG first) {
    ScopedBstr name(U16(directory).c_str());
    return file_->SetDirectory(name.get(), first);
  }
  // CreateNew, closing the file; the name it made.
  std::string CreateNext() {
    ScopedBstr name;
    EXPECT_EQ(file_->CreateNew(&name, kReadWrite, 0), S_OK);
    EXPECT_EQ(file_->Close(), S_OK);
    if (name.get() == nullptr) return "<none>";
    return ToMultiByte(name.get());
  }
};

TEST(AudioFileNamesTest, NamesAndNumbers) {
  EXPECT_EQ(AudioFileName("/card", 0x0B), "/card/QPD0000B.KVA");
  EXPECT_EQ(AudioFileLeafName(0xFFFF), "QPD0FFFF.KVA");
  uint32_t number = 0;
  EXPECT_TRUE(ParseAudioFileNumber("QPD0000b.kva", &number));
  EXPECT_EQ(number, 0x0Bu);
  // G is not a hex digit. The blank matters because library parsers such as strtoul skip leading
  // blanks and would read " 0001" as 1.
  EXPECT_FALSE(ParseAudioFileNumber("QPD0000G.KVA", &number));
  EXPECT_FALSE(ParseAudioFileNumber("QPD 0001.KVA", &number));
  EXPECT_FALSE(ParseAudioFileNumber("QPD00", &number));
}

TEST_F(AudioNumberingTest, TheNextNumberIsOneAboveTheHighestFile) {
  // Ten files make 0x0A the highest number, so the next name also shows that counting goes on in
  // hex, from 0A to 0B.
  for (uint32_t n = 1; n <= 0x0A; ++n) Touch(AudioFileLeafName(n));
  ASSERT_EQ(SetDirectory(dir_.path() + "/", 0), S_OK);  // one trailing separator goes
  EXPECT_EQ(CreateNext(), dir_.File("QPD0000B.KVA"));
  EXPECT_EQ(ReadFileBytes(dir_.File("QPD0000B.KVA")).size(), 2u * kUnit);
  ScopedBstr name;
  ASSERT_EQ(file_->get_FileName(&name), S_OK);
  EXPECT_EQ(ToMultiByte(name.get()), dir_.File("QPD0000B.KVA"));
}

TEST_F(AudioNumberingTest, OnlyFilesNamedLikeAudioFilesCount) {
  Touch("QPD00003.KVA");
  Touch("qpd0000c.kva");  // cards are case-insensitive
  Touch("QPDZZZZZ.KVA");  // not a number
  Touch("QPD00020.KVX");
  Touch("QPD000200.KVA");
  // A directory with a fitting name is passed over too; counted, it would move the next number to
  // 41. The highest file left is 0C, hence 0D.
  std::filesystem::create_directory(dir_.File("QPD00040.KVA"));
  ASSERT_EQ(SetDirectory(dir_.path(), 0), S_OK);
  EXPECT_EQ(CreateNext(), dir_.File("QPD0000D.KVA"));
}

TEST_F(AudioNumberingTest, AnEmptyDirectoryStartsAtOne) {
  ASSERT_EQ(SetDirectory(dir_.path(), 0), S_OK);
  EXPECT_EQ(CreateNext(), dir_.File("QPD00001.KVA"));
  EXPECT_EQ(CreateNext(), dir_.File("QPD00002.KVA"));
}

TEST_F(AudioNumberingTest, ExistingFilesAreSkippedAndTheCounterMovesOn) {
  Touch("QPD00005.KVA");
  // Number 5 is taken, so CreateNew goes on to 6 and leaves the counter at 7. The one-byte content
  // of file 5 shows that creation does not overwrite.
  ASSERT_EQ(SetDirectory(dir_.path(), 5), S_OK);
  EXPECT_EQ(CreateNext(), dir_.File("QPD00006.KVA"));
  EXPECT_EQ(ReadFileBytes(dir_.File("QPD00005.KVA")), Bytes{1});
  // The counter stands at 7 now: a file 7 made behind the object's back is skipped.
  Touch("QPD00007.KVA");
  EXPECT_EQ(CreateNext(), dir_.File("QPD00008.KVA"));
}

TEST_F(AudioNumberingTest, AGivenFirstNumberIsTakenWithoutLooking) {
  Touch("QPD00001.KVA");
  Touch("QPD00002.KVA");
  // Counts restart after the Touch calls, so the zero below is about SetDirectory alone. A nonzero
  // first number skips the search, and numbers 3 to 6 stay unused.
  ResetCounts();
  ASSERT_EQ(SetDirectory(dir_.path(), 7), S_OK);
  EXPECT_EQ(CallCount(Op::kFind), 0u);
  EXPECT_EQ(CreateNext(), dir_.File("QPD00007.KVA"));
}

TEST_F(AudioNumberingTest, BadArgumentsChangeNothing) {
  EXPECT_EQ(file_->SetDirectory(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(SetDirectory(std::string(260, 'd'), 0), E_INVALIDARG);
  EXPECT_EQ(file_->CreateNew(nullptr, kReadWrite, 0), E_POINTER);
  ScopedBstr name;
  EXPECT_EQ(file_->CreateNew(&name, kReadWrite, 0), KV_E_CREATE_FAILED);  // no directory yet
  EXPECT_EQ(name.get(), nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

  // A missing directory is accepted here and shows up only when CreateNew tries to use it.
  ASSERT_EQ(SetDirectory(dir_.File("missing"), 0), S_OK);
  EXPECT_EQ(file_->CreateNew(&name, kReadWrite, 0), E_INVALIDARG);  // path not found
  EXPECT_EQ(name.get(), nullptr);
}

TEST_F(AudioNumberingTest, ACreationFailureIsMappedAndTheNumberStaysUsed) {
  ASSERT_EQ(SetDirectory(dir_.path(), 0), S_OK);
  ScopedBstr name;
  {
    // The number is used up even though the open fails: 1 is lost and the next file is 2. The
    // inner block disarms the fault before that second creation.
    ScopedFault armed(FailNth(Op::kOpen, 1, false, platform::kErrorWriteProtect));
    EXPECT_EQ(file_->CreateNew(&name, kReadWrite, 0), KV_E_WRITE_PROTECTED);
  }
  EXPECT_EQ(name.get(), nullptr);
  EXPECT_EQ(CreateNext(), dir_.File("QPD00002.KVA"));
}

// Eight processes create 25 files each in one directory at the same time.
TEST_F(AudioNumberingTest, ConcurrentProcessesNeverShareANumber) {
  constexpr int kProcesses = 8;
  constexpr int kFilesEach = 25;
  const std::string directory = dir_.path();
  // The parent's object goes before the fork, so no child inherits it or its state.
  file_.Reset();
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Empties the stdio buffers; otherwise each child would start with a copy of pending output
    // and could print it again.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      auto file = NewAudioFile();  // made after the fork, as a separate process would
      ScopedBstr dir_name(U16(directory).c_str());
      // Exit codes 10 to 14 name the step that failed, since a child's test assertions would not
      // reach the parent. First number 0 makes each child search while others add files, so two
      // can find the same highest number.
      if (!file || file->SetDirectory(dir_name.get(), 0) != S_OK) std::_Exit(10);
      for (int i = 0; i < kFilesEach && code == 0; ++i) {
        ScopedBstr name;
        if (file->CreateNew(&name, kReadWrite, 0) != S_OK) code = 11;
        _KVA_FILEHEADER header;
        file->InitHeader(&header);
        header.m_MakerCode = static_cast<USHORT>(p);
        if (code == 0 && file->PutHeader(&header) != S_OK) code = 12;
        BYTE unit[304] = {static_cast<BYTE>(p)};
        BYTE seed[8] = {};
        ULONG result = 0;
        if (code == 0 && file->AddSoundUnit(unit, 304, seed, seed, &result) != S_OK) code = 13;
        if (code == 0 && file->Close() != S_OK) code = 14;
      }
      // _Exit runs no destructors, so the object is released by hand. Leaving this way also keeps
      // the child out of the fixture's teardown.
      file.Reset();
      std::_Exit(code);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  // Bounded wait: a child that hangs is killed and the test fails.
  ExpectChildrenExitCleanly(children, std::chrono::seconds(120));

  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names.size(), 200u);
  // Without gaps the names run from QPD00001 to QPD000C8, as 200 is 0xC8. Bytes 24 to 27 hold the
  // sound unit count, 1 for the single unit added.
  for (uint32_t n = 1; n <= 200; ++n) {
    const std::string path = AudioFileName(directory, n);
    SCOPED_TRACE(path);
    ASSERT_EQ(names.count(AudioFileLeafName(n)), 1u);
    EXPECT_EQ(ReadFileBytes(path).size(), 2u * kUnit);
    EXPECT_EQ(HexAt(path, 0, 4), "48 44 2D 30");
    EXPECT_EQ(HexAt(path, 24, 4), "00 00 00 01");
    EXPECT_EQ(HexAt(path, kUnit, 4), "51 50 44 20");
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
