// Helpers shared by the stream tests: a temporary folder per test, catching
// both forms of RvStreamException, recording and failing streams, and zlib
// streams made on the spot.
#ifndef VARDECK_TESTS_STREAM_STREAM_TEST_SUPPORT_H
#define VARDECK_TESTS_STREAM_STREAM_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "stream/rv_stream.h"
#include "tests/support/scoped_temp_folder.h"

namespace stream_test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder of the test's own (tests/support/scoped_temp_folder.h).
class TempFolder : public ScopedTempFolder {
 public:
  TempFolder() : ScopedTempFolder("rv_stream_test_") {}

  // The full name of a file in the folder, in the platform's form.
  std::string File(const std::string& name) const { return Child(name); }
};

inline void WriteWholeFile(const std::string& name, const std::string& contents) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << contents;
  ASSERT_TRUE(out.good()) << name;
}

inline std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs action and returns the exception that RvFile raised as a pointer
// (owned by the result), or null when nothing was raised.
template <class Action>
std::unique_ptr<RvStreamException> CatchPointer(Action action) {
  try {
    action();
  } catch (RvStreamException* failure) {
    return std::unique_ptr<RvStreamException>(failure);
  }
  return nullptr;
}

// The code of the pointer-form exception that action raised; 0 when none.
template <class Action>
std::int32_t PointerCode(Action action) {
  auto failure = CatchPointer(action);
  return failure ? failure->code : 0;
}

// The code of the by-value exception that action raised, after checking
// its text; 0 when none.
template <class Action>
std::int32_t ValueCode(Action action) {
  try {
    action();
  } catch (const RvStreamException& failure) {
    EXPECT_NE(failure.text, nullptr);
    if (failure.text != nullptr) {
      EXPECT_STREQ(failure.text, "Zlib-Fehler");
    }
    return failure.code;
  }
  return 0;
}

// An output stream that keeps every byte and the size of every Write.
class RecordingOutput : public RvOutputStream {
 public:
  std::uint32_t Write(const void* data, std::uint32_t size) override {
    sizes.push_back(size);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    written.insert(written.end(), bytes, bytes + size);
    return size;
  }
  Bytes written;
  std::vector<std::uint32_t> sizes;
};

// An input stream over a byte vector that hands out at most `step` bytes
// per Read and records the size that every Read asked for.
class RecordingInput : public RvInputStream {
 public:
  explicit RecordingInput(Bytes data, std::uint32_t step = 0xFFFFFFFFu)
      : data(std::move(data)), step(step) {}
  std::uint32_t Read(void* buffer, std::uint32_t size) override {
    requests.push_back(size);
    std::uint32_t count = size < step ? size : step;
    const std::size_t left = data.size() - position;
    if (count > left) {
      count = static_cast<std::uint32_t>(left);
    }
    if (count != 0) {
      std::memcpy(buffer, data.data() + position, count);
    }
    position += count;
    return count;
  }
  Bytes data;
  std::uint32_t step;
  std::size_t position = 0;
  std::vector<std::uint32_t> requests;
};

// Streams that must not be touched.
class UntouchableOutput : public RvOutputStream {
 public:
  std::uint32_t Write(const void*, std::uint32_t) override {
    ADD_FAILURE() << "Write called";
    return 0;
  }
};
class UntouchableInput : public RvInputStream {
 public:
  std::uint32_t Read(void*, std::uint32_t) override {
    ADD_FAILURE() << "Read called";
    return 0;
  }
};

// A zlib stream (RFC 1950) of data at the given level.
inline Bytes Deflate(const Bytes& data, int level = Z_DEFAULT_COMPRESSION) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  const int result = compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
  EXPECT_EQ(result, Z_OK);
  out.resize(size);
  return out;
}

// Text-like bytes (compress well, use back references) mixed with
// stretches of noise (stored or literal-heavy blocks).
inline Bytes SamplePayload(std::size_t size, std::uint32_t seed = 1) {
  Bytes out;
  out.reserve(size);
  std::mt19937 random(seed);
  static const char kWords[] = "Vardeck setup unpacks archives into the work folder ";
  while (out.size() < size) {
    if (random() % 4 == 0) {
      const std::size_t noise = 1 + random() % 300;
      for (std::size_t i = 0; i < noise && out.size() < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(random()));
      }
    } else {
      const std::size_t start = random() % (sizeof kWords - 1);
      for (std::size_t i = start; i < sizeof kWords - 1 && out.size() < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(kWords[i]));
      }
    }
  }
  return out;
}

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace stream_test

#endif
