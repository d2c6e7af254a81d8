// Fuzz target: RvString::Format against the runtime's vsnprintf. The input
// chooses the string that is formatted into (empty, private with spare room,
// shared, locked), a few texts, and a format of literal runs and
// conversions with their flags, widths, precisions, size modifiers and
// arguments; the text of the string afterwards must be what vsnprintf makes
// of the same format and arguments, cut at its first NUL. Text arguments may
// also point into the string that is being formatted; the reference then
// reads the same characters from a copy taken before the call.
//
// Only conversions that the size estimate knows are generated ('c', 's',
// 'd', 'i', 'u', 'x', 'X', 'o', 'e', 'f', 'g', 'G', 'p', "%%"), and only
// where their behaviour is defined: no precision for 'c' and 'p', '#' and
// '0' only where they apply, '+' and ' ' only with signed conversions, 'h'
// and 'l' only before integers, 'l' and 'L' before floating conversions,
// unsigned conversions only of values that fit the signed type too, no 'F'
// or 'N' prefix (the runtime knows neither), no null text and no "%n".
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "string/rv_string.h"

namespace {

// The input, read byte by byte; 0 once it is used up.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint64_t Bytes(int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value |= std::uint64_t(Byte()) << (8 * i);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A text argument: one of the texts of the pool, or the formatted string's
// own characters, from an offset on.
struct TextArgument {
  int source;  // 0 .. kPoolSize - 1, or kOwnText
  int offset;
};

constexpr int kPoolSize = 3;
constexpr int kOwnText = kPoolSize;
// Arguments of one format, '*' values included. Each count of arguments
// instantiates the call for every combination of their types, so it stays
// small.
constexpr int kMaxArguments = 4;
constexpr int kMaxPieces = 8;

// Where the text arguments point: for Format the string itself, for the
// reference a copy of its text.
struct TextSources {
  const char* pool[kPoolSize];
  const char* own;
};

template <typename T>
T Resolve(T value, const TextSources&) {
  return value;
}

const char* Resolve(TextArgument text, const TextSources& sources) {
  const char* base = text.source == kOwnText ? sources.own : sources.pool[text.source];
  return base + text.offset;
}

enum class Kind { Int, Long, Double, LongDouble, Text };

struct Argument {
  Kind kind;
  int i;
  long l;
  double d;
  TextArgument text;
};

// The formatted string and what it started as.
struct Target {
  RvString s;
  RvString sharer;       // shares s's buffer when the input asks for it
  bool shared = false;
  std::string original;  // s's text before Format, NUL characters included
  std::string pool[kPoolSize];
};

std::string Reference(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (needed < 0) std::abort();  // every generated format is valid
  std::vector<char> text(std::size_t(needed) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  return std::string(text.data());  // cut at the first NUL, as Format cuts
}

void Fail(const char* what, const std::string& format, const std::string& expected, const RvString& s) {
  std::fprintf(stderr, "%s\nformat:   \"%s\"\nexpected: \"%s\"\ngot:      \"%s\" (length %d, allocated %d)\n",
               what, format.c_str(), expected.c_str(), static_cast<const char*>(s), s.GetLength(),
               s.GetAllocLength());
  std::abort();
}

void Check(const Target& target, const std::string& format, const std::string& expected) {
  const RvString& s = target.s;
  const char* chars = s;
  if (std::string(chars, std::size_t(s.GetLength())) != expected) Fail("text differs", format, expected, s);
  if (std::strlen(chars) != std::size_t(s.GetLength())) Fail("length differs", format, expected, s);
  if (s.GetAllocLength() < s.GetLength()) Fail("buffer smaller than the text", format, expected, s);
  if (target.shared &&
      std::string(static_cast<const char*>(target.sharer), std::size_t(target.sharer.GetLength())) !=
          target.original) {
    Fail("the sharer changed", format, expected, s);
  }
}

// One call of Format and of the reference: what both format, and where
// their text arguments point.
struct Call {
  RvString* s;
  const char* format;
  const std::vector<Argument>* arguments;
  TextSources copy;
  TextSources own;
  std::string expected;
};

// Turns the arguments, from `next` on, into a call with their types, and
// makes it. Instantiated for every list of argument types, so it does
// nothing else.
template <int Count, typename... Values>
void Dispatch(Call& call, std::size_t next, Values... values) {
  if (next == call.arguments->size()) {
    call.expected = Reference(call.format, Resolve(values, call.copy)...);
    call.s->Format(call.format, Resolve(values, call.own)...);
    return;
  }
  if constexpr (Count < kMaxArguments) {
    const Argument& a = (*call.arguments)[next];
    switch (a.kind) {
      case Kind::Int:
        return Dispatch<Count + 1>(call, next + 1, values..., a.i);
      case Kind::Long:
        return Dispatch<Count + 1>(call, next + 1, values..., a.l);
      case Kind::Double:
        return Dispatch<Count + 1>(call, next + 1, values..., a.d);
      case Kind::LongDouble:
        return Dispatch<Count + 1>(call, next + 1, values..., static_cast<long double>(a.d));
      case Kind::Text:
        return Dispatch<Count + 1>(call, next + 1, values..., a.text);
    }
  }
}

// What a conversion character allows.
struct Conversion {
  char character;
  Kind kind;           // of its value without a size modifier
  const char* flags;   // the flags that apply to it
  bool precision;
  const char* modifiers;
  bool nonNegative;    // an unsigned conversion: values that fit the signed type
};

const Conversion kConversions[] = {
    {'d', Kind::Int, "-+ 0", true, "hl", false},
    {'i', Kind::Int, "-+ 0", true, "hl", false},
    {'u', Kind::Int, "-0", true, "hl", true},
    {'x', Kind::Int, "-#0", true, "hl", true},
    {'X', Kind::Int, "-#0", true, "hl", true},
    {'o', Kind::Int, "-#0", true, "hl", true},
    {'c', Kind::Int, "-", false, "", false},
    {'s', Kind::Text, "-", true, "", false},
    {'e', Kind::Double, "-+ #0", true, "lL", false},
    {'f', Kind::Double, "-+ #0", true, "lL", false},
    {'g', Kind::Double, "-+ #0", true, "lL", false},
    {'G', Kind::Double, "-+ #0", true, "lL", false},
    {'p', Kind::Text, "-", false, "", false},
};

// A '*' value: -400 .. 400, negative ones included (a negative width is the
// '-' flag, a negative precision is none).
int StarValue(Input& in) { return int(std::int16_t(in.Bytes(2))) % 401; }

TextArgument ReadText(Input& in, const Target& target, bool poolOnly) {
  const std::uint8_t choice = in.Byte();
  TextArgument text;
  text.source = poolOnly ? choice % kPoolSize : choice % (kPoolSize + 1);
  const std::size_t length = text.source == kOwnText ? target.original.size() : target.pool[text.source].size();
  text.offset = int(in.Byte() % (length + 1));
  return text;
}

// Appends one conversion and its arguments; false when they would pass the
// argument limit.
bool ReadConversion(Input& in, const Target& target, std::string& format, std::vector<Argument>& arguments) {
  const Conversion& c = kConversions[in.Byte() % (sizeof kConversions / sizeof kConversions[0])];
  std::string directive = "%";
  std::vector<Argument> taken;

  const std::uint8_t flagBits = in.Byte();
  for (int i = 0; c.flags[i] != '\0'; ++i) {
    if (flagBits & (1u << i)) directive += c.flags[i];
  }

  const std::uint8_t widthChoice = in.Byte();
  if (widthChoice % 4 == 1) {
    // 1 to 255: a width of 0 would read as the '0' flag.
    directive += std::to_string(1 + in.Byte() % 255);
  } else if (widthChoice % 4 == 2) {
    directive += '*';
    Argument a{};
    a.kind = Kind::Int;
    a.i = StarValue(in);
    taken.push_back(a);
  }

  if (c.precision) {
    const std::uint8_t precisionChoice = in.Byte();
    if (precisionChoice % 5 == 1) {
      directive += '.';
    } else if (precisionChoice % 5 == 2) {
      directive += '.' + std::to_string(in.Byte());
    } else if (precisionChoice % 5 == 3) {
      directive += ".*";
      Argument a{};
      a.kind = Kind::Int;
      a.i = StarValue(in);
      taken.push_back(a);
    }
  }

  Kind kind = c.kind;
  const std::size_t modifierCount = std::strlen(c.modifiers);
  if (modifierCount > 0) {
    const std::uint8_t modifierChoice = in.Byte() % (modifierCount + 1);
    if (modifierChoice > 0) {
      const char modifier = c.modifiers[modifierChoice - 1];
      directive += modifier;
      if (modifier == 'l' && kind == Kind::Int) kind = Kind::Long;
      if (modifier == 'L') kind = Kind::LongDouble;
    }
  }
  directive += c.character;

  Argument value{};
  value.kind = kind;
  switch (kind) {
    case Kind::Int:
      value.i = int(std::int32_t(std::uint32_t(in.Bytes(4))));
      if (c.nonNegative && value.i < 0) value.i = -(value.i + 1);
      break;
    case Kind::Long:
      value.l = long(std::int64_t(in.Bytes(sizeof(long))));
      if (c.nonNegative && value.l < 0) value.l = -(value.l + 1);
      break;
    case Kind::Double:
    case Kind::LongDouble: {
      const std::uint64_t bits = in.Bytes(8);
      std::memcpy(&value.d, &bits, sizeof value.d);
      break;
    }
    case Kind::Text:
      // The form of "%p" is the runtime's; both sides must print one address.
      value.text = ReadText(in, target, c.character == 'p');
      break;
  }
  taken.push_back(value);

  if (arguments.size() + taken.size() > std::size_t(kMaxArguments)) return false;
  format += directive;
  arguments.insert(arguments.end(), taken.begin(), taken.end());
  return true;
}

// A run of 1 to 8 literal characters; '%' is written as "%%", NUL (which
// would end the format) as a blank.
void ReadLiteral(Input& in, std::string& format) {
  const int count = 1 + in.Byte() % 8;
  for (int i = 0; i < count; ++i) {
    const char ch = char(in.Byte());
    if (ch == '%') {
      format += "%%";
    } else {
      format += ch == '\0' ? ' ' : ch;
    }
  }
}

std::string ReadBytes(Input& in, int maxLength) {
  const int length = in.Byte() % (maxLength + 1);
  std::string text;
  for (int i = 0; i < length; ++i) text += char(in.Byte());
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Target target;

  // The string that is formatted into: bits 0-1 its state, bits 2-7 spare
  // room beyond its text.
  const std::uint8_t mode = in.Byte();
  const std::string text = ReadBytes(in, 40);
  for (std::string& poolText : target.pool) {
    poolText = ReadBytes(in, 40);
    // Pool texts end at their first NUL, as the arguments read them.
    poolText = std::string(poolText.c_str());
  }
  if (mode % 4 != 0) {
    const int length = int(text.size());
    target.s = RvString(text.data(), length);
    target.s.GetBuffer(length + (mode >> 2));
    target.s.ReleaseBuffer(length);
    if (mode % 4 == 2) {
      target.sharer = target.s;
      target.shared = true;
    } else if (mode % 4 == 3) {
      target.s.LockBuffer();
    }
  }
  target.original.assign(static_cast<const char*>(target.s), std::size_t(target.s.GetLength()));

  std::string format;
  std::vector<Argument> arguments;
  for (int piece = 0; piece < kMaxPieces && !in.Empty(); ++piece) {
    if (in.Byte() % 4 == 0) {
      ReadLiteral(in, format);
    } else if (!ReadConversion(in, target, format, arguments)) {
      break;
    }
  }

  Call call;
  call.s = &target.s;
  call.format = format.c_str();
  call.arguments = &arguments;
  for (int i = 0; i < kPoolSize; ++i) call.copy.pool[i] = call.own.pool[i] = target.pool[i].c_str();
  call.copy.own = target.original.c_str();
  call.own.own = target.s;
  Dispatch<0>(call, 0);
  Check(target, format, call.expected);
  return 0;
}
