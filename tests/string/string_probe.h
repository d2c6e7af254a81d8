// A test view of RvString that reaches its buffer header.
#ifndef VARDECK_TESTS_STRING_STRING_PROBE_H
#define VARDECK_TESTS_STRING_STRING_PROBE_H

#include <cstddef>

#include "string/rv_string.h"

class InspectableString : public RvString {
 public:
  using RvString::RvString;
  using RvString::operator=;
  // The inherited constructors leave out the base's default one, and the other constructors
  // declared here suppress an implicit one, so it is asked for by name.
  InspectableString() = default;
  InspectableString(const InspectableString& src) = default;
  InspectableString(const RvString& src) : RvString(src) {}
  InspectableString& operator=(const InspectableString& src) {
    RvString::operator=(src);
    return *this;
  }

  RvStringData* Data() const { return GetData(); }
  int RefCount() const { return GetData()->refCount; }
  const char* Chars() const { return *this; }
  // Compares addresses, not text: an empty string in a buffer of its own gives false.
  bool IsSharedEmpty() const { return Chars() == static_cast<const char*>(RvGetEmptyString()); }
  using RvString::CopyBeforeWrite;
};

#endif
