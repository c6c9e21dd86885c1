// Running out of memory while an album is edited: a refused allocation answers E_OUTOFMEMORY
// and leaves the file as it was, and no exception thrown inside an edit reaches the caller.
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "album/album_fixtures.h"
#include "support/fault_sweep.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Op;

constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFF);

// A list whose QueryInterface throws, as an allocation failing inside a call would.
class ThrowingList final : public IUnknown {
 public:
  explicit ThrowingList(std::function<void()> thrower) : thrower_(std::move(thrower)) {}
  virtual ~ThrowingList() = default;
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    thrower_();
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

 private:
  std::function<void()> thrower_;
};

class AlbumOutOfMemoryTest : public AlbumTest {
 protected:
  // An album with its list and two tracks, closed; its bytes.
  Bytes Prepare() {
    CreateAlbum();
    EXPECT_EQ(album_->PutTrack(0, nullptr, ListOfRecord(16, 0x0A).get()), S_OK);
    EXPECT_EQ(album_->AddTrack(nullptr, ListOfRecord(20, 0xA1).get()), S_OK);
    EXPECT_EQ(album_->AddTrack(nullptr, ListOfRecord(24, 0xA2).get()), S_OK);
    album_->Close();
    return ReadFileBytes(path_);
  }
};

// Each allocation of an edit refused in turn: exactly E_OUTOFMEMORY, every byte kept.
TEST_F(AlbumOutOfMemoryTest, RefusedAllocationsAnswerOutOfMemoryAndKeepTheFile) {
  const Bytes prepared = Prepare();
  auto list = ListOfRecord(40, 0x5C);  // made before any fault is armed
  const std::vector<std::pair<std::string, std::function<HRESULT()>>> operations = {
      {"add", [&] { return album_->AddTrack(nullptr, list.get()); }},
      {"put", [&] { return album_->PutTrack(1, nullptr, list.get()); }},
      {"insert", [&] { return album_->InsertTrack(1, nullptr, list.get()); }},
  };
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.first);
    SweepScenario scenario;
    scenario.setup = [&] { RestoreAndOpen(prepared); };
    scenario.action = operation.second;
    scenario.check = [&](HRESULT hr, bool fired, const platform::faults::Fault&) {
      album_->Close();
      if (!fired) {
        EXPECT_EQ(hr, S_OK);
        return;
      }
      EXPECT_EQ(hr, kOutOfMemory);
      EXPECT_EQ(ReadFileBytes(path_), prepared);
    };
    const SweepStats stats = SweepFaults(scenario, {Op::kAlloc});
    EXPECT_GT(stats.faults_fired, 0u);
  }
}

// An exception inside an edit ends at the method's boundary as a result code.
TEST_F(AlbumOutOfMemoryTest, ExceptionsInsideAnEditBecomeResultCodes) {
  const Bytes prepared = Prepare();
  ASSERT_EQ(album_->Open(Name(), GENERIC_READ | GENERIC_WRITE, 0), S_OK);
  const struct {
    const char* name;
    std::function<void()> thrower;
    HRESULT expected;
  } cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, kOutOfMemory},
      {"other", [] { throw std::runtime_error("stand-in"); }, kUnexpected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThrowingList list(c.thrower);
    EXPECT_EQ(album_->AddTrack(nullptr, &list), c.expected);
    EXPECT_EQ(album_->PutTrack(1, nullptr, &list), c.expected);
    EXPECT_EQ(album_->InsertTrack(1, nullptr, &list), c.expected);
  }
  album_->Close();
  EXPECT_EQ(ReadFileBytes(path_), prepared);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
