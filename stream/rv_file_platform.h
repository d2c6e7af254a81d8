// The platform calls behind RvFile, one set per platform
// (rv_file_win32.cpp, rv_file_posix.cpp). Internal to stream/: RvFile's
// portable half (rv_file.cpp) keeps the states and raises the failures; these
// functions only talk to the platform and report success or failure.
#ifndef VARDECK_STREAM_RV_FILE_PLATFORM_H
#define VARDECK_STREAM_RV_FILE_PLATFORM_H

#include <cstdint>

#include "stream/rv_file.h"

namespace rv_file_platform {

// Opens or creates name as the open flags of RvFile say; RvFile::NoHandle
// when that fails or when the flags hold a value without a mapping (access
// 0x0003, share 0x0050 to 0x0070).
RvFile::Handle OpenHandle(const char* name, std::uint32_t flags);

// One platform read of at most size bytes (size > 0); false on failure.
bool ReadHandle(RvFile::Handle handle, void* buffer, std::uint32_t size,
                std::uint32_t* count);

// One platform write of size bytes (size > 0); false on failure, *count
// holds how many were written on success.
bool WriteHandle(RvFile::Handle handle, const void* data, std::uint32_t size,
                 std::uint32_t* count);

// Moves the position by offset from origin (0 start, 1 current, 2 end,
// passed on unchanged); false on failure and for a position that does not
// fit below 0xFFFFFFFF.
bool SeekHandle(RvFile::Handle handle, std::int32_t offset, int origin,
                std::uint32_t* position);

// Locks [offset, offset + length) for this handle; false when it cannot.
bool LockHandleRange(RvFile::Handle handle, std::uint32_t offset, std::uint32_t length);

// Releases a range locked before through this handle: the platform's
// non-zero result on success, 0 on failure.
std::int32_t UnlockHandleRange(RvFile::Handle handle, std::uint32_t offset, std::uint32_t length);

// Closes the handle; false when the platform refuses.
bool CloseHandleOf(RvFile::Handle handle);

}  // namespace rv_file_platform

#endif
