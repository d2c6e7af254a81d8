/*
 * Checks zlib decompression through an inflater, a copier and a decompressing input stream, using
 * payloads packed in memory by Deflate. Compressed bytes flow from an input stream through the
 * inflater's input buffer to the caller's buffer, or through the copier's output buffer into
 * Writes. Recording and failing streams stand at the two ends, so the tests see the size of each
 * request and piece as well as the bytes. A decompression must go Begin, Read, End; Copy does all
 * three itself, but an exception from either stream leaves it open until End. Damaged or truncated
 * data raises nothing and shows only in ReachedStreamEnd.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stream/rv_inflate.h"
#include "stream/rv_memory_input_stream.h"
#include "stream_test_support.h"

namespace {

using stream_test::Bytes;
using stream_test::Deflate;
using stream_test::RecordingInput;
using stream_test::RecordingOutput;
using stream_test::SamplePayload;
using stream_test::ValueCode;

// The zlib stream of an empty file: header, one empty final block, Adler-32 1.
const Bytes kEmptyStream = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};

// ---- the copier over complete streams ----------------------------------------

struct PayloadCase {
  const char* what;
  std::size_t size;
  // The zlib compression level: 0 stores the data uncompressed, 1 is fastest and 9 packs hardest.
  int level;
};

class CopyWhole : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(CopyWhole, WritesEveryByteInPiecesOfAHundred) {
  const PayloadCase& c = GetParam();
  const Bytes payload = SamplePayload(c.size, static_cast<std::uint32_t>(c.size));
  const Bytes packed = Deflate(payload, c.level);
  RvMemoryInputStream input(packed.data(), static_cast<std::uint32_t>(packed.size()));
  RecordingOutput output;
  RvInflateCopier copier;

  // A count of 0 sets no limit, so Copy runs to the end of the stream and returns the number of
  // bytes it wrote.
  EXPECT_EQ(copier.Copy(output, input, 0), payload.size()) << c.what;
  EXPECT_EQ(output.written, payload) << c.what;
  EXPECT_TRUE(copier.ReachedStreamEnd()) << c.what;
  // Copy ends the decompression itself, yet the answer of ReachedStreamEnd outlives that.
  EXPECT_EQ(copier.GetState(), RvInflater::StateClosed) << c.what;
  // Every piece goes out as soon as it is full: all are 100 bytes but the
  // last, and no Write is empty.
  for (std::size_t i = 0; i < output.sizes.size(); ++i) {
    if (i + 1 < output.sizes.size()) {
      EXPECT_EQ(output.sizes[i], 100u) << c.what << ", piece " << i;
    } else {
      EXPECT_GE(output.sizes[i], 1u) << c.what;
      EXPECT_LE(output.sizes[i], 100u) << c.what;
    }
  }
  // Rounds the number of pieces up: 100 bytes give 199 / 100 = 1 Write, 101 bytes give 200 / 100 =
  // 2, and 70001 bytes give 701.
  EXPECT_EQ(output.sizes.size(), (payload.size() + 99) / 100) << c.what;
}

// The sizes sit on both sides of the 100-byte piece, and 100000 bytes exceed zlib's 32 KiB window,
// so old window contents must be replaced on the way. Names are built from the index because the
// descriptions contain spaces, which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Payloads, CopyWhole,
    ::testing::Values(PayloadCase{"one byte", 1, Z_DEFAULT_COMPRESSION},
                      PayloadCase{"one piece exactly", 100, Z_DEFAULT_COMPRESSION},
                      PayloadCase{"one piece and one byte", 101, Z_DEFAULT_COMPRESSION},
                      PayloadCase{"a thousand bytes", 1000, Z_DEFAULT_COMPRESSION},
                      PayloadCase{"stored blocks", 5000, 0},
                      PayloadCase{"beyond the window", 100000, 9},
                      PayloadCase{"fast level", 70001, 1}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(RvInflateCopier, EmptyFileStreamWritesNothing) {
  RvMemoryInputStream input(kEmptyStream.data(), static_cast<std::uint32_t>(kEmptyStream.size()));
  RecordingOutput output;
  RvInflateCopier copier;
  EXPECT_EQ(copier.Copy(output, input, 0), 0u);
  // No bytes came out, so there must be no Write at all, not one of size 0.
  EXPECT_TRUE(output.sizes.empty());
  EXPECT_TRUE(copier.ReachedStreamEnd());
}

TEST(RvInflateCopier, FetchesInputInPiecesOf113) {
  const Bytes payload = SamplePayload(3000, 7);
  const Bytes packed = Deflate(payload, 0);  // stored: input is consumed steadily
  RecordingInput input(packed);
  RecordingOutput output;
  RvInflateCopier copier;
  ASSERT_EQ(copier.Copy(output, input, 0), payload.size());
  ASSERT_FALSE(input.requests.empty());
  for (std::uint32_t asked : input.requests) {
    // Even the last request asks for the full buffer though fewer bytes may remain; the source
    // answers with a short count.
    EXPECT_EQ(asked, 113u);
  }
  // The whole stream was taken, its four-byte trailer included, not just the part that yields
  // payload.
  EXPECT_EQ(input.position, packed.size());
}

// ---- the copier with a limit ---------------------------------------------------

struct LimitCase {
  std::uint32_t payloadSize;
  // The most bytes Copy may write. The cases here keep it above 0, since 0 would lift the limit.
  std::uint32_t count;
  // The expected sizes of the Writes in order; their sum is the expected result of Copy.
  std::vector<std::uint32_t> pieces;
};

class CopyLimited : public ::testing::TestWithParam<LimitCase> {};

// The limit cuts the last piece short instead of being rounded to whole pieces: a count of 250
// over 1000 bytes gives Writes of 100, 100 and 50. Stopping early still closes the copier.
TEST_P(CopyLimited, StopsAfterCountBytes) {
  const LimitCase& c = GetParam();
  const Bytes payload = SamplePayload(c.payloadSize, 3);
  const Bytes packed = Deflate(payload);
  RvMemoryInputStream input(packed.data(), static_cast<std::uint32_t>(packed.size()));
  RecordingOutput output;
  RvInflateCopier copier;
  std::uint32_t expectedTotal = 0;
  for (std::uint32_t piece : c.pieces) {
    // Summing the pieces also covers streams shorter than the limit: {100, 50} makes 150, although
    // that case has a count of 1000.
    expectedTotal += piece;
  }

  EXPECT_EQ(copier.Copy(output, input, c.count), expectedTotal);
  EXPECT_EQ(output.sizes, c.pieces);
  EXPECT_EQ(output.written, Bytes(payload.begin(), payload.begin() + expectedTotal));
  EXPECT_EQ(copier.GetState(), RvInflater::StateClosed);
}

// Covers a limit inside a piece, on a piece boundary, equal to the payload, beyond it, and over an
// empty payload, where no Write may appear.
INSTANTIATE_TEST_SUITE_P(
    Limits, CopyLimited,
    ::testing::Values(LimitCase{1000, 250, {100, 100, 50}},
                      LimitCase{1000, 1, {1}},
                      LimitCase{1000, 100, {100}},
                      LimitCase{1000, 1000, {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
                      LimitCase{150, 1000, {100, 50}},
                      LimitCase{0, 5, {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(RvInflateCopier, EarlyStopIsNotACleanEnd) {
  const Bytes payload = SamplePayload(1000, 3);
  const Bytes packed = Deflate(payload);
  RvMemoryInputStream input(packed.data(), static_cast<std::uint32_t>(packed.size()));
  RecordingOutput output;
  RvInflateCopier copier;
  ASSERT_EQ(copier.Copy(output, input, 250), 250u);
  // The limit was met with 750 bytes still to come, so the trailer was never checked. A caller
  // must not take a full count for a verified stream.
  EXPECT_FALSE(copier.ReachedStreamEnd());
}

// ---- the copier with other piece sizes ------------------------------------------

// Records, beside the bytes and sizes, which buffer every Write came from.
class SourceRecordingOutput : public RecordingOutput {
 public:
  std::uint32_t Write(const void* data, std::uint32_t size) override {
    // Only the address is kept for comparison; the bytes behind it may change with the next piece,
    // so the base class records those during the call.
    sources.push_back(data);
    return RecordingOutput::Write(data, size);
  }
  std::vector<const void*> sources;
};

struct PieceSizeCase {
  const char* what;
  // The size of the copier's input buffer, which is also the size it asks for in each Read of the
  // source.
  std::uint32_t inBufferSize;
  // The size of the output buffer; a Write goes out when it is full or when the stream ends.
  std::uint32_t pieceSize;
};

class CopyWithPieceSizes : public ::testing::TestWithParam<PieceSizeCase> {};

// One copier handles both streams in turn, so the checks cover its buffers being reused as well as
// the sizes it was built with.
TEST_P(CopyWithPieceSizes, SameBytesInFullPiecesFromOneBuffer) {
  const PieceSizeCase& c = GetParam();
  // Compressible text with incompressible runs, then stored blocks: both
  // kinds of deflate data, and more than zlib's 32 KiB window.
  struct Stream {
    Bytes payload;
    Bytes packed;
  };
  std::vector<Stream> streams;
  // Level 6 compresses, level 0 stores. The level also goes into the second argument of
  // SamplePayload, so the two payloads are requested with 37 and 31.
  for (int level : {6, 0}) {
    Stream s;
    s.payload = SamplePayload(150001, 31 + static_cast<std::uint32_t>(level));
    s.packed = Deflate(s.payload, level);
    streams.push_back(s);
  }
  RvInflateCopier copier(c.inBufferSize, c.pieceSize);
  EXPECT_EQ(copier.GetPieceSize(), c.pieceSize) << c.what;
  // Declared outside the loop so that the buffer address seen in the first Copy is also demanded
  // of the second.
  const void* firstSource = nullptr;
  for (const Stream& s : streams) {
    RecordingInput input(s.packed);
    SourceRecordingOutput output;
    ASSERT_EQ(copier.Copy(output, input, 0), s.payload.size()) << c.what;
    EXPECT_EQ(output.written, s.payload) << c.what;
    EXPECT_TRUE(copier.ReachedStreamEnd()) << c.what;
    // Every Write but the last fills a piece; none is empty or larger.
    ASSERT_FALSE(output.sizes.empty()) << c.what;
    for (std::size_t i = 0; i + 1 < output.sizes.size(); ++i) {
      ASSERT_EQ(output.sizes[i], c.pieceSize) << c.what << ", piece " << i;
    }
    // Calling back() needs at least one entry, which the ASSERT_FALSE above guarantees.
    EXPECT_GE(output.sizes.back(), 1u) << c.what;
    EXPECT_LE(output.sizes.back(), c.pieceSize) << c.what;
    // Rounded up again: 150001 bytes in pieces of 65536 make three Writes, of 65536, 65536 and
    // 18929 bytes, while a piece of 1 MiB takes the whole payload in one.
    EXPECT_EQ(output.sizes.size(), (s.payload.size() + c.pieceSize - 1) / c.pieceSize) << c.what;
    // Input is fetched in pieces of the input buffer's size, and all of it.
    for (std::uint32_t asked : input.requests) {
      ASSERT_EQ(asked, c.inBufferSize) << c.what;
    }
    EXPECT_EQ(input.position, s.packed.size()) << c.what;
    // One output buffer, the copier's own, for every piece of every Copy.
    if (firstSource == nullptr) firstSource = output.sources.front();
    for (const void* source : output.sources) {
      ASSERT_EQ(source, firstSource) << c.what;
    }
  }
}

// The pairs pull the two buffers apart on purpose. A large input buffer with one-byte output makes
// the inflater carry unread input over many Reads, and a small input buffer with large output
// makes it fetch many times to fill one piece.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CopyWithPieceSizes,
    ::testing::Values(PieceSizeCase{"one byte each", 1, 1},
                      PieceSizeCase{"the defaults", 113, 100},
                      PieceSizeCase{"64 KiB each", 65536, 65536},
                      PieceSizeCase{"larger than the entry", 1u << 20, 1u << 20},
                      PieceSizeCase{"small input, large output", 7, 65536},
                      PieceSizeCase{"large input, one-byte output", 65536, 1}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(RvInflateCopier, DefaultsAreTheClassicPieceSizes) {
  RvInflateCopier copier;
  EXPECT_EQ(copier.GetPieceSize(), 100u);
  const Bytes payload = SamplePayload(1000, 41);
  const Bytes packed = Deflate(payload, 0);
  RecordingInput input(packed);
  RecordingOutput output;
  ASSERT_EQ(copier.Copy(output, input, 0), payload.size());
  // Round brackets matter here: they build ten entries of 100, where braces would build the two
  // entries 10 and 100.
  EXPECT_EQ(output.sizes, std::vector<std::uint32_t>(10, 100u));
  EXPECT_EQ(input.requests.front(), 113u);
}

struct LargePieceLimitCase {
  std::uint32_t payloadSize;
  // Unlike in the cases for the default sizes, 0 appears here and means no limit.
  std::uint32_t count;
  std::vector<std::uint32_t> pieces;
};

class CopyLimitedInLargePieces : public ::testing::TestWithParam<LargePieceLimitCase> {};

// With pieces of 64 KiB the limit is often smaller than the buffer, so the copier must ask the
// inflater for less than a full piece. A count of 70000 gives 65536 and then 70000 - 65536 = 4464.
TEST_P(CopyLimitedInLargePieces, CountStillBoundsTheOutput) {
  const LargePieceLimitCase& c = GetParam();
  const Bytes payload = SamplePayload(c.payloadSize, 43);
  const Bytes packed = Deflate(payload);
  RvMemoryInputStream input(packed.data(), static_cast<std::uint32_t>(packed.size()));
  RecordingOutput output;
  RvInflateCopier copier(65536, 65536);
  std::uint32_t expectedTotal = 0;
  for (std::uint32_t piece : c.pieces) expectedTotal += piece;

  EXPECT_EQ(copier.Copy(output, input, c.count), expectedTotal);
  EXPECT_EQ(output.sizes, c.pieces);
  EXPECT_EQ(output.written, Bytes(payload.begin(), payload.begin() + expectedTotal));
  EXPECT_EQ(copier.GetState(), RvInflater::StateClosed);
  // The end is reached only when the limit leaves room to read on past the last payload byte:
  // 200001 over 200000 bytes does, 65536 does not.
  EXPECT_EQ(copier.ReachedStreamEnd(), c.count == 0 || c.count > c.payloadSize);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CopyLimitedInLargePieces,
    ::testing::Values(LargePieceLimitCase{200000, 70000, {65536, 4464}},
                      LargePieceLimitCase{200000, 1, {1}},
                      LargePieceLimitCase{200000, 65536, {65536}},
                      // One more than the entry holds: the whole stream, to its end.
                      LargePieceLimitCase{200000, 200001, {65536, 65536, 65536, 3392}},
                      LargePieceLimitCase{1000, 0, {1000}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(RvInflateCopier, ZeroSizesAndUnallocatableBuffersRaiseMinusTen) {
  // A buffer of size 0 could never move a byte, so the constructor refuses it for input and output
  // alike. These exceptions are thrown by value, unlike the pointers RvFile throws.
  EXPECT_EQ(ValueCode([] { RvInflateCopier copier(0, 100); }), InflateCodeNoBuffer);
  EXPECT_EQ(ValueCode([] { RvInflateCopier copier(113, 0); }), InflateCodeNoBuffer);
  if (sizeof(void*) == 4) {
    // Only a 32-bit address space is sure to refuse 4 GiB. The input buffer
    // was allocated already and goes with the half-built copier.
    EXPECT_EQ(ValueCode([] { RvInflateCopier copier(113, 0xFFFFFFFFu); }), InflateCodeNoBuffer);
  }
}

// ---- damaged and truncated data ------------------------------------------------

TEST(RvInflateCopier, WrongTrailerYieldsAllBytesButNoCleanEnd) {
  const Bytes payload = SamplePayload(2000, 11);
  Bytes packed = Deflate(payload);
  // Flips one bit in the last byte of the Adler-32 trailer. The deflate data before it stays
  // whole, so the fault can show only after every byte has come out.
  packed[packed.size() - 1] ^= 0x01;
  RvMemoryInputStream input(packed.data(), static_cast<std::uint32_t>(packed.size()));
  RecordingOutput output;
  RvInflateCopier copier;
  EXPECT_EQ(copier.Copy(output, input, 0), payload.size());
  EXPECT_EQ(output.written, payload);
  EXPECT_FALSE(copier.ReachedStreamEnd());
  EXPECT_EQ(copier.GetState(), RvInflater::StateClosed);
}

TEST(RvInflateCopier, TruncatedStreamsYieldAPrefixAndNoCleanEnd) {
  const Bytes payload = SamplePayload(5000, 5);
  const Bytes packed = Deflate(payload);
  // The cuts fall at points with different meaning: no input, half of the two-byte header, the
  // header alone, one byte of data, the middle of the data, the whole trailer missing, and its
  // last byte missing.
  const std::size_t cuts[] = {0, 1, 2, 3, packed.size() / 3, packed.size() / 2,
                              packed.size() - 4, packed.size() - 1};
  for (std::size_t cut : cuts) {
    // The stream is told it holds only cut bytes, so it runs dry there although the vector goes
    // on.
    RvMemoryInputStream input(packed.data(), static_cast<std::uint32_t>(cut));
    RecordingOutput output;
    RvInflateCopier copier;
    const std::uint32_t total = copier.Copy(output, input, 0);
    EXPECT_EQ(total, output.written.size()) << "cut at " << cut;
    // Stops the test before the next check, which would otherwise form an iterator beyond the end
    // of payload.
    ASSERT_LE(output.written.size(), payload.size()) << "cut at " << cut;
    EXPECT_EQ(output.written, Bytes(payload.begin(), payload.begin() + output.written.size()))
        << "cut at " << cut;
    EXPECT_FALSE(copier.ReachedStreamEnd()) << "cut at " << cut;
    // The Adler-32 takes the last four bytes, so from this cut on the deflate data is complete.
    if (cut >= packed.size() - 4) {
      // Only the trailer is missing: every byte came out.
      EXPECT_EQ(total, payload.size()) << "cut at " << cut;
    }
  }
}

TEST(RvInflateCopier, DamagedDataStopsSilently) {
  const Bytes payload = SamplePayload(4000, 9);
  const Bytes good = Deflate(payload);
  struct Damage {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  // Each entry breaks a different rule of the format. The two header bytes read as a big-endian
  // number must be a multiple of 31: 0x789C is, 0x789D leaves 1. The low four bits of the first
  // byte name the method, 8 for deflate, and 0x77 has 7 there. 0xFF as first data byte sets both
  // block type bits, a reserved value.
  const Damage damages[] = {
      {"header check", 1, 0x9D},
      {"compression method", 0, 0x77},
      {"preset dictionary flag", 1, 0x20},  // 0x78 0x20: FDICT set, check valid
      {"block type 3", 2, 0xFF},
  };
  for (const Damage& d : damages) {
    // Starts from the intact stream each time, so that one damage never adds to another.
    Bytes packed = good;
    packed[d.at] = d.value;
    RvMemoryInputStream input(packed.data(), static_cast<std::uint32_t>(packed.size()));
    RecordingOutput output;
    RvInflateCopier copier;
    std::uint32_t total = 0;
    // ValueCode gives 0 when nothing is raised, so this demands a normal return from Copy despite
    // the damage.
    EXPECT_EQ(ValueCode([&] { total = copier.Copy(output, input, 0); }), 0) << d.what;
    EXPECT_EQ(total, output.written.size()) << d.what;
    EXPECT_LT(output.written.size(), payload.size()) << d.what;
    EXPECT_FALSE(copier.ReachedStreamEnd()) << d.what;
  }
}

// Also with zlib's state kept between streams: each Begin must then start
// from a clean state, whatever the stream before left (an early stop, damage).
TEST(RvInflateCopier, TwoStreamsThroughOneCopier) {
  const Bytes first = SamplePayload(1234, 21);
  const Bytes second = SamplePayload(321, 22);
  const Bytes packedFirst = Deflate(first);
  const Bytes packedSecond = Deflate(second, 9);
  Bytes damaged = packedFirst;
  damaged[2] = 0xFF;  // block type 3
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "state kept" : "state made anew");
    RvInflateCopier copier;
    // Must come before the first Copy so that the same zlib state serves all four streams of this
    // round.
    if (keep) copier.KeepStateBetweenStreams();

    RvMemoryInputStream in1(packedFirst.data(), static_cast<std::uint32_t>(packedFirst.size()));
    RecordingOutput out1;
    EXPECT_EQ(copier.Copy(out1, in1, 0), first.size());
    EXPECT_EQ(out1.written, first);
    // The count covers the compressed stream from header to trailer.
    EXPECT_EQ(copier.GetConsumedInput(), packedFirst.size());

    // A stream stopped early in between must not leave anything behind.
    RvMemoryInputStream in2(packedFirst.data(), static_cast<std::uint32_t>(packedFirst.size()));
    RecordingOutput out2;
    // Leaves 1224 of the 1234 bytes undelivered, so the decompression is dropped in the middle of
    // its data.
    EXPECT_EQ(copier.Copy(out2, in2, 10), 10u);

    // Nor a damaged one.
    RvMemoryInputStream inDamaged(damaged.data(), static_cast<std::uint32_t>(damaged.size()));
    RecordingOutput outDamaged;
    // The result is ignored, since only the state left behind matters for the stream that follows.
    copier.Copy(outDamaged, inDamaged, 0);
    EXPECT_FALSE(copier.ReachedStreamEnd());

    RvMemoryInputStream in3(packedSecond.data(), static_cast<std::uint32_t>(packedSecond.size()));
    RecordingOutput out3;
    EXPECT_EQ(copier.Copy(out3, in3, 0), second.size());
    EXPECT_EQ(out3.written, second);
    EXPECT_TRUE(copier.ReachedStreamEnd());
    // The count starts again with each stream; it is the size of this one, not a sum over all
    // four.
    EXPECT_EQ(copier.GetConsumedInput(), packedSecond.size());
  }
}

// AltCopy, reached through the copier interface as its callers reach it,
// moves nothing and leaves the copier as the last Copy left it: a copier
// that forwarded it to Copy, or began or ended a decompression in it, would
// have read the input, written output, or lost the last stream's result.
TEST(RvInflateCopier, AltCopyThroughTheInterfaceLeavesStreamsAndCopierAsTheyWere) {
  const Bytes first = SamplePayload(700, 31);
  const Bytes second = SamplePayload(900, 32);
  const Bytes packedFirst = Deflate(first);
  const Bytes packedSecond = Deflate(second);
  RvInflateCopier copier;
  // AltCopy is called through the base reference, so virtual dispatch picks the override as it
  // does for callers that know only the interface.
  RvStreamCopier& generic = copier;

  RvMemoryInputStream in1(packedFirst.data(), static_cast<std::uint32_t>(packedFirst.size()));
  RecordingOutput out1;
  ASSERT_EQ(generic.Copy(out1, in1, 0), first.size());
  ASSERT_TRUE(copier.ReachedStreamEnd());
  ASSERT_EQ(copier.GetConsumedInput(), packedFirst.size());

  RvMemoryInputStream in2(packedSecond.data(), static_cast<std::uint32_t>(packedSecond.size()));
  RecordingOutput out2;
  // For Copy these counts would mean no limit, a single byte and more than one piece; AltCopy has
  // to do nothing for each.
  for (const std::uint32_t count : {0u, 1u, 500u}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(generic.AltCopy(out2, in2, count), 0u);
    EXPECT_TRUE(out2.written.empty());
    EXPECT_EQ(copier.GetState(), RvInflater::StateClosed);
    EXPECT_TRUE(copier.ReachedStreamEnd()) << "the last stream's result was lost";
    // Still the size of the first stream: a Begin inside AltCopy would have started the count
    // again.
    EXPECT_EQ(copier.GetConsumedInput(), packedFirst.size());
  }
  // Nothing of the second stream was read: a Copy now gets all of it.
  EXPECT_EQ(generic.Copy(out2, in2, 0), second.size());
  // out2 was also handed to the AltCopy calls, so an exact match shows that they added nothing in
  // front.
  EXPECT_EQ(out2.written, second);
}

TEST(RvInflateCopier, UsableThroughTheCopierInterface) {
  const Bytes payload = SamplePayload(640, 4);
  const Bytes packed = Deflate(payload);
  RvMemoryInputStream input(packed.data(), static_cast<std::uint32_t>(packed.size()));
  RecordingOutput output;
  RvInflateCopier copier;
  RvStreamCopier& generic = copier;
  EXPECT_EQ(generic.Copy(output, input, 0), payload.size());
  EXPECT_EQ(output.written, payload);
}

// ---- failures passing through Copy ---------------------------------------------

class FailingOutput : public RvOutputStream {
 public:
  explicit FailingOutput(int failAt) : failAt(failAt) {}
  std::uint32_t Write(const void*, std::uint32_t size) override {
    // Calls are counted from 1 and before the comparison, so failAt 3 lets two Writes pass, raises
    // on the third and leaves calls at 3.
    if (++calls == failAt) {
      throw new RvStreamException(2);  // the form RvFile raises
    }
    return size;
  }
  int failAt;
  int calls = 0;
};

class FailingInput : public RvInputStream {
 public:
  // Throws by value, where FailingOutput throws a pointer, so the two classes together cover both
  // forms of exception.
  std::uint32_t Read(void*, std::uint32_t) override { throw RvStreamException(42, "source"); }
};

TEST(RvInflateCopier, OutputFailurePassesThroughAndLeavesTheCopierOpen) {
  const Bytes payload = SamplePayload(1000, 8);
  const Bytes packed = Deflate(payload);
  RvMemoryInputStream input(packed.data(), static_cast<std::uint32_t>(packed.size()));
  FailingOutput output(3);
  RvInflateCopier copier;
  // The third Write would carry bytes 200 to 299 of the payload. The exception must come out of
  // Copy as the same pointer type, neither wrapped nor swallowed.
  EXPECT_EQ(stream_test::PointerCode([&] { copier.Copy(output, input, 0); }), FileCodeWriteFailed);
  EXPECT_EQ(output.calls, 3);
  // The exception skipped the End inside Copy, so the copier is still in the middle of its stream.
  EXPECT_EQ(copier.GetState(), RvInflater::StateOpen);

  // The decompression was never ended: the next Copy is refused...
  RecordingOutput other;
  RvMemoryInputStream again(packed.data(), static_cast<std::uint32_t>(packed.size()));
  EXPECT_EQ(ValueCode([&] { copier.Copy(other, again, 0); }), InflateCodeOutOfOrder);
  // The refusal comes before any output.
  EXPECT_TRUE(other.sizes.empty());
  // ...until End closes it.
  copier.End(again);
  // The same source serves again: getting the whole payload shows that neither the refused Copy
  // nor End took any bytes from it.
  EXPECT_EQ(copier.Copy(other, again, 0), payload.size());
  EXPECT_EQ(other.written, payload);
}

TEST(RvInflateCopier, InputFailurePassesThroughUnchanged) {
  FailingInput input;
  RecordingOutput output;
  RvInflateCopier copier;
  // Caught by hand because the text has to be checked too, not just the code.
  try {
    copier.Copy(output, input, 0);
    ADD_FAILURE() << "nothing raised";
  } catch (const RvStreamException& failure) {
    EXPECT_EQ(failure.code, 42);
    EXPECT_STREQ(failure.text, "source");
  }
  EXPECT_EQ(copier.GetState(), RvInflater::StateOpen);
  // Destroyed while open: zlib's state must be released with it (the leak
  // checker of the native build watches this).
}

// ---- the inflater's states -------------------------------------------------------

TEST(RvInflater, OperationsOutOfStateRaiseMinusEleven) {
  RvInflater inflater(100);
  stream_test::UntouchableInput source;
  std::uint8_t buffer[8];
  EXPECT_EQ(inflater.GetState(), RvInflater::StateClosed);
  EXPECT_EQ(ValueCode([&] { inflater.Read(buffer, sizeof buffer, source); }), InflateCodeOutOfOrder);
  // A size of 0 is no way around the state check: with no decompression begun, even a Read that
  // wants nothing is refused.
  EXPECT_EQ(ValueCode([&] { inflater.Read(buffer, 0, source); }), InflateCodeOutOfOrder);
  EXPECT_EQ(ValueCode([&] { inflater.End(source); }), InflateCodeOutOfOrder);

  inflater.Begin();
  EXPECT_EQ(inflater.GetState(), RvInflater::StateOpen);
  EXPECT_EQ(ValueCode([&] { inflater.Begin(); }), InflateCodeOutOfOrder);
  // A refused Begin leaves the running decompression as it was, so it can still be ended normally.
  EXPECT_EQ(inflater.GetState(), RvInflater::StateOpen);
  inflater.End(source);  // straight from StateOpen
  EXPECT_EQ(inflater.GetState(), RvInflater::StateClosed);
  EXPECT_EQ(ValueCode([&] { inflater.End(source); }), InflateCodeOutOfOrder);
  EXPECT_EQ(ValueCode([&] { inflater.Read(buffer, sizeof buffer, source); }), InflateCodeOutOfOrder);
  inflater.Begin();  // can start again
  inflater.End(source);
}

TEST(RvInflater, ReadAfterTheEndReturnsZeroUntilEnd) {
  const Bytes payload = SamplePayload(50, 2);
  const Bytes packed = Deflate(payload);
  RecordingInput source(packed);
  RvInflater inflater(64);
  inflater.Begin();
  Bytes out(200);
  // Asks for 200 bytes and gets 50, since Read returns short when the stream ends first.
  EXPECT_EQ(inflater.Read(out.data(), 200, source), payload.size());
  EXPECT_EQ(inflater.GetState(), RvInflater::StateEnded);
  EXPECT_TRUE(inflater.ReachedStreamEnd());
  // Noted before the extra Reads, so that any further request to the source would show as a higher
  // count.
  const std::size_t requests = source.requests.size();
  EXPECT_EQ(inflater.Read(out.data(), 200, source), 0u);
  EXPECT_EQ(inflater.Read(out.data(), 200, source), 0u);
  EXPECT_EQ(source.requests.size(), requests);  // the source is left alone
  inflater.End(source);
  // The answer outlives End, so that a caller can ask after Copy.
  EXPECT_TRUE(inflater.ReachedStreamEnd());
  inflater.Begin();
  // Begin clears the answer; otherwise the result of the last stream could pass for that of the
  // new one.
  EXPECT_FALSE(inflater.ReachedStreamEnd());
  inflater.End(source);
}

TEST(RvInflater, ReadOfSizeZeroDoesNotEndTheDecompression) {
  const Bytes payload = SamplePayload(300, 6);
  const Bytes packed = Deflate(payload);
  RecordingInput source(packed);
  RvInflater inflater(10);
  inflater.Begin();
  Bytes out(payload.size());
  std::size_t done = 0;
  // Returns 0 without meaning the end of the stream, so callers that take 0 as the end must not
  // pass a size of 0.
  EXPECT_EQ(inflater.Read(out.data(), 0, source), 0u);
  while (done < payload.size()) {
    const std::uint32_t got = inflater.Read(out.data() + done, 7, source);
    // A 0 here would leave done unchanged and the loop would never finish, so the test stops at
    // once.
    ASSERT_NE(got, 0u);
    done += got;
    EXPECT_EQ(inflater.Read(out.data() + done, 0, source), 0u);
    ASSERT_NE(inflater.GetState(), RvInflater::StateClosed);
  }
  EXPECT_EQ(out, payload);
  inflater.End(source);
}

TEST(RvInflater, StopsWhenTheSourceRunsDry) {
  // A source that gives nothing at all ends the decompression instead of
  // spinning.
  RecordingInput source(Bytes{});
  RvInflater inflater(32);
  inflater.Begin();
  std::uint8_t out[16];
  EXPECT_EQ(inflater.Read(out, sizeof out, source), 0u);
  // StateEnded says only that no more bytes will come; whether the stream was complete is told by
  // ReachedStreamEnd, which stays false here.
  EXPECT_EQ(inflater.GetState(), RvInflater::StateEnded);
  EXPECT_FALSE(inflater.ReachedStreamEnd());
  inflater.End(source);
}

TEST(RvInflater, UnallocatableBufferRaisesMinusTen) {
  if (sizeof(void*) != 4) {
    GTEST_SKIP() << "only a 32-bit address space is sure to refuse 4 GiB";
  }
  EXPECT_EQ(ValueCode([] { RvInflater inflater(0xFFFFFFFFu); }), InflateCodeNoBuffer);
}

// ---- one byte at a time ------------------------------------------------------------

TEST(RvInflater, OneByteInOneByteOut) {
  // The smallest buffers find the state-machine faults that large ones hide:
  // one compressed byte per source Read, one decompressed byte per Read.
  const Bytes payload = SamplePayload(40000, 13);
  const Bytes packed = Deflate(payload, 6);
  RecordingInput source(packed, 1);
  RvInflater inflater(1);
  inflater.Begin();
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // Preset to the complement of the expected value, for example 0xBE where 0x41 is due, so that
    // a Read which reports a byte without storing it cannot pass.
    std::uint8_t byte = static_cast<std::uint8_t>(~payload[i]);
    ASSERT_EQ(inflater.Read(&byte, 1, source), 1u) << "byte " << i;
    ASSERT_EQ(byte, payload[i]) << "byte " << i;
  }
  std::uint8_t extra = 0;
  // This Read has room for a byte that does not exist, which lets decompression run on through the
  // end of the data and the trailer before it returns 0.
  EXPECT_EQ(inflater.Read(&extra, 1, source), 0u);
  EXPECT_TRUE(inflater.ReachedStreamEnd());
  EXPECT_EQ(source.position, packed.size());
  for (std::uint32_t asked : source.requests) {
    ASSERT_EQ(asked, 1u);
  }
  inflater.End(source);
}

// ---- the input stream --------------------------------------------------------------

class InflateStreamReads : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(InflateStreamReads, DeliverTheDecompressedBytes) {
  // The size of each Read, from a single byte to more than the whole payload.
  const std::uint32_t step = GetParam();
  const Bytes payload = SamplePayload(9000, 17);
  const Bytes packed = Deflate(payload);
  RecordingInput source(packed);
  Bytes got;
  {
    // The stream works on source by reference, so source is declared outside this block and
    // outlives it.
    RvInflateInputStream stream(source);
    // The constructor has already begun the decompression, so a caller needs no Begin and can read
    // at once.
    EXPECT_EQ(stream.GetState(), RvInflater::StateOpen);
    Bytes buffer(step);
    for (;;) {
      const std::uint32_t n = stream.Read(buffer.data(), step);
      // With a step above 0, a result of 0 is the sign that nothing more will come.
      if (n == 0) {
        break;
      }
      ASSERT_LE(n, step);
      // Only the first n bytes are new; the rest of the buffer may still hold those of an earlier
      // Read.
      got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
    EXPECT_TRUE(stream.ReachedStreamEnd());
    EXPECT_EQ(stream.Read(buffer.data(), step), 0u);
  }
  EXPECT_EQ(got, payload);
  for (std::uint32_t asked : source.requests) {
    // The input stream fetches in pieces of 100, whatever step the caller reads with, while a
    // default copier asks for 113.
    EXPECT_EQ(asked, 100u);
  }
}

// 100 and 101 lie at and just above the input buffer's size, and 65536 exceeds the 9000-byte
// payload.
INSTANTIATE_TEST_SUITE_P(Steps, InflateStreamReads, ::testing::Values(1u, 7u, 100u, 101u, 65536u));

TEST(RvInflateInputStream, DestroyedMidStreamReleasesEverything) {
  const Bytes payload = SamplePayload(5000, 19);
  const Bytes packed = Deflate(payload);
  RvMemoryInputStream source(packed.data(), static_cast<std::uint32_t>(packed.size()));
  auto* stream = new RvInflateInputStream(source);
  std::uint8_t buffer[10];
  // Takes 10 of 5000 bytes, so zlib still holds its state and pending data when the stream is
  // destroyed without an End.
  ASSERT_EQ(stream->Read(buffer, sizeof buffer), 10u);
  delete stream;  // the leak checker of the native build watches this
}

TEST(RvInflateInputStream, UsableAsAnInputStream) {
  // Decompressing through the input stream and again through a copier gives
  // back the original: the two layers chain.
  const Bytes payload = SamplePayload(800, 23);
  // The payload is packed twice: inner removes the outer layer as it is read, and the copier
  // removes the remaining one.
  const Bytes twice = Deflate(Deflate(payload));
  RvMemoryInputStream outer(twice.data(), static_cast<std::uint32_t>(twice.size()));
  RvInflateInputStream inner(outer);
  RecordingOutput output;
  RvInflateCopier copier;
  // Each fetch by the copier becomes a Read on inner, which in turn fetches from outer. The copier
  // sees only an input stream and does not know that its source is decompressing.
  EXPECT_EQ(copier.Copy(output, inner, 0), payload.size());
  EXPECT_EQ(output.written, payload);
}

}  // namespace
