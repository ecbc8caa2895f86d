#pragma once

// When a thread may release a reference: the one rule that every owning
// handle (ref.hpp) and every lock section (critical_section.hpp) follows.
//
// Every reference the module takes for a call is released by the thread
// that took it, if that thread holds the interpreter of the life in progress.
// Two kinds of thread ask without holding it, and must not release:
//  - a thread that finalisation ends as it asks for the interpreter back: up
//    to CPython 3.13 glibc ends it by unwinding its stack, through this
//    module's frames too, with no thread state left to release anything with;
//  - such a thread still unwinding once an embedder has initialised the
//    interpreter again, for a life that is not its own.
// The thread that finalises holds the interpreter, and releases what calls
// made during teardown take (a __del__, a cycle collected then); CPython
// 3.9 to 3.11 and the free-threaded 3.13 offer no cheap way to tell it from
// the threads being ended, so there what calls take once finalisation has
// begun is left to the end of the process.

#include <Python.h>

#include <atomic>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace provlink::python::life {

// Set once a life has ended (life.cpp), never cleared; until then no thread
// of an ended life can be unwinding.
extern std::atomic<bool> g_a_life_ended;

// Notes which CPython runs, at an import, before the first call.
void note_interpreter() noexcept;

// Whether this thread holds the interpreter of the life in progress, asked
// of the interpreter itself: where finalisation has begun, or a life has
// ended before.
bool holds_interpreter() noexcept;

// Whether this thread may release references. Until a life ends, while the
// interpreter is initialised, every thread that asks is in a call, and holds
// the interpreter: the flag answers, and Python code cannot change it.
// Finalisation clears it as it begins to end the threads that ask for the
// interpreter back; from then on the interpreter is asked. The ended life's
// test first, marked unlikely, so that the usual release is a load and the
// flag's call: laid out the other way, calls timed several percent slower.
inline bool may_release() noexcept {
  if (g_a_life_ended.load(std::memory_order_relaxed)) [[unlikely]] return holds_interpreter();
  return Py_IsInitialized() != 0 || holds_interpreter();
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

}  // namespace provlink::python::life
