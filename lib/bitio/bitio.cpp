#include <tagwright/bitio.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <tagwright/mem.h>
#include <tagwright/result.h>

#include "streams.h"
#include "zstream.h"

namespace {

constexpr int kZlibBufferSize = 16384;
constexpr int kGrowStep = 4096;

// A zlib failure in the words the streams have always used, then errno's
// text as perror("errno:") gives it, on the thread's message stream; the
// stream that failed keeps the code and refuses everything after.
int ReportZlib(const char* op, int code, const z_stream& zs) {
    const int saved = errno;
    FILE* out = swf_MessageStream();
    std::fprintf(out, "%s: zlib error (%d): last zlib error: %s\n", op, code, zs.msg ? zs.msg : "unknown");
    std::fprintf(out, "errno:: %s\n", std::strerror(saved));
    return SWF_EZLIB;
}

void ZeroWriter(Writer* w) { std::memset(w, 0, sizeof *w); }
void ZeroReader(Reader* r) { std::memset(r, 0, sizeof *r); }

// A fresh record of one kind: slots, state and type set, bits cleared.
void StartWriter(Writer* w, int (*write)(Writer*, const void*, int), void (*finish)(Writer*), void* state,
                 int type) {
    ZeroWriter(w);
    w->write = write;
    w->finish = finish;
    w->internal = state;
    w->type = type;
}

// Readers start with an empty bit buffer: the next bit read fetches a byte.
void StartReader(Reader* r, int (*read)(Reader*, void*, int), void (*dispose)(Reader*), void* state, int type) {
    ZeroReader(r);
    r->read = read;
    r->dispose = dispose;
    r->internal = state;
    r->type = type;
    r->bitpos = 8;
}

using tagwright::DeleteState;
using tagwright::NewState;

// ---- file descriptor -------------------------------------------------------

struct FdState {
    int fd;
    int closeOnFinish;
};

// A pipe or socket may take fewer bytes than offered, or a signal may cut a
// write short; neither is a failure, so the rest is written until the system
// refuses. Returns what was taken, or write's negative result when nothing was.
int FdWrite(Writer* w, const void* data, int count) {
    auto* s = static_cast<FdState*>(w->internal);
    const auto* p = static_cast<const uint8_t*>(data);
    int done = 0;
    while (done < count) {
        ssize_t n = ::write(s->fd, p + done, size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? done : int(n);
        done += int(n);
    }
    return done;
}

void FdFinish(Writer* w) {
    auto* s = static_cast<FdState*>(w->internal);
    // Closing depends on who opened the descriptor: writer_init_fd leaves it to the caller,
    // writer_init_file hands it over to the writer.
    if (s) {
        if (s->closeOnFinish) ::close(s->fd);
        swf_Free(s);
    }
    ZeroWriter(w);
}

void InitFdWriter(Writer* w, int fd, int closeOnFinish) {
    auto* s = static_cast<FdState*>(swf_Alloc(sizeof(FdState)));
    s->fd = fd;
    s->closeOnFinish = closeOnFinish;
    StartWriter(w, FdWrite, FdFinish, s, WRITER_TYPE_FD);
}

// ---- fixed memory ----------------------------------------------------------

struct MemState {
    uint8_t* data;
    int size;
};

// Copies count bytes or what is left of the block, whichever is less.
int MemWrite(Writer* w, const void* data, int count) {
    auto* s = static_cast<MemState*>(w->internal);
    int left = s->size - w->pos;
    // With size 10, pos 7 and count 5, three bytes are left, so three are copied, pos becomes 10
    // and the result is 3; the caller learns of the full block only from the short count.
    int n = count < left ? count : left;
    if (n > 0) std::memcpy(s->data + w->pos, data, size_t(n));
    if (n < 0) n = 0;
    w->pos = count < left ? w->pos + count : s->size;
    return n;
}

void MemFinish(Writer* w) {
    // Frees only the small state record, since the block belongs to the caller. pos is left
    // standing and still tells how much was written.
    swf_Free(w->internal);
    w->internal = nullptr;
}

// ---- growing memory --------------------------------------------------------

struct GrowState {
    uint8_t* data;  // null once writer_take_buffer gave it away
    int size;
    int error;  // SWF_ESTATE from the first write after that on
};

int GrowMemWrite(Writer* w, const void* data, int count) {
    auto* s = static_cast<GrowState*>(w->internal);
    if (s->error) return s->error;
    if (!s->data) {
        std::fputs("Illegal write operation: data already given away", swf_MessageStream());
        return s->error = SWF_ESTATE;
    }
    if (count <= 0) return 0;
    if (count >= s->size - w->pos) {
        int64_t newSize = s->size;
        while (newSize - w->pos < count) newSize += kGrowStep;
        if (newSize > INT32_MAX) swf_FatalOutOfMemory();
        // realloc lets large buffers grow by remapping pages instead of a
        // copy per 4096-byte step, which would make long streams quadratic.
        s->data = static_cast<uint8_t*>(swf_Realloc(s->data, size_t(newSize)));
        s->size = int(newSize);
    }
    std::memcpy(s->data + w->pos, data, size_t(count));
    w->pos += count;
    return count;
}

void GrowMemFinish(Writer* w) {
    auto* s = static_cast<GrowState*>(w->internal);
    if (s) {
        swf_Free(s->data);
        swf_Free(s);
    }
    ZeroWriter(w);
}

// ---- null ------------------------------------------------------------------

int NullWrite(Writer* w, const void*, int count) {
    // Nothing is stored, but pos still advances, which lets a caller measure output without
    // producing it.
    w->pos += count;
    return count;
}

void NullFinish(Writer* w) { ZeroWriter(w); }

// ---- zlib deflate ----------------------------------------------------------

struct DeflateState {
    tagwright::DeflateStream stream{9};
    Writer* output;
    // Set once the output took fewer bytes than offered; from then on
    // nothing more is passed on and writes take nothing.
    bool failed = false;
    // A failure already reported: SWF_EZLIB, or the output's own code
    // (writer_error) when it refused for a reason it printed itself.
    int error = 0;
    uint8_t buffer[kZlibBufferSize];

    explicit DeflateState(Writer* out) : output(out) {}
    int drain(int flush) {
        return stream.Drain(flush, buffer, kZlibBufferSize, [this](const uint8_t* bytes, size_t n) {
            if (failed) return;
            if (output->write(output, bytes, int(n)) == int(n)) return;
            failed = true;
            error = writer_error(output);
        });
    }
};

bool IsZlibWriter(const Writer* w) {
    if (w->type == WRITER_TYPE_ZLIB) return true;
    std::fputs("Wrong writer ID (writer not initialized?)\n", swf_MessageStream());
    return false;
}

int DeflateWrite(Writer* w, const void* data, int count) {
    if (!IsZlibWriter(w)) return 0;
    auto* s = static_cast<DeflateState*>(w->internal);
    if (!s) {
        std::fputs("zlib not initialized!\n", swf_MessageStream());
        return 0;
    }
    if (s->error) return s->error;
    if (count <= 0 || s->failed) return 0;
    z_stream& zs = s->stream.z();
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    zs.avail_in = uInt(count);
    int ret = s->drain(Z_NO_FLUSH);
    if (ret != Z_OK) return s->error = ReportZlib("bitio:deflate_deflate", ret, zs);
    if (s->error) return s->error;
    if (s->failed) return 0;
    w->pos += count;
    return count;
}

// The finish slot returns nothing, so a caller that must know whether the output took everything
// calls writer_finish_zlib directly and checks for -1.
void DeflateFinish(Writer* w) { writer_finish_zlib(w); }

// ---- readers ---------------------------------------------------------------

int FdRead(Reader* r, void* data, int count) {
    // The descriptor number is stored in the internal pointer itself, so there is no state to
    // allocate, and FdDispose has nothing to free and leaves the descriptor open.
    int fd = int(reinterpret_cast<intptr_t>(r->internal));
    int n = int(::read(fd, data, size_t(count)));
    if (n >= 0) r->pos += n;
    return n;
}

void FdDispose(Reader*) {}

struct MemReadState {
    const uint8_t* data;
    int size;
};

int MemRead(Reader* r, void* data, int count) {
    auto* s = static_cast<MemReadState*>(r->internal);
    // A request that reaches the end gets just the rest: with size 10, pos 8 and count 5 it
    // delivers 2 bytes and sets pos to 10, and the next read returns 0.
    int left = s->size - r->pos;
    if (count < left) {
        if (count > 0) std::memcpy(data, s->data + r->pos, size_t(count));
        r->pos += count > 0 ? count : 0;
        return count > 0 ? count : 0;
    }
    if (left > 0) std::memcpy(data, s->data + r->pos, size_t(left));
    r->pos = s->size;
    return left > 0 ? left : 0;
}

void MemDispose(Reader* r) {
    swf_Free(r->internal);
    ZeroReader(r);
}

struct InflateState {
    tagwright::InflateStream stream;
    Reader* input;
    int error = 0;  // SWF_EZLIB (or the input's code) once a read failed; every later read gives it
    uint8_t buffer[kZlibBufferSize];

    explicit InflateState(Reader* in) : input(in) {}
};

int InflateRead(Reader* r, void* data, int count) {
    auto* s = static_cast<InflateState*>(r->internal);
    if (!s) return 0;
    if (s->error) return s->error;
    if (count <= 0) return 0;
    z_stream& zs = s->stream.z();
    zs.next_out = static_cast<Bytef*>(data);
    zs.avail_out = uInt(count);
    while (zs.avail_out) {
        bool inputEnded = false;
        if (!zs.avail_in) {
            int got = s->input->read(s->input, s->buffer, kZlibBufferSize);
            // An input that failed and said so (a stream below that did not
            // inflate) is that failure, not a cut.
            if (got < 0 && reader_error(s->input)) return s->error = reader_error(s->input);
            zs.next_in = s->buffer;
            zs.avail_in = got > 0 ? uInt(got) : 0;
            inputEnded = got <= 0;
        }
        int ret = inflate(&zs, zs.avail_in ? Z_NO_FLUSH : Z_FINISH);
        if (ret == Z_BUF_ERROR && inputEnded) {
            // The input ended inside the stream: a cut file, not a broken
            // one. What was inflated is delivered and the stream reads as
            // ended, so its reader sees a short read, not a failure.
            int produced = count - int(zs.avail_out);
            r->pos += produced;
            return produced;
        }
        if (ret == Z_STREAM_END) {
            int produced = count - int(zs.avail_out);
            ret = s->stream.end();
            if (ret != Z_OK) return s->error = ReportZlib("bitio:inflate_end", ret, zs);
            DeleteState(s);
            r->internal = nullptr;
            r->pos += produced;
            return produced;
        }
        if (ret != Z_OK) return s->error = ReportZlib("bitio:inflate_inflate", ret, zs);
    }
    r->pos += count;
    return count;
}

void InflateDispose(Reader* r) {
    auto* s = static_cast<InflateState*>(r->internal);
    if (s) DeleteState(s);
    ZeroReader(r);
}

int ZeroRead(Reader*, void* data, int count) {
    if (count <= 0) return 0;
    // This source has no end: a positive count is filled completely, and pos stays unchanged.
    std::memset(data, 0, size_t(count));
    return count;
}

void ZeroDispose(Reader* r) { ZeroReader(r); }

}  // namespace

void writer_init_fd(Writer* w, int fd) { InitFdWriter(w, fd, 0); }

// Creates or empties movie.swf in the current directory; the writer owns the descriptor and closes
// it when finished.
void writer_init_file(Writer* w) {
    int fd = ::open("movie.swf", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    InitFdWriter(w, fd, 1);
}

void writer_init_mem(Writer* w, void* block, int size) {
    auto* s = static_cast<MemState*>(swf_Alloc(sizeof(MemState)));
    s->data = static_cast<uint8_t*>(block);
    s->size = size;
    StartWriter(w, MemWrite, MemFinish, s, WRITER_TYPE_MEM);
}

void writer_init_growmem(Writer* w) {
    auto* s = static_cast<GrowState*>(swf_Alloc(sizeof(GrowState)));
    s->data = static_cast<uint8_t*>(swf_Alloc(kGrowStep));
    s->size = kGrowStep;
    s->error = 0;
    StartWriter(w, GrowMemWrite, GrowMemFinish, s, WRITER_TYPE_GROWMEM);
}

void* writer_take_buffer(Writer* w) {
    auto* s = static_cast<GrowState*>(w->internal);
    void* data = s->data;
    s->data = nullptr;
    return data;
}

void writer_init_null(Writer* w) {
    StartWriter(w, NullWrite, NullFinish, nullptr, WRITER_TYPE_NULL);
}

void writer_init_zlib(Writer* w, Writer* output) {
    auto* s = NewState<DeflateState>(output);
    if (s->stream.status() != Z_OK) s->error = ReportZlib("bitio:deflate_init", s->stream.status(), s->stream.z());
    StartWriter(w, DeflateWrite, DeflateFinish, s, WRITER_TYPE_ZLIB);
}

int writer_finish_zlib(Writer* w) {
    if (!IsZlibWriter(w)) return -1;
    auto* s = static_cast<DeflateState*>(w->internal);
    if (!s) return 0;
    // A writer that failed already ends without flushing; its stream is
    // ended with the state.
    int error = s->error;
    if (!error) {
        int ret = s->drain(Z_FINISH);
        if (ret != Z_OK) error = ReportZlib("bitio:deflate_finish", ret, s->stream.z());
        else error = s->error;  // the output refused the final flush and said why
    }
    if (!error) {
        int ret = s->stream.end();
        if (ret != Z_OK) error = ReportZlib("bitio:deflate_end", ret, s->stream.z());
    }
    const bool failed = s->failed;
    DeleteState(s);
    ZeroWriter(w);
    return error ? error : failed ? -1 : 0;
}

int writer_error(const Writer* w) {
    if (!w || !w->internal) return 0;
    if (w->write == GrowMemWrite) return static_cast<const GrowState*>(w->internal)->error;
    if (w->write == DeflateWrite) return static_cast<const DeflateState*>(w->internal)->error;
    return tagwright::LzmaWriterError(w);
}

void reader_init_fd(Reader* r, int fd) {
    StartReader(r, FdRead, FdDispose, reinterpret_cast<void*>(intptr_t(fd)), READER_TYPE_FD);
}

void reader_init_mem(Reader* r, const void* block, int size) {
    auto* s = static_cast<MemReadState*>(swf_Alloc(sizeof(MemReadState)));
    s->data = static_cast<const uint8_t*>(block);
    s->size = size;
    StartReader(r, MemRead, MemDispose, s, READER_TYPE_MEM);
}

void reader_init_zlib(Reader* r, Reader* input) {
    auto* s = NewState<InflateState>(input);
    if (s->stream.status() != Z_OK) s->error = ReportZlib("bitio:inflate_init", s->stream.status(), s->stream.z());
    StartReader(r, InflateRead, InflateDispose, s, READER_TYPE_ZLIB);
}

int reader_error(const Reader* r) {
    if (!r || !r->internal) return 0;
    if (r->read != InflateRead) return tagwright::LzmaReaderError(r);
    return static_cast<const InflateState*>(r->internal)->error;
}

void reader_init_zero(Reader* r) {
    StartReader(r, ZeroRead, ZeroDispose, nullptr, READER_TYPE_ZERO);
}

void writer_write_bit(Writer* w, int bit) {
    // A full byte goes out only when the next bit arrives, so even after exactly eight bits the
    // last byte is still pending until writer_flush_bits.
    if (w->bitpos == 8) {
        w->write(w, &w->mybyte, 1);
        w->mybyte = 0;
        w->bitpos = 0;
    }
    if (bit & 1) w->mybyte |= uint8_t(1 << (7 - w->bitpos));
    w->bitpos++;
}

void writer_write_bits(Writer* w, uint32_t value, int n) {
    // Highest bit first: value 5 with n 3 sends 1, 0, 1, which in a fresh byte gives 0xA0.
    for (int i = n - 1; i >= 0; i--) writer_write_bit(w, int(value >> i) & 1);
}

void writer_flush_bits(Writer* w) {
    // Unused low bits go out as zeros. With no bits pending nothing is written, so a repeated
    // flush adds no byte.
    if (w->bitpos) w->write(w, &w->mybyte, 1);
    w->mybyte = 0;
    w->bitpos = 0;
}

int reader_read_bit(Reader* r) {
    if (r->bitpos == 8) {
        r->bitpos = 0;
        // A source that ends gives zero bits rather than stale ones.
        if (r->read(r, &r->mybyte, 1) != 1) r->mybyte = 0;
    }
    return (r->mybyte >> (7 - r->bitpos++)) & 1;
}

uint32_t reader_read_bits(Reader* r, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 1 | uint32_t(reader_read_bit(r));
    return v;
}

int32_t reader_read_sbits(Reader* r, int n) {
    uint32_t v = reader_read_bits(r, n);
    // Extends the sign bit upwards: n 5 and bits 11101 read as 29, bit 4 is set, and filling the
    // bits above gives -3. Widths 0 and 32 are left out because their shifts would be undefined,
    // and a 32-bit value already carries its sign.
    if (n > 0 && n < 32 && (v & (1u << (n - 1)))) v |= ~0u << n;
    return int32_t(v);
}

void reader_reset_bits(Reader* r) {
    // Drops the unread bits of the current byte; setting bitpos to 8 makes the next bit read fetch
    // a fresh one.
    r->mybyte = 0;
    r->bitpos = 8;
}
