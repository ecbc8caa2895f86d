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
// Every other reference the module takes is released by the thread that
// took it, if that thread holds the interpreter of the life in progress.
// Two kinds of thread ask without holding it, and must not release:
//  - a thread that finalisation ends as it asks for the interpreter back: up
//    to CPython 3.13 glibc ends it by unwinding its stack, through this
//    module's frames too, with no thread state left to release anything with;
//  - such a thread still unwinding once an embedder has initialised the
//    interpreter again, for a life that is not its own.
// The thread that finalises holds the interpreter, and releases what calls
// made during teardown take (a __del__, a cycle collected then); CPython
// 3.9 to 3.11 offer no cheap way to tell it from the threads being ended, so
// there what calls take once finalisation has begun is left to the end of
// the process.

#include <Python.h>

#include <atomic>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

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

// Set once a life has ended, never cleared; until then no thread of an ended
// life can be unwinding.
extern std::atomic<bool> g_a_life_ended;

// Whether this thread holds the interpreter of the life in progress, asked
// of the interpreter itself: where finalisation has begun, or a life has
// ended before.
bool holds_interpreter() noexcept;

// Whether this thread may release references. Until a life ends, while the
// interpreter is initialised, every thread that asks is in a call, and holds
// the interpreter: the flag answers, and Python code cannot change it.
// Finalisation clears it as it begins to end the threads that ask for the
// interpreter back; from then on the interpreter is asked.
inline bool may_release() noexcept {
  if (!g_a_life_ended.load(std::memory_order_acquire) && Py_IsInitialized() != 0) return true;
  return holds_interpreter();
}

// A call into the interpreter can wait for it (a lock, a __del__ that sleeps),
// and so be where the interpreter ends this thread; that unwinding cannot
// leave a destructor, and the thread waits, detached, until the process
// ends, as CPython 3.14 keeps such threads itself.
[[noreturn]] void park_thread() noexcept;

// Runs `step`, a call into the interpreter from a destructor, parking the
// thread if the interpreter ends it there.
template <class Step>
void run_or_park(Step step) noexcept {
#if defined(__GLIBCXX__)
  try {
    step();
  } catch (const abi::__forced_unwind&) {
    park_thread();
  }
#else
  step();
#endif
}

// Py_XDECREF, where may_release.
inline void release(PyObject* object) noexcept {
  if (may_release()) run_or_park([object] { Py_XDECREF(object); });
}

}  // namespace life
}  // namespace provlink::python
