#pragma once

// Notes on an argument error that say what to pass, where its cause is one of
// the likely mistakes: a headers object, a bare str, bytes, None, a file path,
// (name, value) pairs. They
// go under the message (PEP 678), which stays as it is; before CPython 3.11
// exceptions take no notes, and the error goes unchanged.

#include <string>
#include <string_view>

#include "pyerr.hpp"

namespace provlink::python {

// `error`, an argument error of `function` on its `parameter` ("uri" or
// "values") given `argument`, with a note on its likely cause. A note that
// cannot be added is left out.
PyErr with_note_on_the_mistake(PyErr error, std::string_view function, std::string_view parameter,
                               PyObject* argument);

// `error` with `note` added to its exception, or unchanged when that fails.
PyErr with_note(PyErr error, const std::string& note);

}  // namespace provlink::python
