// The "fail the Nth call" loop: runs one scenario again and again with the Nth platform call of
// a kind failing (once, and from then on), or coming back short, for N = 1, 2, ... until a run
// in which the fault never fired.
#ifndef KORVEL_TESTS_SUPPORT_FAULT_SWEEP_H_
#define KORVEL_TESTS_SUPPORT_FAULT_SWEEP_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "korvel/com.h"
#include "platform/fault_injection.h"

namespace korvel {
namespace testing {

struct SweepScenario {
  std::function<void()> setup;      // fresh state for one run; no fault armed
  std::function<HRESULT()> action;  // the operation under test, run with the fault armed
  // After the fault is disarmed: `fired` tells whether the fault hit the action. Check the
  // result and the state here (the object must still answer its next call).
  std::function<void(HRESULT hr, bool fired, const platform::faults::Fault& fault)> check;
  std::function<void()> teardown;  // optional
};

struct SweepStats {
  uint64_t runs = 0;
  uint64_t faults_fired = 0;
};

// The kinds swept by default: every file call and allocation.
std::vector<platform::faults::Op> AllFaultKinds();

// Sweeps `scenario` over `kinds`. `max_n` bounds each loop (a scenario that always makes more
// calls fails the test instead of running forever).
SweepStats SweepFaults(const SweepScenario& scenario,
                       const std::vector<platform::faults::Op>& kinds = AllFaultKinds(),
                       uint64_t max_n = 10000);

// One row of a sweep table: one operation, how to reach it, and what a failure must leave.
struct SweepRow {
  std::string name;
  std::function<void()> prepare;  // optional: after the table's setup, with no fault armed
  std::function<HRESULT()> call;  // the operation, run with the fault armed
  // Optional: the faults after which the operation may still succeed (a failure it documents
  // as tolerated), with the reason. A tolerated fault may still give a failure code.
  std::function<bool(const platform::faults::Fault& fault)> tolerated;
  std::string tolerated_why;
  // Optional: the state the run must leave, checked after the fault is disarmed.
  std::function<void(HRESULT hr, bool fired, const platform::faults::Fault& fault)> check;
};

// What every row of a table shares: a fresh object and file for each run, the check that the
// object still answers its next call, and the cleanup.
struct SweepTable {
  std::string title;
  std::function<void()> setup;
  std::function<void(HRESULT hr, bool fired, const platform::faults::Fault& fault)> still_answers;
  std::function<void()> teardown;
  // Faults every row may shrug off (with the reason), as `SweepRow::tolerated`.
  std::function<bool(const platform::faults::Fault& fault)> tolerated;
  std::string tolerated_why;
  std::vector<platform::faults::Op> kinds = AllFaultKinds();
  uint64_t max_n = 2000;
};

struct SweepTotals {
  uint64_t operations = 0;
  uint64_t faults_fired = 0;
  uint64_t runs = 0;
};

// Sweeps every row over the table's fault kinds and prints one summary line:
// "sweep <title>: <operations> operations x <faults> injected faults = <runs> runs".
SweepTotals SweepRows(const SweepTable& table, const std::vector<SweepRow>& rows);

// A readable name for a fault, for SCOPED_TRACE.
// Tolerances every file class's table shares.
// Flush answers S_OK whatever the platform says, and Close and the edits flush the same way.
void TolerateFlushes(SweepTable* table, const std::string& why = "flush results are not reported");
// The property engine checks the platform's answer, not the count: a short transfer succeeds.
void TolerateShortTransfers(SweepRow* row, const std::string& why =
                                               "the engine checks the platform's answer, "
                                               "not the count");

std::string Describe(const platform::faults::Fault& fault);

// The common check: a run whose fault fired must not report success, and a run whose fault
// never fired must.
void ExpectFailureWhenFired(HRESULT hr, bool fired, const platform::faults::Fault& fault);

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_SUPPORT_FAULT_SWEEP_H_
