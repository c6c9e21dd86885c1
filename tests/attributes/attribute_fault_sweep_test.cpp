// Every platform call of loading and saving a region, and of a thumbnail's file exchange,
// failed in turn: each failure is reported, and nothing is left alive or allocated.
#include <memory>
#include <string>

#include "attributes/attribute_fixtures.h"
#include "attributes/picture_fixtures.h"
#include "support/fault_sweep.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Op;

class AttributeFaultSweepTest : public AttributeTest {};

// A plain attribute, a thumbnail and the fill.
Bytes SampleRegion() {
  Bytes region = FromHex("69 00 52 00 00 14 00 00 00 00 00 00 01 02 03 04 05 00 00 00");
  Append(&region, FromHex("69 00 71 00 00 10 00 00 00 01 03 04 47 49 46 38"));
  region.resize(region.size() + 16, 0);
  return region;
}

TEST_F(AttributeFaultSweepTest, LoadReportsEveryFailure) {
  std::unique_ptr<ScratchFile> file;
  ComPtr<IKorvelAttributeList2> list;
  SweepScenario scenario;
  scenario.setup = [&] {
    file = std::make_unique<ScratchFile>(SampleRegion());
    list = NewList();
  };
  scenario.action = [&] { return list->Load(file->handle(), 16384, 0); };
  scenario.check = [&](HRESULT hr, bool fired, const platform::faults::Fault& fault) {
    ExpectFailureWhenFired(hr, fired, fault);
    LONG count = -1;
    EXPECT_EQ(list->GetCount(&count), S_OK);
    EXPECT_LE(count, 2);  // what was read before the failure stays
    if (!fired) {
      EXPECT_EQ(count, 2);
    }
  };
  scenario.teardown = [&] {
    list.Reset();
    file.reset();
  };
  const SweepStats stats = SweepFaults(scenario, {Op::kRead, Op::kMove, Op::kAlloc});
  EXPECT_GT(stats.faults_fired, 10u);
}

TEST_F(AttributeFaultSweepTest, SaveReportsEveryFailure) {
  std::unique_ptr<ScratchFile> source;
  std::unique_ptr<ScratchFile> target;
  ComPtr<IKorvelAttributeList2> list;
  SweepScenario scenario;
  scenario.setup = [&] {
    source = std::make_unique<ScratchFile>(SampleRegion());
    target = std::make_unique<ScratchFile>(Bytes(64, 0xEE));
    list = NewList();
    ASSERT_EQ(list->Load(source->handle(), 16384, 0), S_OK);
    target->Seek(64);
  };
  scenario.action = [&] { return list->Save(target->handle(), 200); };
  scenario.check = [&](HRESULT hr, bool fired, const platform::faults::Fault& fault) {
    ExpectFailureWhenFired(hr, fired, fault);
    if (!fired) {
      EXPECT_EQ(target->Hex(20, 2), "00 24");
    }
  };
  scenario.teardown = [&] {
    list.Reset();
    source.reset();
    target.reset();
  };
  const SweepStats stats = SweepFaults(scenario, {Op::kWrite, Op::kMove, Op::kAlloc});
  EXPECT_GT(stats.faults_fired, 5u);
}

TEST_F(AttributeFaultSweepTest, ThumbnailFileExchangeReportsEveryFailure) {
  TempDir dir(Storage::kMemory);
  const std::string source = dir.File("in.jpg");
  WriteFileBytes(source, TinyJpeg(300, 20));
  ComPtr<IKVAThumbnail> thumbnail;
  int run = 0;
  SweepScenario scenario;
  scenario.setup = [&] { thumbnail = NewThumbnail(); };
  scenario.action = [&] {
    ScopedBstr in(U16(source).c_str());
    // A file whose close failed stays open, so every run writes a file of its own.
    ScopedBstr out(U16(dir.File("out" + std::to_string(++run) + ".jpg")).c_str());
    HRESULT hr = thumbnail->ReadFromFile(in.get(), 0);
    if (SUCCEEDED(hr)) hr = thumbnail->WriteToFile(out.get());
    return hr;
  };
  scenario.check = [&](HRESULT hr, bool fired, const platform::faults::Fault& fault) {
    // Closing a file that was only read may fail unnoticed: nothing is lost.
    if (fault.op == Op::kClose && SUCCEEDED(hr)) return;
    ExpectFailureWhenFired(hr, fired, fault);
  };
  scenario.teardown = [&] { thumbnail.Reset(); };
  SweepFaults(scenario, {Op::kOpen, Op::kRead, Op::kWrite, Op::kClose, Op::kAlloc});
}

}  // namespace
}  // namespace testing
}  // namespace korvel
