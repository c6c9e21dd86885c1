// The sweep loop over the shared file helpers: every failing call gives a failure code.
#include <gtest/gtest.h>

#include <memory>

#include "common/file_slot.h"
#include "common/positioned_io.h"
#include "support/fault_sweep.h"
#include "support/test_support.h"

namespace korvel {
namespace {

TEST(FaultSweep, OpenWriteReadCloseNeverSucceedsOnAFault) {
  testing::TempDir dir(testing::Storage::kMemory);
  const std::u16string name = testing::U16(dir.File("f"));
  std::unique_ptr<FileSlot> holder;
  testing::SweepScenario scenario;
  scenario.setup = [&] { holder = std::make_unique<FileSlot>(); };
  scenario.action = [&]() -> HRESULT {
    FileSlot& slot = *holder;
    HRESULT hr = slot.Open(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, FileIntent::kCreate);
    if (FAILED(hr)) return hr;
    hr = WriteAt(slot.handle(), 16, "QPD ", 4);
    uint8_t back[4];
    if (SUCCEEDED(hr)) hr = ReadAt(slot.handle(), 16, back, 4);
    const HRESULT closed = slot.Close();
    return FAILED(hr) ? hr : closed;
  };
  scenario.check = testing::ExpectFailureWhenFired;
  // A close that failed leaves the file open; the slot closes it once the fault is gone.
  scenario.teardown = [&] { holder.reset(); };
  const testing::SweepStats stats =
      testing::SweepFaults(scenario, {platform::faults::Op::kOpen, platform::faults::Op::kWrite,
                                      platform::faults::Op::kRead, platform::faults::Op::kMove,
                                      platform::faults::Op::kClose});
  // open 1, write 1 (+short), read 1 (+short), move 2, close 1: each mode stops at the first
  // clean run.
  EXPECT_GT(stats.faults_fired, 10u);
}

}  // namespace
}  // namespace korvel
