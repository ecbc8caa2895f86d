#pragma once

#include <Python.h>

#include "release.hpp"

namespace provlink::python {

// Holds an object's own lock for a scope. On a free-threaded CPython another
// thread may change a list or a dict while a call reads it; inside the scope
// that thread waits. What runs inside must neither run Python code nor wait
// on a lock, or the interpreter suspends the section. The GIL build has no
// such lock and needs none: while a call holds the GIL and runs no Python
// code, no other thread runs.
class CriticalSection {
 public:
#ifdef Py_GIL_DISABLED
  // A thread that waits for a lock detaches, and one that comes back once
  // the interpreter is finalising is ended there (life.hpp). Not noexcept,
  // so that the ending unwinds from here.
  explicit CriticalSection(PyObject* object) { PyCriticalSection_Begin(&section_, object); }
  // Ending a section resumes the one it suspended, and waits for that lock:
  // a destructor cannot be unwound, so an ended thread parks here.
  ~CriticalSection() {
    life::run_or_park([this] { PyCriticalSection_End(&section_); });
  }
#else
  explicit CriticalSection(PyObject* /*object*/) noexcept {}
#endif
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

#ifdef Py_GIL_DISABLED
 private:
  PyCriticalSection section_;
#endif
};

}  // namespace provlink::python
