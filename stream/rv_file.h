// RvFile: a seekable stream on one platform file handle, without buffering:
// every Read and Write with a non-zero size is exactly one platform call.
//
// Every failure except that of LockRange is raised as a pointer to a new
// RvStreamException (see rv_stream.h for the codes); the catcher deletes it.
//
// Platforms. On Windows the handle is a HANDLE from CreateFileA and the
// share field and range locks are the system's own (share modes, LockFile).
// On POSIX the handle is a file descriptor; see rv_file_posix.cpp for how the
// share field and the range locks are carried out there.
#ifndef VARDECK_STREAM_RV_FILE_H
#define VARDECK_STREAM_RV_FILE_H

#include <cstdint>

#include "stream/rv_stream.h"

class RvFile : public RvSeekableStream {
 public:
  // The platform handle: a HANDLE on Windows, a file descriptor elsewhere.
  using Handle = std::intptr_t;
  static const Handle NoHandle;  // INVALID_HANDLE_VALUE on Windows, -1 elsewhere

  // Open flags: three fields of one value; other bits are ignored.
  enum : std::uint32_t {
    AccessRead = 0x0000,        // read only
    AccessWrite = 0x0001,       // write only
    AccessReadWrite = 0x0002,   // read and write
    AccessMask = 0x0003,
    ShareNone = 0x0000,         // nobody else may open the file
    ShareExclusive = 0x0010,    // nobody else may open the file
    ShareRead = 0x0020,         // others may open it for reading
    ShareWrite = 0x0030,        // others may open it for writing
    ShareReadWrite = 0x0040,    // others may open it for reading and writing
    ShareMask = 0x0070,
    OpenCreate = 0x1000,        // create; an existing file is emptied
    OpenKeepContents = 0x2000,  // with OpenCreate: open if it exists, keeping contents
  };

  RvFile();                            // empty: no handle
  explicit RvFile(Handle handle);      // adopted: does not own the handle
  // Opens name; raises code 7 with name as text when that fails.
  RvFile(const char* name, std::uint32_t flags);
  // Closes an owned handle. A failed close is swallowed: no exception leaves
  // the destructor.
  virtual ~RvFile();

  // 1 when the file was opened, 0 when not; raises nothing. A handle held
  // before is forgotten, not closed.
  int Open(const char* name, std::uint32_t flags);
  // Closes the handle (owned or adopted); raises code 8 when the platform
  // refuses. The object is without handle afterwards in either case.
  void Close();

  std::uint32_t Read(void* buffer, std::uint32_t size) override;          // code 1
  std::uint32_t Write(const void* data, std::uint32_t size) override;     // codes 2, 3
  std::uint32_t GetLength() override;                                     // code 4
  std::uint32_t GetPosition() override;                                   // code 4
  std::uint32_t Seek(std::int32_t offset, int origin) override;           // code 4
  std::int32_t LockRange(std::uint32_t offset, std::uint32_t length) override;
  std::int32_t UnlockRange(std::uint32_t offset, std::uint32_t length) override;  // code 6

  Handle GetHandle() const { return handle; }
  bool OwnsHandle() const { return ownsHandle != 0; }

 private:
  RvFile(const RvFile&) = delete;
  RvFile& operator=(const RvFile&) = delete;

  Handle handle;
  std::int32_t ownsHandle;
};

#endif
