// Raw access keeps one position policy in every file class: back to where the caller stood
// after a transfer, where the transfer left it after a failed one.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "korvel/platform.h"
#include "support/test_support.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Op;

// One file class behind the three operations the test needs.
struct RawFile {
  std::function<HRESULT(const std::string& path)> create;
  std::function<LONG()> handle;
  std::function<HRESULT(LONG address, LONG count, LONG* done, BYTE* data)> get_raw;
  std::function<HRESULT(LONG address, LONG count, LONG* done, BYTE* data)> put_raw;
};

// Adapts T, which needs Create, get_Handle, GetRawData and PutRawData but no common base, to one
// plain type. Each lambda keeps its own copy of the ComPtr, so a RawFile does not depend on the
// caller's variable staying in scope.
template <class T>
RawFile RawFileOf(const ComPtr<T>& object) {
  return {[object](const std::string& path) {
            ScopedBstr name(U16(path).c_str());
            return object->Create(name.get(), GENERIC_READ | GENERIC_WRITE, 0);
          },
          [object] {
            LONG handle = 0;
            object->get_Handle(&handle);
            return handle;
          },
          [object](LONG address, LONG count, LONG* done, BYTE* data) {
            return object->GetRawData(address, count, done, data);
          },
          [object](LONG address, LONG count, LONG* done, BYTE* data) {
            return object->PutRawData(address, count, done, data);
          }};
}

// A move by 0 from the current position changes nothing and returns where the handle stands.
DWORD PositionOf(LONG handle) {
  return platform::SetFilePointer(static_cast<platform::FileHandle>(handle), 0,
                                  platform::MoveMethod::kCurrent);
}
void MoveHandle(LONG handle, DWORD to) {
  platform::SetFilePointer(static_cast<platform::FileHandle>(handle), to,
                           platform::MoveMethod::kBegin);
}

TEST(RawAccessTest, EveryFileClassRestoresThePositionOnlyAfterASuccessfulTransfer) {
  ComPtr<IKorvelAudioFile> audio;
  ComPtr<IKorvelAudioPbList> list;
  ComPtr<IKorvelAlbumFile2> album;
  ASSERT_EQ(CreateInstance(CLSID_KorvelAudioFile, audio), S_OK);
  ASSERT_EQ(CreateInstance(CLSID_KorvelAudioPbList, list), S_OK);
  ASSERT_EQ(CreateInstance(CLSID_KorvelAlbumFile, album), S_OK);
  const std::pair<const char*, RawFile> classes[] = {{"QPD00001.KVA", RawFileOf(audio)},
                                                     {"PBLIST.KVL", RawFileOf(list)},
                                                     {"ALBUM.KVAL", RawFileOf(album)}};
  for (const auto& [name, file] : classes) {
    SCOPED_TRACE(name);
    TempDir dir;
    ASSERT_EQ(file.create(dir.File(name)), S_OK);
    const LONG handle = file.handle();
    BYTE data[2] = {0x00, 0x09};
    LONG done = 0;

    // 100 is neither the transfer's start (848) nor its end (848 + 2 = 850), so finding 100 again
    // can only mean that the position was put back.
    MoveHandle(handle, 100);
    ASSERT_EQ(file.get_raw(848, 2, &done, data), S_OK);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(PositionOf(handle), 100u);
    done = 2;
    ASSERT_EQ(file.put_raw(848, 2, &done, data), S_OK);
    EXPECT_EQ(PositionOf(handle), 100u);

    {
      // The fault is armed for this block alone: the position is queried after the block ends, so
      // that query runs undisturbed.
      ScopedFault fault(FailNth(Op::kRead, 1));
      EXPECT_EQ(file.get_raw(848, 2, &done, data), KV_E_READ);
    }
    // No byte was transferred, so the position is the 848 the transfer had moved to, not 850 and
    // not the caller's 100.
    EXPECT_EQ(PositionOf(handle), 848u);
    // The handle stands at 848 after the failed read. Without this move, a failed write that put
    // the position back would also end at 848 and pass.
    MoveHandle(handle, 100);
    {
      ScopedFault fault(FailNth(Op::kWrite, 1));
      done = 2;
      EXPECT_EQ(file.put_raw(848, 2, &done, data), KV_E_WRITE);
    }
    EXPECT_EQ(PositionOf(handle), 848u);
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
