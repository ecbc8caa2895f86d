#pragma once

// The module's functions: each one's record, and the parts their bodies
// share (bind, convert, run the core, and make the result a Python object).

#include <array>
#include <cstddef>

#include "binding.hpp"
#include "error.hpp"
#include "link.hpp"
#include "convert.hpp"
#include "life.hpp"
#include "pyerr.hpp"

namespace provlink::python {

// Makes what every link's dict is made from, for a life of the module.
PyResult<void> make_dict_parts(DictParts& parts);

// A new dict {"uri": str, "jumbf": str or None, "is_embedded": bool}. The
// link's views are of `source`'s text.
PyResult<Ref> to_dict(const ManifestLink& link, const HeaderValue& source);

// The ValueError that an operation's Error becomes, under the name the
// module's design gives it.
PyErr map_err(const Error& error);

// One function of the module, all that makes it: its name and parameters,
// as its arguments are bound; its docstring; its body, given the first.
struct Function {
  FunctionDescription signature;
  const char* doc;
  PyResult<Ref> (*body)(const FunctionDescription& signature, PyObject* args, PyObject* kwargs);
};

// The module's functions, in the order it lists them.
inline constexpr std::size_t kFunctionCount = 5;
extern const std::array<Function, kFunctionCount> kFunctions;

}  // namespace provlink::python
