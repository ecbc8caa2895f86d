#pragma once

// Where PyPy's C API differs from CPython's 3.9 limited API: two calls it
// lacks, with its stand-ins, and a length it keeps elsewhere; the two calls
// that decide an interpreter's life are in life.cpp. Everything else is the
// same source on both.

#include <Python.h>

#include <string>

namespace provlink::python {

// New reference to the module's name, or null with the error set.
inline PyObject* module_name(PyObject* module) {
#ifdef PYPY_VERSION
  return PyObject_GetAttrString(module, "__name__");
#else
  return PyModule_GetNameObject(module);
#endif
}

// Writes one line to sys.stderr.
inline void write_stderr_line(const std::string& line) {
#ifdef PYPY_VERSION
  PySys_WriteStderr("%.900s\n", line.c_str());  // PyPy formats no more than 1000 bytes here
#else
  PySys_FormatStderr("%s\n", line.c_str());
#endif
}

// The length of a tuple or an exact list. CPython keeps it in the object's
// header, where it is read without a call.
inline Py_ssize_t tuple_or_list_size(PyObject* sequence) {
#ifdef PYPY_VERSION
  return PyTuple_Check(sequence) ? PyTuple_Size(sequence) : PyList_Size(sequence);
#else
  return Py_SIZE(sequence);
#endif
}

}  // namespace provlink::python
