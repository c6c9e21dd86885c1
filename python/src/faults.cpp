// korvel._korvel._faults (test build only): the platform's fault seam, for failure tests.
#include <platform/fault_injection.h>

#include "bindings.h"

namespace korvel {
namespace python {

// Exposes the platform's fault seam to Python as a submodule: a test arms a fault for one kind of
// operation, runs card code, then queries or clears the seam. The functions forward straight to
// platform::faults and keep no state here.
void BindFaults(py::module_& module) {
  namespace faults = platform::faults;
  py::module_ m = module.def_submodule("_faults", "The platform's fault seam (test build).");
  // Registered ahead of the functions that take an Op, so that their generated signatures show the
  // Python type name.
  py::enum_<faults::Op>(m, "Op")
      .value("OPEN", faults::Op::kOpen)
      .value("READ", faults::Op::kRead)
      .value("WRITE", faults::Op::kWrite)
      .value("MOVE", faults::Op::kMove)
      .value("FLUSH", faults::Op::kFlush)
      .value("SET_END", faults::Op::kSetEnd)
      .value("CLOSE", faults::Op::kClose)
      .value("DELETE", faults::Op::kDelete)
      .value("FIND", faults::Op::kFind)
      .value("ALLOC", faults::Op::kAlloc)
      .value("MAP", faults::Op::kMap);
  m.def(
      "arm",
      [](faults::Op op, uint64_t nth, bool from_then_on, bool shorten, uint32_t error) {
        // The braces fill the fault's fields by position, so the order here must follow that
        // struct's declaration. From Python, arm(Op.READ, 3) passes nth 3, both flags false and
        // error 0.
        faults::Arm({op, nth, from_then_on, shorten, error});
      },
      py::arg("op"), py::arg("nth") = 1, py::kw_only(), py::arg("from_then_on") = false,
      py::arg("shorten") = false, py::arg("error") = 0,
      "Fails the nth call of a kind from now (or every call from it on).");
  m.def("disarm", &faults::Disarm);
  m.def("fired", &faults::Fired);
  m.def("call_count", &faults::CallCount, py::arg("op"));
  m.def("reset_counts", &faults::ResetCounts);
}

}  // namespace python
}  // namespace korvel
