#include "functions.hpp"

#include <algorithm>

#include "binding.hpp"
#include "compat.hpp"
#include "convert.hpp"
#include "fault.hpp"
#include "notes.hpp"

namespace provlink::python {
namespace {

constexpr std::string_view kUriParameter[] = {"uri"};
constexpr std::string_view kValuesParameter[] = {"values"};

// The call's one argument. Passed by position, it is borrowed from the
// argument tuple, which holds it for the whole call; by keyword, it is held
// here, since a keyword dict can change under the call.
struct Argument {
  PyObject* object = nullptr;
  Ref held;
};

// Binds the call's one argument, put in `argument`, or returns the
// binding's TypeError.
PyResult<void> bind_argument(const FunctionDescription& function, PyObject* args, PyObject* kwargs,
                             Argument& argument) {
  // The usual call, one argument by position and no keywords, is bound as
  // the general binding would bind it: to the one parameter.
  if (kwargs == nullptr && tuple_or_list_size(args) == 1) {
    argument.object = PyTuple_GetItem(args, 0);
    return {};
  }
  Ref slots[1];
  auto bound = extract_arguments_tuple_dict(function, args, kwargs, slots);
  argument.held = std::move(slots[0]);
  argument.object = argument.held.get();
  return bound;
}

// A conversion's error as the caller sees it: restated for the parameter,
// with a note on the likely mistake.
PyErr conversion_error(const FunctionDescription& function, const Argument& argument, PyErr error) {
  const std::string_view parameter = function.positional_parameter_names[0];
  return with_note_on_the_mistake(argument_extraction_error(parameter, std::move(error)), function.func_name,
                                  parameter, argument.object);
}

// The call's one argument, `uri`, as UTF-8 text, put in `uri`.
PyResult<void> uri_argument(const FunctionDescription& function, PyObject* args, PyObject* kwargs, Utf8Text& uri) {
  Argument argument;
  if (auto bound = bind_argument(function, args, kwargs, argument); !bound) return bound;
  if (auto converted = to_utf8(argument.object, uri); !converted) {
    return conversion_error(function, argument, std::move(converted.error()));
  }
  return {};
}

// The call's one argument, `values`, as header values, put in `values`.
PyResult<void> values_argument(const FunctionDescription& function, PyObject* args, PyObject* kwargs,
                               HeaderValues& values) {
  Argument argument;
  if (auto bound = bind_argument(function, args, kwargs, argument); !bound) return bound;
  if (auto converted = to_header_values(argument.object, values); !converted) {
    return conversion_error(function, argument, std::move(converted.error()));
  }
  return {};
}

PyResult<Ref> header_value_or_error(const Result<std::string_view, Error>& value) {
  if (!value) return map_err(value.error());
  return new_str(*value);
}

PyResult<Ref> interned(const char* text) {
  Ref str = Ref::steal(PyUnicode_InternFromString(text));
  if (!str) return PyErr::fetch();
  return str;
}

// A new {"uri": uri, "jumbf": None, "is_embedded": False}, its keys in that
// order.
PyResult<Ref> built_link_dict(const DictParts& parts, PyObject* uri) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict || PyDict_SetItem(dict.get(), parts.uri, uri) != 0 ||
      PyDict_SetItem(dict.get(), parts.jumbf, Py_None) != 0 ||
      PyDict_SetItem(dict.get(), parts.is_embedded, Py_False) != 0) {
    return PyErr::fetch();
  }
  return dict;
}

// A link's dict as built_link_dict makes it.
PyResult<Ref> link_dict(const DictParts& parts, PyObject* uri) {
#ifdef Py_GIL_DISABLED
  // Copying one shared dict would take its lock in every call, from every
  // thread: each dict is built anew.
  return built_link_dict(parts, uri);
#else
  // Copying a small dict is cheaper than building one.
  Ref dict = Ref::steal(PyDict_Copy(parts.plain));
  if (!dict || PyDict_SetItem(dict.get(), parts.uri, uri) != 0) return PyErr::fetch();
  return dict;
#endif
}

// A new str of `part`. `ascii_source`, where given, is the ASCII value whose
// text `part` is a view of: there byte offsets are character offsets, and
// the str is cut from the value's own str without decoding.
PyResult<Ref> part_str(std::string_view part, const HeaderValue* ascii_source) {
  if (ascii_source == nullptr) return new_str(part);
  const Py_ssize_t start = part.data() - ascii_source->text.view().data();
  Ref str = Ref::steal(
      PyUnicode_Substring(ascii_source->str.get(), start, start + static_cast<Py_ssize_t>(part.size())));
  if (!str) return PyErr::fetch();
  return str;
}

}  // namespace

PyResult<Ref> to_dict(const ManifestLink& link, const HeaderValue& source) {
  const HeaderValue* ascii_source = source.ascii() ? &source : nullptr;
  const DictParts& parts = life::current()->dict_parts;
  auto uri = part_str(link.uri(), link.uri_is_folded() ? nullptr : ascii_source);
  if (!uri) return uri;
  auto dict = link_dict(parts, uri->get());
  if (!dict) return dict;
  if (const auto reference = link.jumbf()) {
    auto jumbf = part_str(*reference, ascii_source);
    if (!jumbf) return jumbf;
    if (PyDict_SetItem(dict->get(), parts.jumbf, jumbf->get()) != 0 ||
        PyDict_SetItem(dict->get(), parts.is_embedded, Py_True) != 0) {
      return PyErr::fetch();
    }
  }
  return dict;
}

PyResult<void> make_dict_parts(DictParts& parts) {
  auto uri = interned("uri");
  if (!uri) return std::move(uri.error());
  auto jumbf = interned("jumbf");
  if (!jumbf) return std::move(jumbf.error());
  auto is_embedded = interned("is_embedded");
  if (!is_embedded) return std::move(is_embedded.error());
  DictParts made{uri->get(), jumbf->get(), is_embedded->get(), nullptr};
#ifndef Py_GIL_DISABLED
  auto plain = built_link_dict(made, Py_None);
  if (!plain) return std::move(plain.error());
  made.plain = plain->release();
#endif
  // The life keeps them all, or none.
  uri->release();
  jumbf->release();
  is_embedded->release();
  parts = made;
  return {};
}

PyErr map_err(const Error& error) { return PyErr::new_lazy(PyExc_ValueError, error.text()); }

namespace {

// The usual call's str: the one exact str of one exact list or tuple, passed
// by position and without keywords; else null. Reading that str alone is
// what the general path does for it: the binding's one argument, the list or
// tuple read by index. With the GIL no other thread changes the list
// meanwhile; a free-threaded CPython reads a list under its lock, on the
// general path.
PyObject* sole_str_argument(PyObject* args, PyObject* kwargs) {
#ifdef Py_GIL_DISABLED
  static_cast<void>(args);
  static_cast<void>(kwargs);
  return nullptr;
#else
  if (kwargs != nullptr || tuple_or_list_size(args) != 1) return nullptr;
  PyObject* values = PyTuple_GetItem(args, 0);
  PyObject* str = nullptr;
  if (PyList_CheckExact(values) && tuple_or_list_size(values) == 1) {
    str = PyList_GetItem(values, 0);
  } else if (PyTuple_CheckExact(values) && tuple_or_list_size(values) == 1) {
    str = PyTuple_GetItem(values, 0);
  } else {
    return nullptr;
  }
  // Item 0 of a list or tuple of one is never null.
  return PyUnicode_CheckExact(str) ? str : nullptr;
#endif
}

// `answer` of the call's one argument, `values`, as header values: the
// general path, for any call.
template <class Answer>
PyResult<Ref> answer_any_values(const FunctionDescription& function, PyObject* args, PyObject* kwargs,
                                Answer answer) {
  HeaderValues values;
  if (auto read = values_argument(function, args, kwargs, values); !read) return std::move(read.error());
  return answer(std::span<const HeaderValue>(values.items()));
}

// As answer_any_values. The usual call's one value is handed over without
// the general path's steps, which would convert it the same way.
template <class Answer>
PyResult<Ref> answer_values(const FunctionDescription& function, PyObject* args, PyObject* kwargs, Answer answer) {
  PyObject* str = sole_str_argument(args, kwargs);
  if (str == nullptr) return answer_any_values(function, args, kwargs, answer);
  HeaderValue value{Ref::borrow(str), {}};
  if (auto encoded = str_to_utf8(str, value.text); !encoded) {
    return conversion_error(function, Argument{PyTuple_GetItem(args, 0), {}}, std::move(encoded.error()));
  }
  return answer(std::span<const HeaderValue>(&value, 1));
}

// extract's answer over `values`. It and every_link are inline, so that the
// compilers put each in the body of its function, though both paths of
// answer_values call it.
inline PyResult<Ref> chosen_link(std::span<const HeaderValue> values) {
  const Result<ChosenLink, Error> chosen = provlink::extract(values);
  if (!chosen) {
    // No manifest advertised is an ordinary answer.
    if (chosen.error().kind() == Error::Kind::NotFound) return Ref::borrow(Py_None);
    return map_err(chosen.error());
  }
  return to_dict(chosen->link, values[chosen->source]);
}

// A new list of `size` items, to be set.
PyResult<Ref> new_list(Py_ssize_t size) {
  Ref list = Ref::steal(PyList_New(size));
  if (!list) return PyErr::fetch();
  return list;
}

// locate_all's answer over `values`: each link's dict made as soon as the
// link is read, so that no list of records stands beside the result. The
// list is made at the first link, holding it, as a list of one made whole
// costs less than one grown from none, and most calls find one link.
inline PyResult<Ref> every_link(std::span<const HeaderValue> values) {
  Ref list;
  PyResult<void> added;
  const bool read = provlink::locate_all(values, [&](const ManifestLink& link, std::size_t source) {
    auto dict = to_dict(link, values[source]);
    if (!dict) {
      added = std::move(dict.error());
    } else if (!list) {
      auto made = new_list(1);
      if (made) {
        list = std::move(*made);
        PyList_SetItem(list.get(), 0, dict->release());
      } else {
        added = std::move(made.error());
      }
    } else if (PyList_Append(list.get(), dict->get()) != 0) {
      added = PyErr::fetch();
    }
    return static_cast<bool>(added);
  });
  if (!read) return std::move(added.error());
  if (!list) return new_list(0);
  return list;
}

// The bodies of the module's functions, named by the design that the
// module was built to: the __pyfunction_ prefix marks a body that a record
// below makes an entry point of.
// NOLINTBEGIN(bugprone-reserved-identifier)
PyResult<Ref> __pyfunction_format(const FunctionDescription& function, PyObject* args, PyObject* kwargs) {
  Utf8Text uri;
  if (auto read = uri_argument(function, args, kwargs, uri); !read) return std::move(read.error());
  OutputBuffer out;
  return header_value_or_error(provlink::format(uri.view(), out));
}

PyResult<Ref> __pyfunction_format_strict(const FunctionDescription& function, PyObject* args, PyObject* kwargs) {
  Utf8Text uri;
  if (auto read = uri_argument(function, args, kwargs, uri); !read) return std::move(read.error());
  OutputBuffer out;
  return header_value_or_error(provlink::format_strict(uri.view(), out));
}

PyResult<Ref> __pyfunction_encode_target(const FunctionDescription& function, PyObject* args, PyObject* kwargs) {
  Utf8Text uri;
  if (auto read = uri_argument(function, args, kwargs, uri); !read) return std::move(read.error());
  OutputBuffer out;
  return new_str(encode_target(uri.view(), out));
}

// Each answer is passed in a lambda of its own, so that answer_values is
// made for it and calls it directly.
PyResult<Ref> __pyfunction_extract(const FunctionDescription& function, PyObject* args, PyObject* kwargs) {
  return answer_values(function, args, kwargs, [](std::span<const HeaderValue> values) { return chosen_link(values); });
}

PyResult<Ref> __pyfunction_locate_all(const FunctionDescription& function, PyObject* args, PyObject* kwargs) {
  return answer_values(function, args, kwargs, [](std::span<const HeaderValue> values) { return every_link(values); });
}
// NOLINTEND(bugprone-reserved-identifier)

}  // namespace

// The docstrings begin with the signature line that CPython reads for
// __text_signature__.
constexpr std::array<Function, kFunctionCount> kFunctions = {{
    {
        {"format", kUriParameter},
        "format(uri)\n--\n\n"
        "Build a `Link` header value advertising `uri` as the C2PA Manifest Store.\n\n"
        "The target is percent-encoded, so any input yields a safe header: a CR/LF\n"
        "becomes `%0D%0A` and can no longer start a header of its own. Only an empty\n"
        "target raises.",
        __pyfunction_format,
    },
    {
        {"format_strict", kUriParameter},
        "format_strict(uri)\n--\n\n"
        "As `format`, but raises rather than repairing a target that is not already a\n"
        "valid URI reference.\n\n"
        "Use this when the target comes from configuration, where a silent `%20`\n"
        "would hide a typo until it surfaced as a 404.",
        __pyfunction_format_strict,
    },
    {
        {"encode_target", kUriParameter},
        "encode_target(uri)\n--\n\n"
        "Percent-encode the bytes that cannot appear literally in a URI reference.\n\n"
        "Idempotent: `%` is left alone, so an already-encoded URI is not\n"
        "double-encoded.",
        __pyfunction_encode_target,
    },
    {
        {"extract", kValuesParameter},
        "extract(values)\n--\n\n"
        "The single `c2pa-manifest` link across the given `Link` header values, or\n"
        "`None` when none is advertised.\n\n"
        "Accepts a list of header values, since a response may carry several `Link`\n"
        "fields and each may hold several comma-separated links. Returns a dict with\n"
        "`uri`, `jumbf`, and `is_embedded`.\n\n"
        "Raises `ValueError` when genuinely competing targets are advertised: the\n"
        "specification defines no precedence between them, so choosing one would\n"
        "invent a rule.",
        __pyfunction_extract,
    },
    {
        {"locate_all", kValuesParameter},
        "locate_all(values)\n--\n\n"
        "Every `c2pa-manifest` link across the given `Link` header values, in order.",
        __pyfunction_locate_all,
    },
}};
static_assert(std::ranges::none_of(kFunctions, [](const Function& function) { return function.body == nullptr; }),
              "every function of the module has its record");

}  // namespace provlink::python
