// korvel.Error and its subclasses (korvel/_errors.py) raised for the card API's failures.
#include <korvel/card_error.h>

#include "bindings.h"

namespace korvel {
namespace python {

void BindErrors(py::module_& module) {
  // The error classes live for the process, as the module does.
  static py::handle make_error =
      py::module_::import("korvel._errors").attr("_make").cast<py::object>().release();
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const Error& error) {
      py::object raised = py::reinterpret_borrow<py::object>(make_error)(
          error.what(), static_cast<uint32_t>(error.code()), error.name(), error.context());
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.ptr())), raised.ptr());
    }
  });
  module.def(
      "result_name", [](uint32_t code) { return ResultName(static_cast<HRESULT>(code)); },
      py::arg("code"),
      "The symbolic name of a 32-bit result code (\"KV_E_READ\", ...), \"HRESULT\" for a code "
      "without one.");
}

}  // namespace python
}  // namespace korvel
