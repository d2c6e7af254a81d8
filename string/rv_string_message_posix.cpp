// RvString::FormatMessageA off Windows: a small stand-in for the platform's
// message formatter (FormatMessageA with FORMAT_MESSAGE_FROM_STRING and no
// line width limit), with the same insert syntax for the simple cases:
//
//   %1 ... %99      insert number n (at most two digits: "%100" is insert 10
//                   followed by "0"); the text of argument n, as "!s!"
//   %n!conv!        insert n formatted by the printf conversion conv: flags
//                   "-+ #0", a width, a precision, the size prefixes "h",
//                   "l", "ll" or "I64", and one of the conversions
//                   "s c d i u x X o"; an insert may be used more than once
//   %0              ends the message here
//   %n  %r  %t      CR LF, CR, tab
//   %%  %.  %!  %   (blank)  the character itself; any other character after
//                   '%' also stands for itself
//   line feed       a line feed in the format, alone or after a CR, becomes
//                   CR LF, as the platform stores line breaks
//
// Arguments are read from the list in the order of their numbers, each with
// the type of the first insert that names it (a text pointer for "s");
// numbers below the highest one that no insert names are read as one
// pointer-sized slot each.
//
// Failures raise RvFormatMessageError with the platform's code for an invalid
// parameter (87): a '%' at the very end, an insert conversion without its closing
// '!', a conversion outside the forms above (a '*' width among them), or one
// argument named by inserts of different types. As on the
// platform, a message whose text comes out empty counts as a failure too
// (code 0). The string is then unchanged.
#include "string/rv_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned long kInvalidParameter = 87;

enum class ArgumentKind { kUnnamed, kText, kInt, kUnsigned, kLong, kUnsignedLong, kLongLong, kUnsignedLongLong };

struct MessageInsert {
  int number = 0;
  std::string conversion;  // the printf conversion without '%', e.g. "-5d"
  ArgumentKind kind = ArgumentKind::kText;
};

struct Argument {
  ArgumentKind kind = ArgumentKind::kUnnamed;
  const char* text = nullptr;
  long long integer = 0;
  unsigned long long unsignedInteger = 0;
};

[[noreturn]] void Fail(unsigned long code) { throw RvFormatMessageError{code}; }

// Checks an insert's printf conversion and returns the kind of argument it reads;
// rewrites the I64 prefix as "ll" for the runtime's printf.
ArgumentKind ParseConversion(std::string& conversion) {
  std::size_t i = 0;
  while (i < conversion.size() && std::strchr("-+ #0", conversion[i]) != nullptr) {
    ++i;
  }
  while (i < conversion.size() && conversion[i] >= '0' && conversion[i] <= '9') {
    ++i;
  }
  if (i < conversion.size() && conversion[i] == '.') {
    ++i;
    while (i < conversion.size() && conversion[i] >= '0' && conversion[i] <= '9') {
      ++i;
    }
  }
  int size = 0;  // 0 none, 1 'h', 2 'l', 3 'll'
  if (conversion.compare(i, 3, "I64") == 0) {
    conversion.replace(i, 3, "ll");
    size = 3;
    i += 2;
  } else if (conversion.compare(i, 2, "ll") == 0) {
    size = 3;
    i += 2;
  } else if (i < conversion.size() && (conversion[i] == 'l' || conversion[i] == 'h')) {
    size = conversion[i] == 'l' ? 2 : 1;
    ++i;
  }
  if (i + 1 != conversion.size()) {
    Fail(kInvalidParameter);
  }
  switch (conversion[i]) {
    case 's':
      if (size != 0) {
        Fail(kInvalidParameter);
      }
      return ArgumentKind::kText;
    case 'c':
      if (size != 0) {
        Fail(kInvalidParameter);
      }
      return ArgumentKind::kInt;
    case 'd':
    case 'i':
      return size == 3 ? ArgumentKind::kLongLong : size == 2 ? ArgumentKind::kLong : ArgumentKind::kInt;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return size == 3   ? ArgumentKind::kUnsignedLongLong
             : size == 2 ? ArgumentKind::kUnsignedLong
                         : ArgumentKind::kUnsigned;
    default:
      Fail(kInvalidParameter);
  }
}

// One piece of the message: literal text, or an insert (number > 0).
struct Piece {
  std::string literal;
  int insert = -1;  // index into the inserts, -1 for literal text
};

void ParseFormat(const char* format, std::vector<Piece>& pieces, std::vector<MessageInsert>& inserts) {
  std::string literal;
  auto flush = [&]() {
    if (!literal.empty()) {
      pieces.push_back(Piece{literal, -1});
      literal.clear();
    }
  };
  for (const char* p = format; *p != '\0';) {
    if (*p == '\n' || (*p == '\r' && p[1] == '\n')) {
      literal += "\r\n";
      p += *p == '\r' ? 2 : 1;
      continue;
    }
    if (*p != '%') {
      literal += *p++;
      continue;
    }
    ++p;
    if (*p == '\0') {
      Fail(kInvalidParameter);
    }
    if (*p == '0') {
      break;
    }
    if (*p >= '1' && *p <= '9') {
      MessageInsert insert;
      insert.number = *p++ - '0';
      if (*p >= '0' && *p <= '9') {
        insert.number = insert.number * 10 + (*p++ - '0');
      }
      insert.conversion = "s";
      if (*p == '!') {
        const char* end = std::strchr(p + 1, '!');
        if (end == nullptr) {
          Fail(kInvalidParameter);
        }
        insert.conversion.assign(p + 1, end);
        p = end + 1;
      }
      insert.kind = ParseConversion(insert.conversion);
      flush();
      inserts.push_back(insert);
      pieces.push_back(Piece{std::string(), static_cast<int>(inserts.size()) - 1});
      continue;
    }
    switch (*p) {
      case 'n':
        literal += "\r\n";
        break;
      case 'r':
        literal += '\r';
        break;
      case 't':
        literal += '\t';
        break;
      default:
        literal += *p;
        break;
    }
    ++p;
  }
  flush();
}

void ReadArguments(const std::vector<MessageInsert>& inserts, va_list args, std::vector<Argument>& arguments) {
  int highest = 0;
  for (const MessageInsert& insert : inserts) {
    highest = insert.number > highest ? insert.number : highest;
  }
  arguments.assign(static_cast<std::size_t>(highest) + 1, Argument());
  for (const MessageInsert& insert : inserts) {
    Argument& argument = arguments[static_cast<std::size_t>(insert.number)];
    if (argument.kind == ArgumentKind::kUnnamed) {
      argument.kind = insert.kind;
    }
  }
  for (int number = 1; number <= highest; ++number) {
    Argument& argument = arguments[static_cast<std::size_t>(number)];
    switch (argument.kind) {
      case ArgumentKind::kUnnamed:
        (void)va_arg(args, void*);
        break;
      case ArgumentKind::kText:
        argument.text = va_arg(args, const char*);
        break;
      case ArgumentKind::kInt:
        argument.integer = va_arg(args, int);
        break;
      case ArgumentKind::kUnsigned:
        argument.unsignedInteger = va_arg(args, unsigned int);
        break;
      case ArgumentKind::kLong:
        argument.integer = va_arg(args, long);
        break;
      case ArgumentKind::kUnsignedLong:
        argument.unsignedInteger = va_arg(args, unsigned long);
        break;
      case ArgumentKind::kLongLong:
        argument.integer = va_arg(args, long long);
        break;
      case ArgumentKind::kUnsignedLongLong:
        argument.unsignedInteger = va_arg(args, unsigned long long);
        break;
    }
  }
}

// Formats one insert with the runtime's snprintf.
std::string FormatInsert(const MessageInsert& insert, const Argument& argument) {
  if (insert.kind != argument.kind) {
    Fail(kInvalidParameter);  // one argument read as two different types
  }
  std::string conversion = "%" + insert.conversion;
  auto format = [&](auto value) {
    int needed = std::snprintf(nullptr, 0, conversion.c_str(), value);
    if (needed < 0) {
      Fail(kInvalidParameter);
    }
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::snprintf(&text[0], text.size(), conversion.c_str(), value);
    text.resize(static_cast<std::size_t>(needed));
    return text;
  };
  switch (insert.kind) {
    case ArgumentKind::kText:
      return format(argument.text);
    case ArgumentKind::kInt:
      return format(static_cast<int>(argument.integer));
    case ArgumentKind::kUnsigned:
      return format(static_cast<unsigned int>(argument.unsignedInteger));
    case ArgumentKind::kLong:
      return format(static_cast<long>(argument.integer));
    case ArgumentKind::kUnsignedLong:
      return format(static_cast<unsigned long>(argument.unsignedInteger));
    case ArgumentKind::kLongLong:
      return format(argument.integer);
    case ArgumentKind::kUnsignedLongLong:
      return format(argument.unsignedInteger);
    case ArgumentKind::kUnnamed:
      break;
  }
  Fail(kInvalidParameter);
}

}  // namespace

void RvString::FormatMessageA(const char* format, ...) {
  std::vector<Piece> pieces;
  std::vector<MessageInsert> inserts;
  std::vector<Argument> arguments;
  va_list args;
  va_start(args, format);
  try {
    if (format == nullptr) {
      Fail(kInvalidParameter);
    }
    ParseFormat(format, pieces, inserts);
    ReadArguments(inserts, args, arguments);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);

  std::string message;
  for (const Piece& piece : pieces) {
    if (piece.insert < 0) {
      message += piece.literal;
    } else {
      const MessageInsert& insert = inserts[static_cast<std::size_t>(piece.insert)];
      message += FormatInsert(insert, arguments[static_cast<std::size_t>(insert.number)]);
    }
  }
  if (message.empty()) {
    Fail(0);
  }
  // The message may hold NUL characters from inserts; it is assigned as
  // text, up to its first NUL, as the platform's result would be.
  *this = message.c_str();
}
