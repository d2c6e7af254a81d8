#include <cstring>

#include "stream/rv_stream.h"

namespace {

// A copy of text in a buffer of its own (length plus terminator); null for
// null, so that a failure without text stays without text.
char* DuplicateText(const char* text) {
  if (text == nullptr) {
    return nullptr;
  }
  const std::size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

RvStreamException::RvStreamException(std::int32_t code) : code(code), text(nullptr) {}

RvStreamException::RvStreamException(std::int32_t code, const char* text)
    : code(code), text(DuplicateText(text)) {}

RvStreamException::RvStreamException(const RvStreamException& other)
    : code(other.code), text(DuplicateText(other.text)) {}

RvStreamException& RvStreamException::operator=(const RvStreamException& other) {
  if (this != &other) {
    // Copy first: if the allocation raises, this object keeps its own text.
    char* copy = DuplicateText(other.text);
    delete[] text;
    text = copy;
    code = other.code;
  }
  return *this;
}

RvStreamException::~RvStreamException() { delete[] text; }
