/*
 * Runs an operation over and over, failing its first call of one kind, then its second, and so on,
 * until a run ends without the fault firing. SweepFaults does the counting and knows nothing of
 * what is tested; SweepRows builds a scenario for it from the hooks of a table and of each row,
 * and ExpectFailureWhenFired judges the result code.
 */
#include "support/fault_sweep.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/test_support.h"

namespace korvel {
namespace testing {

using platform::faults::Fault;
using platform::faults::Op;

std::vector<Op> AllFaultKinds() {
  return {Op::kOpen,  Op::kRead,   Op::kWrite, Op::kMove,  Op::kFlush, Op::kSetEnd,
          Op::kClose, Op::kDelete, Op::kFind,  Op::kAlloc, Op::kMap};
}

// Replaces any predicate the table had. A row's own predicate is asked as well, and either one is
// enough to tolerate a fault.
void TolerateFlushes(SweepTable* table, const std::string& why) {
  table->tolerated = [](const Fault& fault) { return fault.op == Op::kFlush; };
  table->tolerated_why = why;
}

void TolerateShortTransfers(SweepRow* row, const std::string& why) {
  row->tolerated = [](const Fault& fault) { return fault.shorten; };
  row->tolerated_why = why;
}

std::string Describe(const Fault& fault) {
  // Indexed by the value of Op, so the names must keep the order of that enum.
  static const char* const kNames[] = {"open",  "read",   "write", "move",  "flush", "set-end",
                                       "close", "delete", "find",  "alloc", "map"};
  std::string text = kNames[static_cast<int>(fault.op)];
  text += " #" + std::to_string(fault.nth);
  if (fault.shorten) text += " short";
  if (fault.from_then_on) text += " from then on";
  return text;
}

// An operation that makes three flushes when undisturbed takes four runs per mode, the fourth
// without a fault. Flush has two modes, once and from then on, so that is 8 runs and 6 faults;
// reads and writes add a short mode.
SweepStats SweepFaults(const SweepScenario& scenario, const std::vector<Op>& kinds,
                       uint64_t max_n) {
  SweepStats stats;
  for (Op op : kinds) {
    std::vector<Fault> modes;
    Fault once;
    once.op = op;
    modes.push_back(once);
    Fault always = once;
    always.from_then_on = true;
    modes.push_back(always);
    if (op == Op::kRead || op == Op::kWrite) {
      Fault short_once = once;
      short_once.shorten = true;
      modes.push_back(short_once);
    }
    for (Fault fault : modes) {
      for (fault.nth = 1; fault.nth <= max_n; ++fault.nth) {
        SCOPED_TRACE(Describe(fault));
        if (scenario.setup) scenario.setup();
        HRESULT hr;
        bool fired;
        {
          // Armed after setup and gone before check and teardown, so the count covers the action
          // alone; fired() must be read inside this scope.
          ScopedFault armed(fault);
          hr = scenario.action();
          fired = armed.fired() > 0;
        }
        ++stats.runs;
        if (fired) ++stats.faults_fired;
        if (scenario.check) scenario.check(hr, fired, fault);
        if (scenario.teardown) scenario.teardown();
        // The run in which nothing fired has already been checked, so each mode also tests the
        // undisturbed operation. Reaching max_n with the fault still firing is reported, as later
        // calls would go untested.
        if (!fired || ::testing::Test::HasFatalFailure()) break;
        if (fault.nth == max_n) ADD_FAILURE() << "still failing at call " << max_n;
      }
    }
  }
  return stats;
}

SweepTotals SweepRows(const SweepTable& table, const std::vector<SweepRow>& rows) {
  SweepTotals totals;
  for (const SweepRow& row : rows) {
    SCOPED_TRACE(table.title + ": " + row.name);
    SweepScenario scenario;
    scenario.setup = [&] {
      if (table.setup) table.setup();
      if (row.prepare && !::testing::Test::HasFatalFailure()) row.prepare();
    };
    scenario.action = row.call;
    scenario.check = [&](HRESULT hr, bool fired, const Fault& fault) {
      const bool tolerated =
          (row.tolerated && row.tolerated(fault)) || (table.tolerated && table.tolerated(fault));
      // Tolerance waives just the demand that a fired fault makes the call fail. A run without a
      // fault must still succeed, and the hooks below run either way.
      if (!(fired && tolerated)) ExpectFailureWhenFired(hr, fired, fault);
      if (row.check) row.check(hr, fired, fault);
      if (table.still_answers) table.still_answers(hr, fired, fault);
    };
    scenario.teardown = table.teardown;
    const SweepStats stats = SweepFaults(scenario, table.kinds, table.max_n);
    ++totals.operations;
    totals.faults_fired += stats.faults_fired;
    totals.runs += stats.runs;
    if (::testing::Test::HasFatalFailure()) break;
  }
  std::printf("sweep %s: %llu operations x %llu injected faults = %llu runs\n", table.title.c_str(),
              static_cast<unsigned long long>(totals.operations),
              static_cast<unsigned long long>(totals.faults_fired),
              static_cast<unsigned long long>(totals.runs));
  ::testing::Test::RecordProperty("operations", static_cast<int>(totals.operations));
  ::testing::Test::RecordProperty("faults", static_cast<int>(totals.faults_fired));
  ::testing::Test::RecordProperty("runs", static_cast<int>(totals.runs));
  return totals;
}

// Uses EXPECT, so a wrong answer is recorded without ending the sweep. S_FALSE counts as success.
void ExpectFailureWhenFired(HRESULT hr, bool fired, const Fault& fault) {
  if (!fired) {
    EXPECT_TRUE(SUCCEEDED(hr)) << Describe(fault) << " did not fire, yet 0x" << std::hex << hr;
    return;
  }
  EXPECT_TRUE(FAILED(hr)) << Describe(fault) << " fired, yet the operation answered 0x" << std::hex
                          << hr;
}

}  // namespace testing
}  // namespace korvel
