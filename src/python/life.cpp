#include "life.hpp"

#include <cstdint>
#include <memory>
#include <optional>

#include "pyerr.hpp"
#include "release.hpp"

namespace provlink::python::life {
namespace {

std::atomic<Life*> g_current{nullptr};
// The life that ended last; through it, every life that ended.
std::atomic<const Life*> g_ended{nullptr};

// The name of a life's mark, a capsule of the life that its interpreter's
// dict lets go of at the very end of the interpreter.
constexpr const char* kMark = "provlink: a life began here";

PyInterpreterState* calling_interpreter() {
#ifdef PYPY_VERSION
  return PyInterpreterState_Head();  // PyPy runs one interpreter a process
#else
  return PyInterpreterState_Get();
#endif
}

// The dict that the calling interpreter keeps for extensions (borrowed), or
// null with no error set where there is none: on PyPy, which runs one
// interpreter a process, and once, so that its one life never ends.
PyObject* interpreter_dict() {
#ifdef PYPY_VERSION
  return nullptr;
#else
  return PyInterpreterState_GetDict(PyInterpreterState_Get());
#endif
}

void mark_gone(PyObject* capsule) {
  auto* life = static_cast<Life*>(PyCapsule_GetPointer(capsule, kMark));
  if (life != nullptr) life->over.store(true, std::memory_order_release);
  g_a_life_ended.store(true, std::memory_order_release);
}

// The key of the mark in the interpreter's dict, this copy of the module's
// own: a second copy loaded from another file (a build beside the installed
// one) would otherwise replace the mark, and end this copy's life.
PyResult<Ref> mark_key() {
  Ref key = Ref::steal(PyUnicode_FromFormat("%s (%p)", kMark, static_cast<const void*>(&g_current)));
  if (!key) return PyErr::fetch();
  return key;
}

PyResult<void> mark(PyObject* dict, Life& life) {
  if (dict == nullptr) return {};
  auto key = mark_key();
  if (!key) return std::move(key.error());
  const Ref capsule = Ref::steal(PyCapsule_New(&life, kMark, mark_gone));
  if (!capsule || PyDict_SetItem(dict, key->get(), capsule.get()) != 0) return PyErr::fetch();
  return {};
}

// Whether `dict` holds the mark of `life`.
PyResult<bool> marked(PyObject* dict, const Life& life) {
  if (dict == nullptr) return true;
  auto key = mark_key();
  if (!key) return std::move(key.error());
  PyObject* capsule = PyDict_GetItemWithError(dict, key->get());
  if (capsule == nullptr) {
    if (PyErr_Occurred() != nullptr) return PyErr::fetch();
    return false;
  }
  return PyCapsule_IsValid(capsule, kMark) != 0 && PyCapsule_GetPointer(capsule, kMark) == &life;
}

PyErr refusal() { return PyErr::new_lazy(PyExc_ImportError, "provlink does not yet support subinterpreters"); }

// CPython 3.12 runs the init function of a single-phase module in a
// subinterpreter that refuses such modules, and refuses it only then: the
// life begun there is no one's. The interpreter records the init function in
// the module's definition only once it has taken the module.
bool refused_where_it_began(const PyModuleDef* definition) {
#ifdef Py_TARGET_ABI3T
  static_cast<void>(definition);
  return false;  // abi3t's record is opaque; the interpreter refuses a multi-phase module before it runs a slot
#else
  return definition != nullptr && definition->m_base.m_init == nullptr;
#endif
}

// Until the interpreter takes the module in the life that begins.
void forget_init(PyModuleDef* definition) {
#ifdef Py_TARGET_ABI3T
  static_cast<void>(definition);
#else
  if (definition != nullptr) definition->m_base.m_init = nullptr;
#endif
}

// Whether the life in progress is over, for the interpreter `interpreter`: its
// interpreter let go of its mark, or was refused the module, which the main
// interpreter (id 0) then takes over.
bool is_over(const Life& life, std::int64_t interpreter, const PyModuleDef* definition) {
  return life.over.load(std::memory_order_acquire) || (interpreter == 0 && refused_where_it_began(definition));
}

// Leaves an ended life to the end of the process, reachable from g_ended.
void keep_ended(Life* ended) {
  const Life* before = g_ended.load(std::memory_order_acquire);
  do {
    ended->ended_before = before;
  } while (!g_ended.compare_exchange_weak(before, ended, std::memory_order_acq_rel, std::memory_order_acquire));
}

}  // namespace

Life* current() noexcept { return g_current.load(std::memory_order_acquire); }

Result<Life*, PyErr> enter(PyModuleDef* definition) {
  note_interpreter();
  const std::int64_t interpreter = PyInterpreterState_GetID(calling_interpreter());
  if (interpreter == -1) return PyErr::fetch();
  PyObject* dict = interpreter_dict();
  Life* in_progress = current();
  if (in_progress != nullptr) {
    auto mine = marked(dict, *in_progress);
    if (!mine) return std::move(mine.error());
    if (*mine) return in_progress;
    if (!is_over(*in_progress, interpreter, definition)) return refusal();
  }

  auto made = std::make_unique<Life>();
  // Two interpreters with GILs of their own may import at once: one begins.
  if (!g_current.compare_exchange_strong(in_progress, made.get(), std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
    return refusal();
  }
  Life* begun = made.release();
  if (in_progress != nullptr) keep_ended(in_progress);
  forget_init(definition);
  if (auto marked = mark(dict, *begun); !marked) {
    begun->over.store(true, std::memory_order_release);  // unmarked, it is no one's
    return std::move(marked.error());
  }
  return begun;
}

}  // namespace provlink::python::life
