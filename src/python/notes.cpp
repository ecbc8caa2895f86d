/*
 * Builds the advice that with_note_on_the_mistake adds to a TypeError raised on a bad argument.
 * The "values" argument goes through values_note, which tests in turn for str, bytes, None, a
 * path-like type, an exact dict and any object with keys, then falls back to items_note, which
 * scans an exact list's or tuple's items. Any other parameter goes through uri_note. The first
 * test that matches chooses the note, and with no match the error comes back untouched. with_note
 * turns the error into its exception object and calls its add_note method.
 */
#include "notes.hpp"

#include <optional>
#include <string>

#include "convert.hpp"
#include "critical_section.hpp"

namespace provlink::python {
namespace {

// A bytearray counts as bytes too, so both get the advice to decode.
bool is_bytes(PyObject* object) { return PyBytes_Check(object) || PyByteArray_Check(object); }

// Whether `object` has `attribute`; whatever the lookup raises is passed over.
bool has(PyObject* object, const char* attribute) {
  // Only whether the attribute exists matters, so the result is dropped at once, and any exception
  // from the lookup is cleared rather than left pending.
  if (const Ref found = Ref::steal(PyObject_GetAttrString(object, attribute))) return true;
  PyErr_Clear();
  return false;
}

// How the common HTTP libraries give a field's values as a list, by the
// accessor their headers object has.
std::string link_fields_of(PyObject* headers) {
  // The first accessor found wins: an object with both getlist and get_all gets the getlist form.
  // With none of the four, the note points at the raw headers' getlist.
  if (has(headers, "get_list")) return "headers.get_list(\"Link\")";  // httpx
  if (has(headers, "getall")) return "headers.getall(\"Link\", [])";  // aiohttp, multidict
  if (has(headers, "getlist")) return "headers.getlist(\"Link\")";  // urllib3, Werkzeug, Starlette
  if (has(headers, "get_all")) return "headers.get_all(\"Link\") or []";  // http.client, email
  return "with requests, response.raw.headers.getlist(\"Link\")";
}

// The note on an exact list's or tuple's first item that is a likely
// mistake: bytes, None, a (name, value) pair. Read under the list's lock,
// since its items are borrowed.
std::optional<std::string> items_note(PyObject* values) {
  // Subclasses of list or tuple and other iterables are not scanned, so they get no note here.
  const bool list = PyList_CheckExact(values);
  if (!list && !PyTuple_CheckExact(values)) return std::nullopt;
  const CriticalSection lock(values);
  const Py_ssize_t length = list ? PyList_Size(values) : PyTuple_Size(values);
  // The scan stops at the first item that matches any check, so ["<a>", b"x", None] yields the
  // bytes note.
  for (Py_ssize_t i = 0; i < length; ++i) {
    PyObject* item = list ? PyList_GetItem(values, i) : PyTuple_GetItem(values, i);
    if (is_bytes(item)) {
      return "the Link field values must be str: decode the bytes first, as HTTP libraries do: "
             "[value.decode(\"latin-1\") for value in values]";
    }
    if (item == Py_None) {
      return "a Link field value is None, as headers.get(\"Link\") gives for a missing field: leave it out: "
             "[value for value in values if value is not None]";
    }
    // PyTuple_Check also accepts tuple subclasses, so a two-field named tuple counts as a pair.
    if (PyTuple_Check(item) && PyTuple_Size(item) == 2) {
      return "pass the Link field values alone, not (name, value) pairs: "
             "[value for name, value in fields if name.lower() == \"link\"]";
    }
  }
  return std::nullopt;
}

std::optional<std::string> values_note(std::string_view function, PyObject* values) {
  const std::string call(function);
  if (is_str(values)) {
    return "pass a list of Link field values; wrap a single value in a list: " + call + "([value])";
  }
  if (is_bytes(values)) {
    return "the Link field values must be str: decode the bytes first, as HTTP libraries do: " + call +
           "([value.decode(\"latin-1\")])";
  }
  if (values == Py_None) {
    return "None is what headers.get(\"Link\") gives for a response without the field: pass the list of its Link "
           "field values, [] for none, or let provlink_http.manifest_link(response) read them";
  }
  // The argument's type is asked for __fspath__, so a pathlib.Path instance gets the file note.
  if (has(type_of(values), "__fspath__")) {
    return call + "() reads the Link field values of an HTTP response, not a file: pass the list of a response's "
                  "Link field values";
  }
  // An exact dict is tested before the general keys test, so it gets the items() comprehension
  // instead of an accessor.
  if (PyDict_CheckExact(values)) {
    return "pass a list of the Link field values, not the headers; a dict holds one value a name: "
           "[value for name, value in headers.items() if name.lower() == \"link\"]";
  }
  if (has(values, "keys")) return "pass a list of the Link field values, not the headers: " + link_fields_of(values);
  return items_note(values);
}

std::optional<std::string> uri_note(PyObject* uri) {
  if (is_bytes(uri)) return "pass the URI as a str: uri.decode(\"utf-8\")";
  if (has(type_of(uri), "__fspath__")) {
    return "pass the manifest's URL as a str, not a file path; for a file under the site's root, its segments "
           "quoted: \"/\" + \"/\".join(urllib.parse.quote(part, safe=\"\") for part in path.relative_to(root).parts), "
           "or the whole field: provlink_http.link_field(path, root)";
  }
  return std::nullopt;
}

}  // namespace

PyErr with_note(PyErr error, const std::string& note) {
  Ref exception = std::move(error).into_value();
  // Any failure of add_note is cleared, so the original exception is still returned, without the
  // note.
  const Ref added = Ref::steal(PyObject_CallMethod(exception.get(), "add_note", "s", note.c_str()));
  if (!added) PyErr_Clear();
  return PyErr::from_value(std::move(exception));
}

PyErr with_note_on_the_mistake(PyErr error, std::string_view function, std::string_view parameter,
                               PyObject* argument) {
  // Before CPython 3.11 exceptions take no notes.
  if (error.type() != PyExc_TypeError || !has(PyExc_BaseException, "add_note")) return error;
  // Any parameter other than "values" is treated as the URI.
  auto note = parameter == "values" ? values_note(function, argument) : uri_note(argument);
  if (!note) return error;
  return with_note(std::move(error), *note);
}

}  // namespace provlink::python
