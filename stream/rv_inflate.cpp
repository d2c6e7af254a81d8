#include "stream/rv_inflate.h"

#include <cstring>
#include <new>

namespace {

[[noreturn]] void Raise(std::int32_t code) { throw RvStreamException(code, "Zlib-Fehler"); }

constexpr std::uint32_t kStreamInBufferSize = 100;

// The size an inflater's input buffer is built with: 0 would build a buffer
// that holds nothing, which the copier refuses.
std::uint32_t CheckedCopierSize(std::uint32_t size) {
  if (size == 0) {
    Raise(InflateCodeNoBuffer);
  }
  return size;
}

}  // namespace

RvInflater::RvInflater(std::uint32_t inBufferSize)
    : inBuffer(nullptr), inBufferSize(0), state(StateClosed), lastResult(Z_OK) {
  // zalloc, zfree and opaque stay null: zlib uses its default allocation.
  std::memset(&zstream, 0, sizeof zstream);
  inBuffer = new (std::nothrow) std::uint8_t[inBufferSize];
  if (inBuffer == nullptr) {
    Raise(InflateCodeNoBuffer);
  }
  this->inBufferSize = inBufferSize;
}

RvInflater::~RvInflater() {
  // A decompression that was never ended (an exception left Copy, or the
  // owner gave up early) still holds zlib's state and window: release them
  // here rather than leak them. The result does not matter any more.
  if (state != StateClosed || stateKept) {
    inflateEnd(&zstream);
  }
  delete[] inBuffer;
}

void RvInflater::Begin() {
  if (state != StateClosed) {
    Raise(InflateCodeOutOfOrder);
  }
  zstream.next_in = nullptr;
  zstream.avail_in = 0;
  if (stateKept) {
    if (inflateReset(&zstream) != Z_OK) {
      Raise(InflateCodeInitFailed);
    }
  } else {
    zstream.zalloc = Z_NULL;
    zstream.zfree = Z_NULL;
    zstream.opaque = Z_NULL;
    if (inflateInit_(&zstream, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
      Raise(InflateCodeInitFailed);
    }
  }
  // No input yet: the first Read fetches some.
  zstream.avail_in = 0;
  lastResult = Z_OK;
  state = StateOpen;
}

std::uint32_t RvInflater::Read(void* buffer, std::uint32_t size, RvInputStream& source) {
  if (state != StateOpen && state != StateEnded) {
    Raise(InflateCodeOutOfOrder);
  }
  // Nothing asked for, nothing done: inflate without output room would
  // report "no progress" and end a healthy decompression.
  if (state == StateEnded || size == 0) {
    return 0;
  }
  zstream.next_out = static_cast<Bytef*>(buffer);
  zstream.avail_out = size;
  int result;
  do {
    if (zstream.avail_in == 0) {
      zstream.next_in = inBuffer;
      zstream.avail_in = source.Read(inBuffer, inBufferSize);
    }
    result = inflate(&zstream, Z_NO_FLUSH);
  } while (zstream.avail_out != 0 && result == Z_OK);
  // Z_STREAM_END, damaged data (Z_DATA_ERROR, also for a wrong header or
  // trailer), input that ended too early (Z_BUF_ERROR once the source gives
  // nothing) and every other result stop the decompression alike; only
  // ReachedStreamEnd tells them apart.
  if (result != Z_OK) {
    lastResult = result;
    state = StateEnded;
  }
  return size - zstream.avail_out;
}

void RvInflater::End(RvInputStream& /*source*/) {
  if (state != StateEnded && state != StateOpen) {
    Raise(InflateCodeOutOfOrder);
  }
  if (keepState) {
    stateKept = true;
  } else if (inflateEnd(&zstream) != Z_OK) {
    Raise(InflateCodeEndFailed);
  }
  state = StateClosed;
}

RvInflateCopier::RvInflateCopier(std::uint32_t inBufferSize, std::uint32_t pieceSize)
    : RvInflater(CheckedCopierSize(inBufferSize)), piece(nullptr), pieceSize(0) {
  piece = new (std::nothrow) std::uint8_t[CheckedCopierSize(pieceSize)];
  if (piece == nullptr) {
    Raise(InflateCodeNoBuffer);  // the base destructor releases the input buffer
  }
  this->pieceSize = pieceSize;
}

RvInflateCopier::~RvInflateCopier() { delete[] piece; }

std::uint32_t RvInflateCopier::Copy(RvOutputStream& output, RvInputStream& input,
                                    std::uint32_t count) {
  if (count == 0) {
    count = 0xFFFFFFFFu;
  }
  std::uint32_t total = 0;
  Begin();
  std::uint32_t n;
  do {
    const std::uint32_t want = count < pieceSize ? count : pieceSize;
    n = Read(piece, want, input);
    if (n != 0) {
      output.Write(piece, n);
      total += n;
      count -= n;
    }
  } while (count != 0 && n != 0);
  End(input);
  return total;
}

std::uint32_t RvInflateCopier::AltCopy(RvOutputStream& /*output*/, RvInputStream& /*input*/,
                                       std::uint32_t /*count*/) {
  return 0;
}

RvInflateInputStream::RvInflateInputStream(RvInputStream& source)
    : RvInflater(kStreamInBufferSize), source(source) {
  Begin();
}

RvInflateInputStream::~RvInflateInputStream() {
  try {
    End(source);
  } catch (const RvStreamException&) {
    // A destructor must not raise; zlib's state is gone either way.
  }
}

std::uint32_t RvInflateInputStream::Read(void* buffer, std::uint32_t size) {
  return RvInflater::Read(buffer, size, source);
}
