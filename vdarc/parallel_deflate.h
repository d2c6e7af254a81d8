// Compressing many files at once, as pigz does: each file becomes one zlib
// stream at the level asked for (by default zlib's, header 0x78 0x9C), cut
// into pieces of DeflatePieceSize bytes of input that are compressed
// independently, each on whichever thread is free. Every piece but a
// file's last ends with a sync flush, which ends its deflate data on a byte
// boundary, so that the pieces, back to back, are one deflate stream; the
// Adler-32 values of the pieces are combined into the file's. The points
// where a file is cut depend on nothing but its size, so the bytes are the
// same for every number of threads; a file of one piece is byte for byte
// what zlib's compress gives.
//
// Memory stays bounded whatever the sizes of the files and the number of
// threads asked for: each thread holds one piece of input and its output;
// the pieces are handed on in order, and a thread starts a piece only while
// the pieces taken and not yet handed on come to at most
// DeflateWindowPerThread bytes per thread, and DeflateWindowLimit in all (a
// piece counts its input and a little more: its output is at most about
// that), so the output held for its turn is bounded too, and many small
// files can go on while a large piece ahead of them is compressed. At most
// DeflateMaxThreads threads run: with the window full, more would only
// wait, each with its piece of input and zlib's state. So packing takes at
// most about DeflateMaxThreads * 1.3 MiB + DeflateWindowLimit, whatever -j
// says.
#ifndef VARDECK_VDARC_PARALLEL_DEFLATE_H
#define VARDECK_VDARC_PARALLEL_DEFLATE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vdarc/vdarc_host.h"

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

// The input of one piece; also where a file is cut.
constexpr std::size_t DeflatePieceSize = 1u << 20;
// How much per thread may be taken ahead of the piece handed on next, and
// how much in all.
constexpr std::uint64_t DeflateWindowPerThread = 4u << 20;
constexpr std::uint64_t DeflateWindowLimit = 32u << 20;
// The most threads that compress at once: about as many pieces as the
// window holds.
constexpr unsigned DeflateMaxThreads = 16;

// A seam for tests: when set, called before each helper thread is started,
// with its number (1 for the first helper); an exception it raises
// (std::system_error, as std::thread raises when the system has no thread
// to give) stands for that thread's failure to start.
extern void (*DeflateBeforeThreadStart)(unsigned helper);

// The number of threads that "all cores" means here: the processors this
// process may run on (its affinity), at least 1.
unsigned DefaultDeflateThreads();

// Compresses the files, in order, into sink, on threads threads (0:
// DefaultDeflateThreads; at most DeflateMaxThreads, and no more than there
// are pieces). Each file is opened as listed (HostInputFile::
// OpenListed: no link followed, the listed identity and size), and must end
// at its listed size. progress, when given, counts the bytes read and the
// files done. Returns false with a message in error when a file cannot be
// read or has changed, or the sink fails; the message is the one of the
// first such piece in order, as a single thread would have met it. When a
// thread cannot be started, the threads that did are stopped and joined
// and the message says so ("cannot start compression thread N of M: ..."). The sink
// may then have had part of the output. level is zlib's compression level
// (1 to 9, or -1 for its default, 6); the output is the same for every
// number of threads at each level.
bool DeflateFilesInOrder(const std::vector<const HostFile*>& files, unsigned threads, DeflateSink& sink,
                         PackProgress* progress, std::string& error, int level = -1);

#endif
