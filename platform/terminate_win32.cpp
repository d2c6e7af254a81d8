// The launcher's terminate handler, which std::terminate calls when an
// exception finds no handler or leaves a function that may not throw.
//
// libstdc++'s default handler names the exception's type in readable form,
// and for that it brings its whole name demangler (some 46 KB) into every
// program linked statically against it. This definition takes the place of
// that default, so that the demangler is never linked. It says the same,
// with the type's name as the compiler encodes it (c++filt reads it), on
// standard error (which Wine passes through for a GUI program), and ends
// the process as the default does, through abort.
//
// It is linked into the launcher executables only (rv_launcher_runtime in
// launcher/CMakeLists.txt), never into a library: a library that a test
// links must leave the test's own runtime as it is.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include <cxxabi.h>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  // A second call (the handler itself failing) goes straight to abort.
  static bool terminating = false;
  if (terminating) {
    std::fputs("terminate called recursively\n", stderr);
    std::abort();
  }
  terminating = true;

  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) {
    std::fputs("terminate called without an active exception\n", stderr);
    std::abort();
  }
  const char* name = type->name();
  std::fputs("terminate called after throwing an instance of '", stderr);
  std::fputs(name + (name[0] == '*' ? 1 : 0), stderr);
  std::fputs("'\n", stderr);
  try {
    throw;
  } catch (const std::exception& failure) {
    std::fputs("  what():  ", stderr);
    std::fputs(failure.what(), stderr);
    std::fputs("\n", stderr);
  } catch (...) {
  }
  std::abort();
}

}  // namespace __gnu_cxx
