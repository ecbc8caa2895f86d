// The module object: its entry point (PyInit_provlink, or PyModExport_provlink
// for abi3t), the method table made from the functions' records, and the
// module body.

#include <array>
#include <cstddef>
#include <utility>

#include "boundary.hpp"
#include "compat.hpp"
#include "convert.hpp"
#include "functions.hpp"
#include "life.hpp"
#include "link.hpp"

namespace provlink::python {
namespace {

// The C entry point of the function whose record is kFunctions[index].
template <std::size_t index>
PyObject* entry_point(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return trampoline([args, kwargs] {
    const Function& function = kFunctions[index];
    return function.body(function.signature, args, kwargs);
  });
}

template <std::size_t... index>
std::array<PyMethodDef, kFunctionCount> method_table(std::index_sequence<index...> /*indices*/) {
  // METH_KEYWORDS functions are stored under the two-argument type.
  return {{{kFunctions[index].signature.func_name.data(),
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry_point<index>)),
            METH_VARARGS | METH_KEYWORDS, kFunctions[index].doc}...}};
}

// Each function object keeps a pointer to its record, so the table lives as
// long as the process.
std::array<PyMethodDef, kFunctionCount> g_methods = method_table(std::make_index_sequence<kFunctionCount>());

#ifndef Py_TARGET_ABI3T
// The interpreter writes into the base of a single-phase module's record.
PyModuleDef g_definition = {
    PyModuleDef_HEAD_INIT, "provlink", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};
#endif

// The module's __all__, created when the first name is added.
PyResult<Ref> all_list(PyObject* module) {
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (all) {
    if ((PyType_GetFlags(Py_TYPE(all.get())) & Py_TPFLAGS_LIST_SUBCLASS) == 0) {
      return downcast_error(all.get(), "PyList");
    }
    return all;
  }
  PyErr error = PyErr::fetch();
  if (PyErr_GivenExceptionMatches(error.type(), PyExc_AttributeError) == 0) return error;
  Ref created = Ref::steal(PyList_New(0));
  if (!created || PyObject_SetAttrString(module, "__all__", created.get()) != 0) return PyErr::fetch();
  return created;
}

// Records `name` in __all__, then sets the attribute.
PyResult<void> add_named_value(PyObject* module, PyObject* name, PyObject* value) {
  auto all = all_list(module);
  if (!all) return std::move(all.error());
  if (PyList_Append(all->get(), name) != 0) {
    panic("could not append __name__ to __all__: " + error_description(PyErr::fetch()));
  }
  if (PyObject_SetAttr(module, name, value) != 0) return PyErr::fetch();
  return {};
}

PyResult<void> add_function(PyObject* module, PyMethodDef& definition) {
  Ref owner = Ref::steal(module_name(module));
  if (!owner) return PyErr::fetch();
  Ref function = Ref::steal(PyCMethod_New(&definition, module, owner.get(), nullptr));
  if (!function) return PyErr::fetch();
  Ref name = Ref::steal(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) return PyErr::fetch();
  if (!is_str(name.get())) return downcast_error(name.get(), "PyString");
  return add_named_value(module, name.get(), function.get());
}

PyResult<void> add_constant(PyObject* module, std::string_view name, std::string_view value) {
  auto name_str = new_str(name);
  if (!name_str) return std::move(name_str.error());
  auto value_str = new_str(value);
  if (!value_str) return std::move(value_str.error());
  return add_named_value(module, name_str->get(), value_str->get());
}

// Puts the functions and constants on a new module, in the order __all__ lists them.
PyResult<void> module_body(PyObject* module) {
  for (PyMethodDef& definition : g_methods) {
    if (auto added = add_function(module, definition); !added) return added;
  }
  if (auto added = add_constant(module, "REL", kManifestRel); !added) return added;
  return add_constant(module, "__version__", PROVLINK_VERSION);
}

// A new module named provlink, with the empty str as its __doc__ and nothing else.
PyResult<Ref> new_module() {
#ifdef Py_TARGET_ABI3T
  // abi3t has no module definition record.
  Ref module = Ref::steal(PyModule_New("provlink"));
  if (!module || PyModule_SetDocString(module.get(), "") != 0) return PyErr::fetch();
#else
  Ref module = Ref::steal(PyModule_Create2(&g_definition, 3));
  if (!module) return PyErr::fetch();
#endif
#if defined(Py_GIL_DISABLED) && !defined(Py_LIMITED_API)
  // Else a free-threaded CPython takes the GIL back when the module is
  // imported. (abi3t says so in its slots.)
  if (PyUnstable_Module_SetGIL(module.get(), Py_MOD_GIL_NOT_USED) != 0) return PyErr::fetch();
#endif
  return module;
}

// Makes what a new life keeps, but for the module; the dict parts last, so
// that a life has them once it has all.
PyResult<void> make_life(Life& life) {
  if (life.panic_exception == nullptr) life.panic_exception = make_panic_exception().release();
  return make_dict_parts(life.dict_parts);
}

PyResult<Ref> initialise() {
#ifdef Py_TARGET_ABI3T
  auto entered = life::enter(nullptr);
#else
  auto entered = life::enter(&g_definition);
#endif
  if (!entered) return std::move(entered.error());
  Life* life = *entered;
  if (life->module != nullptr) return Ref::borrow(life->module);
  if (life->dict_parts.uri == nullptr) {
    if (auto made = make_life(*life); !made) return std::move(made.error());
  }

  auto module = new_module();
  if (!module) return std::move(module.error());
  if (auto made = module_body(module->get()); !made) return std::move(made.error());
  life->module = module->release();
  return Ref::borrow(life->module);
}

#ifdef Py_TARGET_ABI3T
PyABIInfo_VAR(g_abi);

PyObject* create(PyObject* /*spec*/, PyModuleDef* /*definition*/) { return trampoline(initialise); }

// abi3t describes the module by slots. The create slot makes it as
// PyInit_provlink does, so that a re-import returns the same module. The
// interpreter itself refuses an isolated subinterpreter before it is called;
// initialise refuses every other interpreter but the first.
PySlot g_slots[] = {
    PySlot_PTR(Py_mod_abi, &g_abi),
    PySlot_PTR(Py_mod_create, create),
    PySlot_PTR(Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED),
    PySlot_PTR(Py_mod_gil, Py_MOD_GIL_NOT_USED),
    PySlot_END,
};
#endif

}  // namespace
}  // namespace provlink::python

#ifdef Py_TARGET_ABI3T
PyMODEXPORT_FUNC PyModExport_provlink() { return provlink::python::g_slots; }
#else
PyMODINIT_FUNC PyInit_provlink() { return provlink::python::trampoline(provlink::python::initialise); }
#endif
