// The stream library: input, output and positioning interfaces, the copier
// interface, and RvStreamException, the one failure type of files and streams.
//
// Sizes, counts and positions are unsigned 32-bit. None of the interfaces
// declares a virtual destructor: stream objects are created on the heap by
// their users and destroyed through their own concrete type. Streams handed
// to an operation are borrowed, never kept or destroyed by it.
//
// Two ways of raising are in use, and a handler that wants every failure
// must catch both:
//   - RvFile throws a pointer to a new RvStreamException; the handler that
//     catches the pointer owns the object and deletes it;
//   - the zlib layer (RvInflater and its classes) throws an RvStreamException
//     by value, with the text "Zlib-Fehler".
//
// Failure codes (there is no code 0 and no code 5), by their names below:
//     1  FileCodeReadFailed: RvFile Read: the platform read failed
//     2  FileCodeWriteFailed: RvFile Write: the platform write failed
//     3  FileCodeShortWrite: RvFile Write: fewer bytes written than asked
//     4  FileCodePositionFailed: RvFile GetPosition, Seek, GetLength:
//        positioning failed (GetLength also when it cannot put the position
//        back)
//     6  FileCodeUnlockFailed: RvFile UnlockRange: the platform unlock failed
//     7  FileCodeOpenFailed: RvFile constructor: the file cannot be opened or
//        created; text is the file name exactly as given
//     8  FileCodeCloseFailed: RvFile Close: the platform refused to close the
//        handle
//    -5  InflateCodeInitFailed: RvInflater Begin: zlib's initialisation
//        failed
//    -9  InflateCodeEndFailed: RvInflater End: zlib's clean-up failed
//   -10  InflateCodeNoBuffer: RvInflater constructor: the input buffer cannot
//        be allocated
//   -11  InflateCodeOutOfOrder: RvInflater Begin, Read, End: not allowed in
//        the current state
// Codes added by archive extraction are listed in archive/rv_archive.h.
#ifndef VARDECK_STREAM_RV_STREAM_H
#define VARDECK_STREAM_RV_STREAM_H

#include <cstdint>

// The failure codes of files and of the zlib layer (see the table above).
enum : std::int32_t {
  FileCodeReadFailed = 1,
  FileCodeWriteFailed = 2,
  FileCodeShortWrite = 3,
  FileCodePositionFailed = 4,
  FileCodeUnlockFailed = 6,
  FileCodeOpenFailed = 7,
  FileCodeCloseFailed = 8,
  InflateCodeInitFailed = -5,
  InflateCodeEndFailed = -9,
  InflateCodeNoBuffer = -10,
  InflateCodeOutOfOrder = -11,
};

// A failure: its code and an optional text that the exception owns. Copies
// and assignments give each exception its own copy of the text, so that
// each releases only its own.
class RvStreamException {
 public:
  explicit RvStreamException(std::int32_t code);             // no text
  // Owns a copy of text (its length plus the terminator); an empty text
  // stays an empty text, a null text means none.
  RvStreamException(std::int32_t code, const char* text);
  RvStreamException(const RvStreamException& other);        // its own copy of the text
  RvStreamException& operator=(const RvStreamException& other);
  virtual ~RvStreamException();

  std::int32_t code;
  char* text;  // owned; null when the failure has no text
};

class RvInputStream {
 public:
  // Copies at most size bytes into buffer and returns how many; 0 when no
  // more data come; size 0 returns 0.
  virtual std::uint32_t Read(void* buffer, std::uint32_t size) = 0;

 protected:
  ~RvInputStream() = default;
};

class RvOutputStream {
 public:
  // Writes all size bytes and returns size; anything less is raised; size 0
  // returns 0.
  virtual std::uint32_t Write(const void* data, std::uint32_t size) = 0;

 protected:
  ~RvOutputStream() = default;
};

class RvSeekable {
 public:
  virtual std::uint32_t GetLength() = 0;    // position left unchanged
  virtual std::uint32_t GetPosition() = 0;
  // origin: 0 start, 1 current position, 2 end; returns the new position.
  virtual std::uint32_t Seek(std::int32_t offset, int origin) = 0;
  // 0 on success, -1 on failure; never raises.
  virtual std::int32_t LockRange(std::uint32_t offset, std::uint32_t length) = 0;
  // non-zero on success; failure is raised.
  virtual std::int32_t UnlockRange(std::uint32_t offset, std::uint32_t length) = 0;

 protected:
  ~RvSeekable() = default;
};

class RvSeekableInputStream : public RvInputStream, public virtual RvSeekable {
 protected:
  ~RvSeekableInputStream() = default;
};

class RvSeekableOutputStream : public RvOutputStream, public virtual RvSeekable {
 protected:
  ~RvSeekableOutputStream() = default;
};

// Reads and writes with one position, one length and one set of range locks.
class RvSeekableStream : public RvSeekableInputStream, public RvSeekableOutputStream {
 protected:
  ~RvSeekableStream() = default;
};

class RvStreamCopier {
 public:
  // Moves bytes from input to output, transformed as the copier defines,
  // until the input is exhausted or count bytes have been delivered; count 0
  // means no limit. Returns the number of bytes delivered to the output.
  virtual std::uint32_t Copy(RvOutputStream& output, RvInputStream& input,
                             std::uint32_t count) = 0;
  virtual std::uint32_t AltCopy(RvOutputStream& output, RvInputStream& input,
                                std::uint32_t count) = 0;

 protected:
  ~RvStreamCopier() = default;
};

#endif
