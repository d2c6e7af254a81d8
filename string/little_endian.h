// Little-endian fields in byte buffers: reading, writing in place, and
// appending. Header-only and free of the platform, so that every file format
// the project reads or writes (archives, bitmaps, icons, PE images, version
// resources) takes its fields from one place. The callers check the bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::uint16_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t ReadLe64(const std::uint8_t* p) {
  return ReadLe32(p) | static_cast<std::uint64_t>(ReadLe32(p + 4)) << 32;
}

inline std::uint16_t ReadLe16(const std::vector<std::uint8_t>& b, std::size_t at) { return ReadLe16(b.data() + at); }
inline std::uint32_t ReadLe32(const std::vector<std::uint8_t>& b, std::size_t at) { return ReadLe32(b.data() + at); }
inline std::uint64_t ReadLe64(const std::vector<std::uint8_t>& b, std::size_t at) { return ReadLe64(b.data() + at); }

inline void WriteLe16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void WriteLe32(std::uint8_t* p, std::uint32_t value) {
  WriteLe16(p, static_cast<std::uint16_t>(value));
  WriteLe16(p + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void WriteLe64(std::uint8_t* p, std::uint64_t value) {
  WriteLe32(p, static_cast<std::uint32_t>(value));
  WriteLe32(p + 4, static_cast<std::uint32_t>(value >> 32));
}

inline void WriteLe16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t value) { WriteLe16(b.data() + at, value); }
inline void WriteLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value) { WriteLe32(b.data() + at, value); }

inline void AppendLe16(std::vector<std::uint8_t>& b, std::uint16_t value) {
  const std::uint8_t field[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  b.insert(b.end(), field, field + 2);
}

inline void AppendLe32(std::vector<std::uint8_t>& b, std::uint32_t value) {
  AppendLe16(b, static_cast<std::uint16_t>(value));
  AppendLe16(b, static_cast<std::uint16_t>(value >> 16));
}
