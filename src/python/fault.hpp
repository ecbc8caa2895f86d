#pragma once

// Internal faults: a broken invariant of this module's own code, or a host
// call that failed where the module has no way on. They are reported on
// standard error and thrown; the fault boundary (boundary.hpp) alone catches
// them, and raises PanicException.

#include <stdexcept>
#include <string>

namespace provlink::python {

class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reports an internal fault on standard error and throws it as a Panic.
[[noreturn]] void panic(const std::string& message);

// Writes a fault's report on standard error.
void report_fault(const std::string& message);

// The interpreter could not create the text of a message, so that there is
// no error to raise: prints the pending error and raises an internal fault.
// Any other object a call fails to create (a result, a module's constant)
// is that call's ordinary error, raised as the interpreter set it.
[[noreturn]] void api_call_failed();

}  // namespace provlink::python
