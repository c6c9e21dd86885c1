// A file held open without sharing by one process while others keep trying to open it, through
// the file classes and through the platform layer: every try gets the sharing violation, never
// the file, and once the holder lets go the file is whole and opens again.
#include "stress/stress_support.h"

namespace korvel {
namespace testing {
namespace {

constexpr int kContenders = 3;
constexpr int kTriesEach = 40;

// One file class as a contender sees it: Open with some access and sharing, then Close.
using OpenFn = std::function<HRESULT(const std::string& path, DWORD access, DWORD share)>;

template <class T>
HRESULT OpenAndClose(REFCLSID clsid, REFIID iid, const std::string& path, DWORD access,
                     DWORD share) {
  auto object = NewByClass<T>(clsid, iid);
  if (!object) return E_FAIL;
  ScopedBstr name(U16(path).c_str());
  const HRESULT hr = object->Open(name.get(), access, share);
  object->Close();
  return hr;
}

// Opens the file through the class for reading and writing, without sharing; null on failure.
template <class T>
ComPtr<IUnknown> HoldOpen(REFCLSID clsid, REFIID iid, const std::string& path) {
  auto object = NewByClass<T>(clsid, iid);
  ScopedBstr name(U16(path).c_str());
  if (!object || object->Open(name.get(), kReadWrite, 0) != S_OK) return ComPtr<IUnknown>();
  ComPtr<IUnknown> unknown;
  object->QueryInterface(IID_IUnknown, unknown.out());
  return unknown;
}

struct FileClass {
  const char* leaf;
  OpenFn open;
  std::function<ComPtr<IUnknown>(const std::string& path)> hold;
};

const FileClass kClasses[] = {
    {"QPD00001.KVA",
     [](const std::string& p, DWORD a, DWORD s) {
       return OpenAndClose<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2, p, a,
                                              s);
     },
     [](const std::string& p) {
       return HoldOpen<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2, p);
     }},
    {"PB.DAT",
     [](const std::string& p, DWORD a, DWORD s) {
       return OpenAndClose<IKorvelAudioPbList3>(CLSID_KorvelAudioPbList, IID_IKorvelAudioPbList3, p,
                                                a, s);
     },
     [](const std::string& p) {
       return HoldOpen<IKorvelAudioPbList3>(CLSID_KorvelAudioPbList, IID_IKorvelAudioPbList3, p);
     }},
    {"ALBUM.KVL",
     [](const std::string& p, DWORD a, DWORD s) {
       return OpenAndClose<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2, p, a,
                                              s);
     },
     [](const std::string& p) {
       return HoldOpen<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2, p);
     }},
    {"NAME.DAT",
     [](const std::string& p, DWORD a, DWORD s) {
       return OpenAndClose<IKorvelNameFile>(CLSID_KorvelNameFile, IID_IKorvelNameFile, p, a, s);
     },
     [](const std::string& p) {
       return HoldOpen<IKorvelNameFile>(CLSID_KorvelNameFile, IID_IKorvelNameFile, p);
     }},
};

// Every try, in every access and sharing, is refused with the sharing violation.
int Contender(const FileClass& file_class, const std::string& path) {
  const DWORD accesses[] = {GENERIC_READ, GENERIC_WRITE, kReadWrite};
  const DWORD shares[] = {0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE};
  for (int i = 0; i < kTriesEach; ++i) {
    const DWORD access = accesses[i % 3];
    const DWORD share = shares[(i / 3) % 3];
    platform::SetLastError(0);
    const HRESULT hr = file_class.open(path, access, share);
    if (hr != KV_E_OPEN_FAILED) return 60;
    if (platform::GetLastError() != platform::kErrorSharingViolation) return 61;
    const platform::FileHandle raw =
        platform::OpenFile(path.c_str(), access, share, platform::Disposition::kOpenExisting);
    if (raw != platform::kNoFile) return 62;
    if (platform::GetLastError() != platform::kErrorSharingViolation) return 63;
  }
  return 0;
}

class ExclusiveOpenStressTest : public ::testing::TestWithParam<int> {};

TEST_P(ExclusiveOpenStressTest, OthersGetTheSharingViolationUntilTheHolderLetsGo) {
  const FileClass& file_class = kClasses[GetParam()];
  TempDir dir;
  const std::string path = dir.File(file_class.leaf);
  // A real track for the audio file (its Open checks the file); plain bytes for the others,
  // whose Open reads nothing.
  if (GetParam() == 0) {
    auto file = NewAudioFile();
    ScopedBstr name(U16(path).c_str());
    ASSERT_EQ(file->Create(name.get(), kReadWrite, 0), S_OK);
    ASSERT_EQ(WriteStressTrack(file.get(), 1), S_OK);
    ASSERT_EQ(file->Close(), S_OK);
  } else {
    Bytes bytes(16384 * 2);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    WriteFileBytes(path, bytes);
  }
  const Bytes original = ReadFileBytes(path);

  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = Spawn([&] {
    ::close(ready[0]);
    ::close(release[1]);
    ComPtr<IUnknown> held = file_class.hold(path);
    if (!held) return 70;
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) return 71;
    char go = 0;
    if (::read(release[0], &go, 1) != 1) return 72;
    held.Reset();  // the last reference closes the file
    return 0;
  });
  ASSERT_GT(holder, 0);
  ::close(ready[1]);
  ::close(release[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  std::vector<pid_t> contenders;
  for (int c = 0; c < kContenders; ++c) {
    contenders.push_back(Spawn([&] { return Contender(file_class, path); }));
    ASSERT_GT(contenders.back(), 0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (pid_t pid : contenders) {
    const int status = WaitUntil(pid, deadline);
    EXPECT_TRUE(ExitedCleanly(status)) << "contender status " << status << " (exit code "
                                       << (status >= 0 ? WEXITSTATUS(status) : -1) << ")";
  }
  // This process is refused too, while the holder lives.
  EXPECT_EQ(file_class.open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE),
            KV_E_OPEN_FAILED);

  ASSERT_EQ(::write(release[1], &byte, 1), 1);
  ::close(release[1]);
  ::close(ready[0]);
  EXPECT_TRUE(ExitedCleanly(WaitUntil(holder, deadline)));

  EXPECT_EQ(file_class.open(path, GENERIC_READ, 0), S_OK);
  EXPECT_EQ(ReadFileBytes(path), original);
}

std::string ClassName(const ::testing::TestParamInfo<int>& param) {
  static const char* const kNames[] = {"AudioFile", "PbList", "Album", "NameFile"};
  return kNames[param.param];
}

INSTANTIATE_TEST_SUITE_P(EveryFileClass, ExclusiveOpenStressTest, ::testing::Range(0, 4),
                         ClassName);

}  // namespace
}  // namespace testing
}  // namespace korvel
