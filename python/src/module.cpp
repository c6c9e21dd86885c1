// The extension korvel._korvel: the card API for Python (the package korvel re-exports it).
#include "bindings.h"

PYBIND11_MODULE(_korvel, module) {
  module.doc() = "Korvel cards for Python: the card API's objects and values.";
  korvel::python::BindErrors(module);
  korvel::python::BindValues(module);
  korvel::python::BindCard(module);
  korvel::python::BindAlbum(module);
#ifdef KORVEL_PYTHON_TESTING
  korvel::python::BindFaults(module);
#endif
}
