// A module that the loader must relocate: it is linked with the preferred
// base of the test program that loads it (which holds that address), and
// holds absolute addresses in its code, its read-only data and its data,
// so that the loader's relocations touch every kind of section the copy
// check compares or skips.
#include <cstddef>

namespace {

int Twice(int v) { return 2 * v; }
int Thrice(int v) { return 3 * v; }
int Negated(int v) { return -v; }

// Addresses of functions and strings: base relocations in the read-only
// data (and, through the switch below, in the code).
int (*const operations[])(int) = {Twice, Thrice, Negated};
const char* const names[] = {"twice", "thrice", "negated"};
// The same in writable data, which the program may change.
int (*chosen)(int) = Twice;

}  // namespace

extern "C" __declspec(dllexport) int RelocatedApply(int which, int v) {
  if (which < 0 || which >= 3) return chosen(v);
  chosen = operations[which];
  return chosen(v) + static_cast<int>(names[which][0]);
}
