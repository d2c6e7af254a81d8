// RvString::Format and FormatV: printf-style formatting into a buffer that a
// first pass over the format and its arguments sizes.
//
// The size estimate reads the argument list the way the platform passes
// variable arguments: one slot for an int, a promoted char, a pointer or any
// integer conversion, a double for 'e', 'f', 'g' and 'G'. Its constants are
// generous (32 characters per integer, 128 per floating value), so the text
// normally fits. Where it does not (conversions the estimate does not know,
// the I64 or ll size prefixes, a negative width or precision from '*', a
// large value with 'f'), the formatting pass, which is bounded by the buffer,
// reports the length it needed; the buffer then grows to exactly that and the
// text is formatted once more. The buffer is never written past its end.
//
// A text argument may point into the string being formatted (s.Format("%s!",
// s), say). Growing the buffer would free that text before it is read, and
// formatting in place would overwrite it while it is read. The estimate
// therefore also tells whether a text argument lies in the string's own
// buffer; such a format is formatted into a separate string, while the own
// buffer still holds the arguments, and the result is then taken over.
#include "string/rv_string.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The decimal number that starts at *p (0 when there is no digit, as atoi);
// the digits are stepped over. Saturates instead of overflowing.
int ReadNumber(const char*& p) {
  long long value = 0;
  while (IsDigit(*p)) {
    if (value < INT_MAX) {
      value = value * 10 + (*p - '0');
    }
    ++p;
  }
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

long long Max(long long a, long long b) { return a > b ? a : b; }
long long Min(long long a, long long b) { return a < b ? a : b; }

// The characters [begin, end] of a string's own buffer, terminator included;
// empty (both null) for the shared empty string, which is never written.
struct OwnText {
  const char* begin;
  const char* end;

  // Addresses of unrelated objects are compared as integers: comparing the
  // pointers themselves with < is only defined within one object.
  bool Holds(const char* text) const {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(text);
    return begin != nullptr && at >= reinterpret_cast<std::uintptr_t>(begin) &&
           at <= reinterpret_cast<std::uintptr_t>(end);
  }
};

struct Estimate {
  long long length = 0;
  // True when a text argument lies in the own buffer, or may lie there: a
  // "%s" met after the walk lost track of the argument slots.
  bool readsOwnText = false;
};

// The size estimate of format with its arguments. Once the walk meets a
// conversion whose arguments it cannot account for as the runtime will (an
// unknown conversion character, a size prefix other than one 'h', 'l' or 'L',
// an 'F' or 'N' prefix, which the runtime takes as a conversion of its own),
// it reads no further arguments: their slots are no longer known, and a text
// pointer read from the wrong slot must not be measured. Conversions after
// that point are estimated without their arguments; the formatting pass
// corrects any shortfall.
Estimate EstimateLength(const char* format, va_list args, const OwnText& own) {
  Estimate estimate;
  long long total = 0;
  bool argumentsKnown = true;
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      ++total;
      ++p;
      continue;
    }
    ++p;
    if (*p == '%') {
      ++total;
      ++p;
      continue;
    }
    long long item = 0;
    long long hashes = 0;
    long long width = 0;
    long long precision = 0;
    for (; *p == '#' || *p == '*' || *p == '-' || *p == '+' || *p == '0' || *p == ' '; ++p) {
      if (*p == '#') {
        hashes += 2;
      } else if (*p == '*') {
        width = argumentsKnown ? va_arg(args, int) : 0;
      }
    }
    if (width == 0) {
      width = ReadNumber(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        precision = argumentsKnown ? va_arg(args, int) : 0;
        ++p;
      } else {
        precision = ReadNumber(p);
      }
    }
    char modifier = '\0';
    if (*p == 'h' || *p == 'l' || *p == 'F' || *p == 'N' || *p == 'L') {
      modifier = *p++;
      if (modifier == 'F' || modifier == 'N') {
        argumentsKnown = false;
      }
    }
    if (*p == '\0') {
      break;  // the format ends inside a conversion, which adds nothing
    }
    switch (*p) {
      case 'c':
      case 's':
        if (*p == 'c') {
          if (argumentsKnown) {
            (void)va_arg(args, int);
          }
          item = 2;
        } else if (argumentsKnown) {
          const char* text = va_arg(args, const char*);
          item = text == nullptr ? 6 : Max(1, static_cast<long long>(std::strlen(text)));
          if (own.Holds(text)) {
            estimate.readsOwnText = true;
          }
        } else {
          item = 1;
          if (own.begin != nullptr) {
            estimate.readsOwnText = true;  // its pointer is unknown: assume the worst
          }
        }
        if (precision != 0) {
          item = Min(item, precision);
        }
        item = Max(item, width);
        break;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        if (argumentsKnown) {
          (void)va_arg(args, int);
        }
        item = Max(32, width + precision);
        break;
      case 'e':
      case 'f':
      case 'g':
      case 'G':
        if (argumentsKnown) {
          // 'L' is the runtime's long double, which has its own slot size.
          if (modifier == 'L') {
            (void)va_arg(args, long double);
          } else {
            (void)va_arg(args, double);
          }
        }
        item = Max(128, width + precision);
        break;
      case 'p':
        if (argumentsKnown) {
          (void)va_arg(args, void*);
        }
        item = Max(32, width + precision);
        break;
      case 'n':
        if (argumentsKnown) {
          (void)va_arg(args, void*);
        }
        break;
      default:
        // Unknown to the estimate: no slot, no length, and from here on the
        // slots of the remaining arguments are unknown.
        argumentsKnown = false;
        break;
    }
    total += item + hashes;
    ++p;
  }
  estimate.length = total;
  return estimate;
}

}  // namespace

void RvString::FormatV(const char* format, va_list args) {
  RvStringData* data = GetData();
  OwnText own = {nullptr, nullptr};
  if (chars != RvGetEmptyString().chars) {
    own = {chars, chars + data->allocLength};
  }
  va_list estimateArgs;
  va_copy(estimateArgs, args);
  const Estimate measured = EstimateLength(format, estimateArgs, own);
  va_end(estimateArgs);
  const long long estimate = measured.length;
  if (estimate > INT_MAX - 1) {
    throw std::bad_alloc();  // no buffer can hold that much text
  }

  if (measured.readsOwnText) {
    // Format into a separate string while this one still holds the argument
    // text; it starts at the shared empty string, so no argument lies in its
    // buffer. If that fails, this string keeps its old text.
    RvString result;
    result.FormatV(format, args);
    if (data->refCount <= 1 && result.GetAllocLength() <= data->allocLength) {
      // A private (or locked) buffer that the formatting would have kept
      // keeps the text, as when no argument lies in it.
      AssignCopy(result.GetLength(), result.chars);
    } else {
      // Otherwise the result's buffer, sized as this string's would have
      // been, is taken over; the old buffer goes (a locked one too).
      Release();
      *this = result;
    }
    return;
  }

  char* buffer = GetBuffer(estimate > 0 ? static_cast<int>(estimate) : 0);
  int capacity = GetAllocLength();
  va_list formatArgs;
  va_copy(formatArgs, args);
  // The shared empty string's one NUL is never written: with no room at all
  // the pass only measures.
  int needed = capacity == 0 ? std::vsnprintf(nullptr, 0, format, formatArgs)
                             : std::vsnprintf(buffer, static_cast<std::size_t>(capacity) + 1, format, formatArgs);
  va_end(formatArgs);

  if (needed > capacity) {
    // The estimate fell short: grow to exactly the measured length and
    // format again from the first argument.
    try {
      buffer = GetBuffer(needed);
    } catch (...) {
      // The buffer holds a cut-off text: give it up rather than keep that.
      Release();
      throw;
    }
    va_copy(formatArgs, args);
    needed = std::vsnprintf(buffer, static_cast<std::size_t>(GetAllocLength()) + 1, format, formatArgs);
    va_end(formatArgs);
  }
  if (needed < 0 && GetAllocLength() > 0) {
    // The runtime rejected the format or an argument (an unconvertible wide
    // character, say): the string holds no text rather than a fragment.
    buffer[0] = '\0';
  }
  ReleaseBuffer(-1);
}

void RvString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    FormatV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}
