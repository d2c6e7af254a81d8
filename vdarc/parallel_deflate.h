// Compressing many files at once: each file becomes one zlib stream at
// zlib's default level (header 0x78 0x9C), the files are spread over
// several threads, and the streams are handed on in the files' order, byte
// for byte what one thread compressing one file after the other would give.
// zlib's output does not depend on how its input is cut into pieces, so the
// bytes are the same for every number of threads.
//
// Memory stays bounded whatever the sizes of the files: each thread reads
// and compresses in pieces of InputPieceSize bytes; the file that is next in
// order streams straight to the sink; the others keep their output until it
// is their turn, up to a share of BufferedOutputLimit, and then wait for it.
#ifndef VARDECK_VDARC_PARALLEL_DEFLATE_H
#define VARDECK_VDARC_PARALLEL_DEFLATE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class PackProgress;

// Where the streams go. Its calls come one at a time, from one thread or
// another, strictly in order: the pieces of file 0 and its end, then those
// of file 1, and so on. A call that returns false (with a message in error)
// stops the work, which then fails with that message.
class DeflateSink {
 public:
  virtual ~DeflateSink() = default;
  // The next size bytes of file index's stream.
  virtual bool Write(std::size_t index, const std::uint8_t* bytes, std::size_t size, std::string& error) = 0;
  // File index's stream is complete: compressedSize bytes, from size bytes.
  virtual bool EndFile(std::size_t index, std::uint64_t size, std::uint64_t compressedSize,
                       std::string& error) = 0;
};

constexpr std::size_t InputPieceSize = 1u << 20;
constexpr std::size_t OutputPieceSize = 256u << 10;
constexpr std::size_t BufferedOutputLimit = 64u << 20;

// The number of threads that "all cores" means here (at least 1).
unsigned DefaultDeflateThreads();

// Compresses the files at paths, in order, into sink, on threads threads
// (0: DefaultDeflateThreads; never more than there are files). A file of
// more than maxFileSize bytes fails ("'PATH': a file of 4 GiB or more cannot
// be archived" is the caller's wording, passed as tooLarge, after the path).
// progress, when given, counts the bytes read and the files done. Returns
// false with a message in error when a file cannot be read or is too large,
// or the sink fails; the message is the one of the first such file in
// order, as a single thread would have met it. The sink may then have had
// part of the output. level is zlib's compression level (1 to 9, or -1 for
// its default, 6); the output is the same for every number of threads at
// each level.
bool DeflateFilesInOrder(const std::vector<std::string>& paths, unsigned threads, std::uint64_t maxFileSize,
                         const char* tooLarge, DeflateSink& sink, PackProgress* progress,
                         std::string& error, int level = -1);

#endif
