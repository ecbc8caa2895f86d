// An embedding application that starts the interpreter, imports provlink,
// calls it and finalises the interpreter, four times over in one process:
// each life gets a module of its own that works, and releases what its calls
// take. In the second and third lives the application has taken all of
// Py_AtExit's places before the import, which the module does without.
//
//   lifetimes_test                   the lives
//   lifetimes_test --daemon-threads  each life ends with daemon threads
//                                    inside calls, which finalisation ends,
//                                    and whose unwinding may run on into the
//                                    next life
//   lifetimes_test --stand-in        the same, the threads calling a
//                                    pure-Python module of the same calls
//
// CPython itself often crashes so, its daemon threads taking the next life
// for theirs: scripts/daemon-lives.sh tells its crashes from provlink's.

#include <Python.h>

#include <cstdio>
#include <cstring>

extern "C" PyObject* PyInit_provlink();

namespace {

void nothing() {}

constexpr const char* kUseTheModule = R"(
import sys
import provlink
assert provlink.format("a b") == '<a%20b>; rel="c2pa-manifest"', provlink.format("a b")
assert provlink.format_strict("/m.c2pa") == '</m.c2pa>; rel="c2pa-manifest"'
assert provlink.encode_target("é") == "%C3%A9"
link = {"uri": "m.c2pa#jumbf=c2pa", "jumbf": "c2pa", "is_embedded": True}
assert provlink.extract(["<m.c2pa#jumbf=c2pa>; rel=c2pa-manifest"]) == link
assert provlink.locate_all(["<m.c2pa#jumbf=c2pa>; rel=c2pa-manifest"]) == [link]
try:
    provlink.extract(["<a>; rel=c2pa-manifest, <b>; rel=c2pa-manifest"])
except ValueError as error:
    assert str(error) == "more than one c2pa-manifest target was advertised"
first = sys.modules.pop("provlink")
import provlink
assert provlink is first
value = "".join(["<m.c2pa>; rel=c2pa-manifest", " "])
before = sys.getrefcount(value)
for _ in range(1000):
    provlink.extract([value])
assert sys.getrefcount(value) == before, sys.getrefcount(value) - before
print("life", LIFE, "of", sys.version.split()[0] + ":", provlink.format("a b"), provlink.extract(["</m>; rel=c2pa-manifest"]))
)";

// Reads as provlink's two discovery functions do, in Python: the stand-in.
constexpr const char* kStandIn = R"(
import re, types
stand_in = types.SimpleNamespace()
def locate_all(values):
    return [{"uri": m[1], "jumbf": None, "is_embedded": False}
            for value in values for m in re.finditer(r"<([^>]*)>;\s*rel=c2pa-manifest", value)]
def extract(values):
    links = locate_all(values)
    return links[0] if links else None
stand_in.locate_all, stand_in.extract = locate_all, extract
)";

// Four daemon threads inside calls on a sequence that gives up the
// interpreter for each item, as the life ends under them.
constexpr const char* kDaemonThreads = R"(
import threading, time
module = stand_in if STAND_IN else provlink
class Values:
    def __len__(self):
        return 3
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        time.sleep(0.0001)
        return "<m.c2pa>; rel=c2pa-manifest"
def work():
    while True:
        assert module.locate_all(Values()) != []
        assert module.extract(Values()) is not None
for _ in range(4):
    threading.Thread(target=work, daemon=True).start()
time.sleep(0.05)
)";

// Runs `source` in __main__; false, with the error printed, if it raised.
bool run(const char* source, PyObject* globals) {
  PyObject* code = Py_CompileString(source, "lifetimes_test", Py_file_input);
  PyObject* result = code != nullptr ? PyEval_EvalCode(code, globals, globals) : nullptr;
  if (result == nullptr) PyErr_Print();
  Py_DecRef(result);
  Py_DecRef(code);
  return result != nullptr;
}

void set_number(PyObject* globals, const char* name, long value) {
  PyObject* number = PyLong_FromLong(value);
  PyDict_SetItemString(globals, name, number);
  Py_DecRef(number);
}

}  // namespace

int main(int argc, char** argv) {
  const bool stand_in = argc > 1 && std::strcmp(argv[1], "--stand-in") == 0;
  const bool daemon_threads = stand_in || (argc > 1 && std::strcmp(argv[1], "--daemon-threads") == 0);
  constexpr int kLives = 4;
  for (int life = 1; life <= kLives; ++life) {
    // The table of built-in modules is the interpreter's: name ours again in each life.
    if (PyImport_AppendInittab("provlink", PyInit_provlink) != 0) return 1;
    Py_Initialize();
    if (life == 2 || life == 3) {
      while (Py_AtExit(nothing) == 0) {
      }
    }
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
    set_number(globals, "LIFE", life);
    set_number(globals, "STAND_IN", stand_in ? 1 : 0);
    const bool passed =
        run(kUseTheModule, globals) && (!daemon_threads || (run(kStandIn, globals) && run(kDaemonThreads, globals)));
    if (Py_FinalizeEx() != 0 || !passed) {
      std::fprintf(stderr, "life %d failed\n", life);
      return 1;
    }
  }
  std::printf("%d lives of the interpreter: all checks passed\n", kLives);
  return 0;
}
