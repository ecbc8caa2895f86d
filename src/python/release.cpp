#include "release.hpp"

#include <chrono>
#include <thread>

namespace provlink::python::life {
namespace {

#if defined(Py_LIMITED_API) && !defined(Py_TARGET_ABI3T)
// Whether the running CPython is 3.12 or later, which one abi3 module
// learns at run time (note_interpreter).
std::atomic<bool> g_cpython_3_12{false};

// Whether the version text, "3.12.1 (main, ...", is of CPython 3.12 or later.
bool cpython_3_12(const char* version) {
  if (version[0] != '3' || version[1] != '.') return false;
  int minor = 0;
  for (const char* digit = version + 2; *digit >= '0' && *digit <= '9'; ++digit) minor = minor * 10 + (*digit - '0');
  return minor >= 12;
}
#endif

#ifndef PYPY_VERSION
// Whether the thread state that PyThreadState_GetDict reads is this thread's
// own, and unset on every thread the interpreter ends: from CPython 3.12 on.
// Before, it is one for the whole runtime, whichever thread holds it. A
// free-threaded CPython 3.13 sets it before it may end a thread that waits
// to attach during finalisation.
bool holder_kept_per_thread() noexcept {
#if defined(Py_LIMITED_API) && !defined(Py_TARGET_ABI3T)
  return g_cpython_3_12.load(std::memory_order_relaxed);
#elif defined(Py_GIL_DISABLED)
  return PY_VERSION_HEX >= 0x030E0000;
#else
  return PY_VERSION_HEX >= 0x030C0000;
#endif
}
#endif

}  // namespace

std::atomic<bool> g_a_life_ended{false};

bool holds_interpreter() noexcept {
#ifdef PYPY_VERSION
  return Py_IsInitialized() != 0;  // PyPy's one life never ends
#else
  // The thread state this thread holds the interpreter with: exact, whether
  // the thread finalises or is being ended, in this life or after it.
  if (holder_kept_per_thread()) return PyThreadState_GetDict() != nullptr;
  // Else any thread with a thread state of the runtime that is initialised:
  // a runtime initialised again makes its threads' states anew, so a thread
  // of an ended life has none. During finalisation the threads being ended
  // cannot be told from the finalising one, and none may release.
  return Py_IsInitialized() != 0 && PyGILState_GetThisThreadState() != nullptr;
#endif
}

void park_thread() noexcept {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void note_interpreter() noexcept {
#if defined(Py_LIMITED_API) && !defined(Py_TARGET_ABI3T)
  g_cpython_3_12.store(cpython_3_12(Py_GetVersion()), std::memory_order_relaxed);
#endif
}

}  // namespace provlink::python::life
