// The launcher's own raising of the errors that the standard library's
// containers and std::function report (std::__throw_length_error and its
// siblings, which libstdc++ calls instead of a throw expression).
//
// libstdc++'s versions build std::logic_error and its kin, whose message
// is a std::string; linked statically, they bring in both of libstdc++'s
// string implementations (some 64 KB) for errors the launcher never sees in
// a sound run. These definitions take their place in the launcher
// executables and raise what the run already handles:
// - a request for more elements than can ever be allocated (a length error,
//   an array new of a negative or too large length, and bad_alloc itself)
//   raises std::bad_alloc, which the run reports as out of memory;
// - everything else (a range, argument or call error: a programming fault)
//   raises LibraryFault, which the run's catch-all handlers take as any
//   other failure.
// Every function of libstdc++'s set is defined here, so that nothing can
// pull its own definitions in beside these.
//
// Linked into the launcher executables only (rv_launcher_runtime in
// launcher/CMakeLists.txt): tests keep the library's own errors.
#include <bits/functexcept.h>

#include <new>

namespace {

// A library error that is a programming fault; its message is dropped.
struct LibraryFault {};

[[noreturn]] void RaiseOutOfMemory() { throw std::bad_alloc(); }
[[noreturn]] void RaiseFault() { throw LibraryFault{}; }

}  // namespace

namespace std {

void __throw_bad_alloc() { RaiseOutOfMemory(); }
void __throw_bad_array_new_length() { RaiseOutOfMemory(); }
void __throw_length_error(const char*) { RaiseOutOfMemory(); }

void __throw_bad_exception() { RaiseFault(); }
void __throw_bad_cast() { RaiseFault(); }
void __throw_bad_typeid() { RaiseFault(); }
void __throw_bad_function_call() { RaiseFault(); }
void __throw_logic_error(const char*) { RaiseFault(); }
void __throw_domain_error(const char*) { RaiseFault(); }
void __throw_invalid_argument(const char*) { RaiseFault(); }
void __throw_out_of_range(const char*) { RaiseFault(); }
void __throw_out_of_range_fmt(const char*, ...) { RaiseFault(); }
void __throw_runtime_error(const char*) { RaiseFault(); }
void __throw_range_error(const char*) { RaiseFault(); }
void __throw_overflow_error(const char*) { RaiseFault(); }
void __throw_underflow_error(const char*) { RaiseFault(); }

}  // namespace std
