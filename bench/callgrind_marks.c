/* Marks in a callgrind profile, for bench/instructions.py: zero() clears the
 * counts, dump(label) writes those since the last mark to a file of their
 * own. Outside valgrind both do nothing. */
#define Py_LIMITED_API 0x03090000
#include <Python.h>
#include <valgrind/callgrind.h>

static PyObject *zero(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    CALLGRIND_ZERO_STATS;
    Py_RETURN_NONE;
}

static PyObject *dump(PyObject *self, PyObject *label) {
    (void)self;
    PyObject *bytes = PyUnicode_AsUTF8String(label);
    if (bytes == NULL) return NULL;
    CALLGRIND_DUMP_STATS_AT(PyBytes_AsString(bytes));
    Py_DecRef(bytes);
    Py_RETURN_NONE;
}

static PyMethodDef methods[] = {
    {"zero", zero, METH_NOARGS, NULL},
    {"dump", dump, METH_O, NULL},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef definition = {PyModuleDef_HEAD_INIT, "callgrind_marks", NULL, 0, methods};

PyMODINIT_FUNC PyInit_callgrind_marks(void) { return PyModule_Create2(&definition, 3); }
