#pragma once

// Every rule of an interpreter's life with the module, and everything of the
// module that outlives a call.
//
// One interpreter at a time uses the module. Its life begins at its first
// import of the module: a mark in the interpreter's own dict records it, so
// that the interpreter knows its life again on a re-import. When that dict
// lets go of the mark, at the very end of the interpreter, main or sub, the
// life is over, and the next interpreter to import the module begins a new
// one. While a life goes on, every other interpreter is refused.
//
// What the module makes for a life (the fields of Life) is made once, by the
// importing thread, before the module is handed out, and is never released:
// it belongs to that interpreter as long as it lives. An ended life is left
// to the end of the process, kept reachable with all it holds, so that
// memory checkers count it as in use rather than lost.
//
// When a thread may release a reference is the rule of release.hpp.

#include <Python.h>

#include <atomic>

namespace provlink {
template <class T, class E>
class Result;
}  // namespace provlink

namespace provlink::python {

class PyErr;

// What every link's dict is made from: its keys, and with the GIL the dict of
// a link without a JUMBF reference, "uri" still to be set, since copying a
// small dict is cheaper than building one. A free-threaded CPython would take
// that one dict's lock in every copy, from every thread: there `plain` is
// null, and each dict is built anew.
struct DictParts {
  PyObject* uri = nullptr;
  PyObject* jumbf = nullptr;
  PyObject* is_embedded = nullptr;
  PyObject* plain = nullptr;
};

struct Life {
  PyObject* panic_exception = nullptr;
  DictParts dict_parts;
  PyObject* module = nullptr;  // once its body has run

  std::atomic<bool> over{false};       // set when its interpreter lets go of its mark
  const Life* ended_before = nullptr;  // the lives that ended before it
};

namespace life {

// The life in progress, or null.
Life* current() noexcept;

// The calling interpreter's life, as PyInit_provlink asks for it: the life it
// began, or a new one, with nothing made yet, when the life in progress is
// over; else the ImportError that refuses it. `definition` is the module's
// single-phase definition, or null where there is none.
Result<Life*, PyErr> enter(PyModuleDef* definition);

}  // namespace life
}  // namespace provlink::python
