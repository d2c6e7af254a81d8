// RvFile: a seekable stream on one platform file handle, without buffering:
// every Read and Write with a non-zero size is exactly one platform call with
// the caller's buffer and size.
//
// Failures. Every failure except that of LockRange is raised as a pointer to
// a new RvStreamException (codes in rv_stream.h); the handler that catches
// the pointer owns the object and deletes it. LockRange returns -1 instead.
//
// States:
//   empty    no handle, does not own    construction without arguments, a
//                                       failed Open, Close
//   owning   open handle, owns it       construction with a name, Open
//   adopted  open handle, does not own  construction on a handle
// Destroying an owning object closes its handle (a failed close is
// swallowed); destroying an adopted one leaves the handle open. Close closes
// the handle in either case. Open on an owning or adopted object forgets the
// handle without closing it.
//
// Positions, offsets and lengths are 32-bit, and SetFilePointer is asked
// for no high part: a position of 0xFFFFFFFF cannot be told apart from a
// failure and raises code 4, and Windows refuses a move beyond it (Wine 8
// instead wraps the position into 32 bits; the POSIX backend refuses).
//
// Platforms, side by side:
//                    Windows (rv_file_win32.cpp)   POSIX (rv_file_posix.cpp)
//   handle           HANDLE from CreateFileA      file descriptor
//   share field      share mode of CreateFileA:   advisory flock() lock held
//                    enforced against every       while open: ShareNone and
//                    opener, by the system        ShareExclusive exclusive,
//                                                 the sharing values shared;
//                                                 keeps out other RvFile
//                                                 objects and flock() users
//   emptying         CREATE_ALWAYS                after the share lock is
//   (OpenCreate)                                  held, so a refused open
//                                                 destroys nothing
//   only a new file  CREATE_NEW                   O_CREAT | O_EXCL
//   (OpenNew)
//   range locks      LockFile / UnlockFile on     open file description locks
//                    the handle; mandatory for    (F_OFD_SETLK), advisory;
//                    other handles' I/O           write locks, shared read
//                                                 locks on a read-only
//                                                 descriptor; ranges kept per
//                                                 descriptor so that overlaps
//                                                 and unlocks behave as on
//                                                 Windows
//   folders          refused                      refused
// rv_file_posix.cpp gives the details of the POSIX forms.
#ifndef VARDECK_STREAM_RV_FILE_H
#define VARDECK_STREAM_RV_FILE_H

#include <cstdint>

#include "stream/rv_stream.h"

class RvFile : public RvSeekableStream {
 public:
  // The platform handle: a HANDLE on Windows, a file descriptor elsewhere.
  using Handle = std::intptr_t;
  static const Handle NoHandle;  // INVALID_HANDLE_VALUE on Windows, -1 elsewhere

  // Open flags: three fields of one value; other bits are ignored. The
  // access value 0x0003 and the share values 0x0050, 0x0060 and 0x0070 are
  // not defined: an open with them fails (Open returns 0, the constructor
  // raises code 7) before the platform is asked.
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
    OpenKeepContents = 0x2000,  // with OpenCreate: open if it exists, keeping
                                // contents, else create; alone: no effect
                                // (without OpenCreate the file must exist)
    OpenNew = 0x4000,           // with OpenCreate: create a new file and fail
                                // when the name exists (under any of its
                                // names: a short alias names the same file);
                                // OpenKeepContents is then ignored; alone: no
                                // effect
  };

  RvFile();                            // empty: no handle
  explicit RvFile(Handle handle);      // adopted: does not own the handle
  // Opens name (owning); raises code 7 with a copy of name as text when that
  // fails (an empty name gives an empty text).
  RvFile(const char* name, std::uint32_t flags);
  // Closes an owned handle. A failed close is swallowed: no exception leaves
  // the destructor.
  virtual ~RvFile();

  // 1 when the file was opened (the object owns the handle), 0 when not (the
  // object is empty); raises nothing. A handle held before is forgotten, not
  // closed.
  int Open(const char* name, std::uint32_t flags);
  // Closes the handle (owned or adopted); raises code 8 when the platform
  // refuses. The object is empty afterwards in either case; a failed close
  // is not retried. Without a handle it does nothing.
  void Close();

  // One platform read: the count read, smaller than size near the end of
  // the file and 0 at the end. Size 0 returns 0 without a platform call.
  // Raises code 1 when the platform read fails.
  std::uint32_t Read(void* buffer, std::uint32_t size) override;
  // One platform write; returns size. Size 0 returns 0 without a platform
  // call. Raises code 2 when the platform write fails, code 3 when it writes
  // fewer bytes; the file keeps what the platform wrote.
  std::uint32_t Write(const void* data, std::uint32_t size) override;
  // Measures through the virtual Seek (so a derived Seek is used): current
  // position, end, back to the position. Raises code 4 when one of the
  // moves fails or the position does not come back.
  std::uint32_t GetLength() override;
  std::uint32_t GetPosition() override;                                   // code 4
  // Moves by offset from origin (0 start, 1 current, 2 end; other values
  // fail) and returns the new position from the start. Raises code 4 when
  // the platform refuses, which leaves the position unchanged, and for the
  // position 0xFFFFFFFF, to which Windows does move.
  std::uint32_t Seek(std::int32_t offset, int origin) override;
  // Locks [offset, offset + length) against other handles of the file: 0 on
  // success, -1 when it cannot (held elsewhere, overlapping a range this
  // handle holds, no handle); raises nothing and the object stays usable.
  std::int32_t LockRange(std::uint32_t offset, std::uint32_t length) override;
  // Releases exactly a range locked before through this handle: the
  // platform's non-zero result. Raises code 6 for anything else.
  std::int32_t UnlockRange(std::uint32_t offset, std::uint32_t length) override;

  Handle GetHandle() const { return handle; }
  bool OwnsHandle() const { return ownsHandle != 0; }

 private:
  RvFile(const RvFile&) = delete;
  RvFile& operator=(const RvFile&) = delete;

  Handle handle;
  std::int32_t ownsHandle;
};

#endif
