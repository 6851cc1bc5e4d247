/*
 * Exercises the byte and bit streams through their structs of function pointers: counting, fixed,
 * growing and deflating writers, and memory, zero and inflating readers. The checks look at four
 * things: the count or negative code a call returns, the position, the type, which a finish sets
 * to 0, and the error a stream keeps after failing. A zlib stream sits on top of another stream
 * and is closed before it, since closing may still pass data down. A buffer taken from a growing
 * writer belongs to the test, which frees it.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <numeric>
#include <vector>

#include <tagwright/bitio.h>
#include <tagwright/mem.h>
#include <tagwright/result.h>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// With no storage behind it, this writer takes any length in full and just adds it up: 3 + 10 =
// 13.
TEST(Streams, NullWriterCounts) {
    Writer w;
    writer_init_null(&w);
    char buf[10] = {};
    EXPECT_EQ(w.write(&w, buf, 3), 3);
    EXPECT_EQ(w.write(&w, buf, 10), 10);
    EXPECT_EQ(w.pos, 13);
    w.finish(&w);
    EXPECT_EQ(w.type, 0);
}

TEST(Streams, BitsOnWriterAndReader) {
    Writer w;
    writer_init_growmem(&w);
    // Bits fill a byte from the top: 5 is 101, and the flush pads it with five zeros to 1010 0000,
    // or 0xA0.
    writer_write_bits(&w, 5, 3);
    writer_flush_bits(&w);
    EXPECT_EQ(w.pos, 1);
    for (int i = 0; i < 8; i++) writer_write_bit(&w, 1);
    EXPECT_EQ(w.pos, 1);  // a full bit byte waits for the ninth bit
    writer_write_bit(&w, 0);
    EXPECT_EQ(w.pos, 2);
    // The ninth bit pushed out the full 0xFF; this flush pads the lone 0 bit into the third byte.
    writer_flush_bits(&w);
    auto* data = static_cast<uint8_t*>(writer_take_buffer(&w));
    EXPECT_EQ(data[0], 0xA0);
    EXPECT_EQ(data[1], 0xFF);
    EXPECT_EQ(data[2], 0x00);
    swf_Free(data);
    w.finish(&w);

    // 0xE0 is 1110 0000, so its top three bits read as 7 unsigned and, in the last check, as -1
    // signed.
    const uint8_t e0[] = {0xE0, 0x80};
    Reader r;
    reader_init_mem(&r, e0, 2);
    EXPECT_EQ(reader_read_bits(&r, 3), 7u);
    // Drops the five bits left of 0xE0; without this the next bit would be a 0 of that byte.
    reader_reset_bits(&r);
    EXPECT_EQ(reader_read_sbits(&r, 1), -1);  // the fresh byte 0x80
    r.dispose(&r);
    reader_init_mem(&r, e0, 2);
    EXPECT_EQ(reader_read_sbits(&r, 3), -1);
    r.dispose(&r);
}

// Running out of room or data is no error here: the count falls short, then stays 0. Ten bytes
// read by fours come as 4, 4, 2 and 0.
TEST(Streams, FixedMemoryEnds) {
    uint8_t src[10];
    std::iota(src, src + 10, 0);
    Reader r;
    reader_init_mem(&r, src, 10);
    uint8_t dst[4];
    EXPECT_EQ(r.read(&r, dst, 4), 4);
    EXPECT_EQ(r.read(&r, dst, 4), 4);
    EXPECT_EQ(r.read(&r, dst, 4), 2);
    EXPECT_EQ(dst[1], 9);
    EXPECT_EQ(r.read(&r, dst, 4), 0);
    r.dispose(&r);

    uint8_t block[5] = {};
    Writer w;
    writer_init_mem(&w, block, 5);
    EXPECT_EQ(w.write(&w, src, 3), 3);
    EXPECT_EQ(w.write(&w, src, 3), 2);
    EXPECT_EQ(w.write(&w, src, 3), 0);
    // The second write placed only src[0] and src[1], so the last byte of the block is 1.
    EXPECT_EQ(block[4], 1);
    w.finish(&w);
}

// One byte more than 4096, so the last one, at index 4096, survives only if the block grew in
// time.
TEST(Streams, GrowingMemoryStepsOf4096) {
    std::vector<uint8_t> bytes(4097, 7);
    Writer w;
    writer_init_growmem(&w);
    EXPECT_EQ(w.write(&w, bytes.data(), 4097), 4097);
    auto* data = static_cast<uint8_t*>(writer_take_buffer(&w));
    EXPECT_EQ(data[4096], 7);
    swf_Free(data);
    w.finish(&w);
}

// The refusal is said once; the writer and a zlib writer on top of it keep
// its code, so that the callers above need not say it again.
TEST(Streams, WriteAfterBufferGivenAwayFailsTheWriter) {
    Writer w;
    writer_init_growmem(&w);
    swf_Free(writer_take_buffer(&w));
    // Taking the buffer is not an error in itself; the first write after it is what sets the code.
    EXPECT_EQ(writer_error(&w), 0);
    CaptureStderr();
    EXPECT_EQ(w.write(&w, "x", 1), SWF_ESTATE);
    EXPECT_EQ(w.write(&w, "y", 1), SWF_ESTATE);
    EXPECT_EQ(GetCapturedStderr(), "Illegal write operation: data already given away");
    EXPECT_EQ(writer_error(&w), SWF_ESTATE);
    w.finish(&w);

    Writer mem, z;
    writer_init_growmem(&mem);
    swf_Free(writer_take_buffer(&mem));
    writer_init_zlib(&z, &mem);
    CaptureStderr();
    EXPECT_EQ(z.write(&z, "abc", 3), SWF_ESTATE);  // the zlib header goes out at once
    EXPECT_EQ(z.write(&z, "abc", 3), SWF_ESTATE);
    EXPECT_EQ(writer_error(&z), SWF_ESTATE);
    // The finish hands on the code kept from below, whereas an output that is merely full gives
    // -1.
    EXPECT_EQ(writer_finish_zlib(&z), SWF_ESTATE);
    EXPECT_EQ(GetCapturedStderr(), "Illegal write operation: data already given away");
    mem.finish(&mem);
}

TEST(Streams, DeflateThenInflateRoundTrip) {
    std::vector<uint8_t> input(100000);
    for (size_t i = 0; i < input.size(); i++) input[i] = uint8_t(i * 7 ^ (i >> 5));

    Writer mem, z;
    writer_init_growmem(&mem);
    writer_init_zlib(&z, &mem);
    // Uneven pieces, a hundred of 999 bytes and a last one of 100, so that calls do not fall on
    // round block limits.
    for (size_t off = 0; off < input.size(); off += 999)
        z.write(&z, input.data() + off, int(std::min<size_t>(999, input.size() - off)));
    // The position of a zlib writer counts the bytes put in, not the compressed bytes that come
    // out.
    EXPECT_EQ(z.pos, int(input.size()));
    // Must come before the size and buffer are taken from mem: the finish writes the rest of the
    // stream and its checksum.
    z.finish(&z);
    EXPECT_EQ(z.type, 0);
    int compressedSize = mem.pos;
    auto* compressed = static_cast<uint8_t*>(writer_take_buffer(&mem));
    mem.finish(&mem);

    // Plain zlib accepts it as a complete stream with checksum.
    std::vector<uint8_t> plain(input.size());
    uLongf plainSize = uLongf(plain.size());
    ASSERT_EQ(uncompress(plain.data(), &plainSize, compressed, uLong(compressedSize)), Z_OK);
    EXPECT_EQ(plainSize, input.size());
    EXPECT_EQ(plain, input);

    Reader src, inflater;
    reader_init_mem(&src, compressed, compressedSize);
    reader_init_zlib(&inflater, &src);
    std::vector<uint8_t> out(input.size() + 50);
    EXPECT_EQ(inflater.read(&inflater, out.data(), 60000), 60000);
    EXPECT_EQ(inflater.read(&inflater, out.data() + 60000, 50000), 40000);  // crosses the end
    EXPECT_EQ(inflater.read(&inflater, out.data(), 10), 0);
    out.resize(input.size());
    EXPECT_EQ(out, input);
    EXPECT_EQ(inflater.pos, int(input.size()));
    inflater.dispose(&inflater);
    src.dispose(&src);
    swf_Free(compressed);
}

TEST(Streams, DeflateOnWrongWriterReports) {
    Writer w;
    writer_init_null(&w);
    Writer z;
    writer_init_zlib(&z, &w);
    int type = z.type;
    // Each write checks the type first, so a foreign one stands for a writer never set up. It is
    // put back below so that the finish meets a zlib writer again.
    z.type = WRITER_TYPE_NULL;
    testing::internal::CaptureStderr();
    EXPECT_EQ(z.write(&z, "abc", 3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wrong writer ID (writer not initialized?)\n");
    z.type = type;
    z.finish(&z);
}

// Data that does not inflate: zlib's message and errno's line, then
// SWF_EZLIB from this read and every later one; a zlib reader stacked on the
// failed one takes its code without a message of its own.
TEST(Streams, CorruptInflateInputFailsTheReader) {
    // 0x78 0x9C is a valid zlib header. The next byte, 0xFF, starts a block of type 3, which
    // deflate reserves, so inflating fails at the first block.
    const uint8_t junk[] = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF};
    Reader src, inflater, outer;
    reader_init_mem(&src, junk, sizeof junk);
    reader_init_zlib(&inflater, &src);
    reader_init_zlib(&outer, &inflater);
    uint8_t out[16];
    // The message ends with errno's text, so errno is set to a known value first.
    errno = ENOSPC;
    CaptureStderr();
    EXPECT_EQ(inflater.read(&inflater, out, 16), SWF_EZLIB);
    EXPECT_EQ(inflater.read(&inflater, out, 16), SWF_EZLIB);
    EXPECT_EQ(outer.read(&outer, out, 16), SWF_EZLIB);
    EXPECT_EQ(GetCapturedStderr(),
              "bitio:inflate_inflate: zlib error (-3): last zlib error: invalid block type\n"
              "errno:: No space left on device\n");
    EXPECT_EQ(reader_error(&inflater), SWF_EZLIB);
    EXPECT_EQ(reader_error(&outer), SWF_EZLIB);
    // The code passes up the stack, not down: the memory reader delivered its bytes without
    // trouble.
    EXPECT_EQ(reader_error(&src), 0);
    EXPECT_EQ(inflater.pos, 0);
    outer.dispose(&outer);
    inflater.dispose(&inflater);
    src.dispose(&src);
}

// Endless zeros: the read is full each time, and the position stays at 0.
TEST(Streams, ZeroReader) {
    Reader r;
    reader_init_zero(&r);
    uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(r.read(&r, buf, 4), 4);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(r.pos, 0);
    r.dispose(&r);
}

TEST(Streams, DeflateWriterReportsWhatItsOutputRefused) {
    std::vector<uint8_t> noise(200000);
    uint32_t x = 1;
    // The top byte of a linear congruential generator: the same on every run, yet hard to
    // compress, so the small output is sure to fill up.
    for (auto& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);

    // Mid-stream: once the output is full the writer takes nothing more.
    std::vector<uint8_t> small(1000);
    Writer out, z;
    writer_init_mem(&out, small.data(), int(small.size()));
    writer_init_zlib(&z, &out);
    int taken = 0, refusedAt = -1;
    // Deflate holds data back, so which block is refused first is left open; twenty blocks of
    // 10000 use up the noise.
    for (int i = 0; i < 20 && refusedAt < 0; i++) {
        taken = z.write(&z, noise.data() + i * 10000, 10000);
        if (taken != 10000) refusedAt = i;
    }
    EXPECT_GE(refusedAt, 0);
    // A refused block counts as 0, not as the part that deflate may already have used.
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(z.write(&z, noise.data(), 10), 0);
    EXPECT_EQ(writer_finish_zlib(&z), -1);
    EXPECT_EQ(z.type, 0);
    out.finish(&out);

    // In the final flush only: the writes succeed, the finish tells.
    writer_init_mem(&out, small.data(), 4);
    writer_init_zlib(&z, &out);
    // Six bytes wait inside deflate, so the write succeeds. The header and checksum alone take 2 +
    // 4 bytes, more than the 4 there are.
    EXPECT_EQ(z.write(&z, "abcdef", 6), 6);
    EXPECT_EQ(writer_finish_zlib(&z), -1);
    out.finish(&out);

    // Room enough: 0.
    std::vector<uint8_t> big(300000);
    writer_init_mem(&out, big.data(), int(big.size()));
    writer_init_zlib(&z, &out);
    EXPECT_EQ(z.write(&z, noise.data(), int(noise.size())), int(noise.size()));
    EXPECT_EQ(writer_finish_zlib(&z), 0);
    out.finish(&out);

    Writer null;
    writer_init_null(&null);
    testing::internal::CaptureStderr();
    EXPECT_EQ(writer_finish_zlib(&null), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wrong writer ID (writer not initialized?)\n");
    null.finish(&null);
}
