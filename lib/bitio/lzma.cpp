// The LZMA kinds of the byte streams: the body of a ZWS movie, which is the
// 5 LZMA property bytes followed by raw LZMA data (the classic "alone" format
// without its 8-byte size field). Through liblzma where the build has it;
// otherwise every such stream fails with SWF_EUNSUPPORTED, silently, so that
// the program can say in its own words what the build lacks.
#include <tagwright/bitio.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <new>

#include <tagwright/mem.h>
#include <tagwright/result.h>

#include "streams.h"

#ifdef TAGWRIGHT_HAVE_LZMA
#include <lzma.h>
#endif

namespace {

void ZeroWriter(Writer* w) { std::memset(w, 0, sizeof *w); }
void ZeroReader(Reader* r) { std::memset(r, 0, sizeof *r); }

#ifdef TAGWRIGHT_HAVE_LZMA

constexpr int kBufferSize = 16384;
constexpr int kPropsSize = 5;
// Preset 6 (liblzma's default) with its dictionary cut down to the movie's
// size: the same output for any movie it covers, far less memory for small ones.
constexpr uint32_t kPreset = 6;

const char* LzmaText(lzma_ret code) {
    switch (code) {
    case LZMA_MEM_ERROR: return "cannot allocate memory";
    case LZMA_OPTIONS_ERROR: return "unsupported options";
    case LZMA_DATA_ERROR: return "data is corrupt";
    case LZMA_BUF_ERROR: return "no progress possible";
    case LZMA_PROG_ERROR: return "programming error";
    default: return "unknown";
    }
}

// An LZMA failure in the form of the zlib ones, on the thread's message
// stream; the stream keeps the code and refuses everything after.
int ReportLzma(const char* op, lzma_ret code) {
    std::fprintf(swf_MessageStream(), "%s: lzma error (%d): %s\n", op, int(code), LzmaText(code));
    return SWF_ELZMA;
}

// Owns one lzma_stream and ends it whatever path its user leaves by.
struct LzmaHolder {
    lzma_stream strm = LZMA_STREAM_INIT;
    bool open = false;
    LzmaHolder() = default;
    LzmaHolder(const LzmaHolder&) = delete;
    LzmaHolder& operator=(const LzmaHolder&) = delete;
    ~LzmaHolder() {
        if (open) lzma_end(&strm);
    }
};

// A dictionary need not be larger than what it decodes or encodes; the
// smallest liblzma takes is 4 KiB.
uint32_t DictionaryFor(uint32_t stated, uint32_t size) {
    if (!size) return stated;
    if (size < LZMA_DICT_SIZE_MIN) size = LZMA_DICT_SIZE_MIN;
    return stated < size ? stated : size;
}

using tagwright::DeleteState;
using tagwright::NewState;

// ---- decoder -------------------------------------------------------------------

struct DecodeState {
    LzmaHolder lzma;
    Reader* input;
    uint32_t size;       // what the stream decodes to at most (0: not known)
    bool started = false;  // the property bytes are read and the decoder is set up
    int error = 0;
    uint8_t props[kPropsSize];
    int propsRead = 0;
    uint8_t buffer[kBufferSize];

    DecodeState(Reader* in, uint32_t sz) : input(in), size(sz) {}
};

// The input's failure when it reported one, else 0.
int InputFailure(Reader* input, int got) { return got < 0 ? reader_error(input) : 0; }

// Reads the property bytes (they may come in pieces) and starts the decoder.
// 1 once started, 0 while the input ended before them, else a failure code.
int StartDecoder(DecodeState* s) {
    while (s->propsRead < kPropsSize) {
        int got = s->input->read(s->input, s->props + s->propsRead, kPropsSize - s->propsRead);
        if (int failure = InputFailure(s->input, got)) return failure;
        if (got <= 0) return 0;
        s->propsRead += got;
    }
    lzma_filter filter{LZMA_FILTER_LZMA1, nullptr};
    lzma_ret ret = lzma_properties_decode(&filter, nullptr, s->props, kPropsSize);
    if (ret != LZMA_OK) return ReportLzma("bitio:lzma_properties", ret);
    auto* options = static_cast<lzma_options_lzma*>(filter.options);
    // A stated dictionary of gigabytes must not size an allocation: no
    // distance in the data can reach further back than its own length.
    options->dict_size = DictionaryFor(options->dict_size, s->size);
    lzma_filter chain[2] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
    ret = lzma_raw_decoder(&s->lzma.strm, chain);
    free(filter.options);  // liblzma allocated it with malloc (no allocator given)
    if (ret != LZMA_OK) return ReportLzma("bitio:lzma_decoder", ret);
    s->lzma.open = true;
    s->started = true;
    return 1;
}

int LzmaRead(Reader* r, void* data, int count) {
    auto* s = static_cast<DecodeState*>(r->internal);
    if (!s) return 0;
    if (s->error) return s->error;
    if (count <= 0) return 0;
    if (!s->started) {
        int started = StartDecoder(s);
        if (started < 0) return s->error = started;
        if (!started) return 0;  // cut before its data: the end of it
    }
    lzma_stream& zs = s->lzma.strm;
    zs.next_out = static_cast<uint8_t*>(data);
    zs.avail_out = size_t(count);
    while (zs.avail_out) {
        bool inputEnded = false;
        if (!zs.avail_in) {
            int got = s->input->read(s->input, s->buffer, kBufferSize);
            if (int failure = InputFailure(s->input, got)) return s->error = failure;
            zs.next_in = s->buffer;
            zs.avail_in = got > 0 ? size_t(got) : 0;
            inputEnded = got <= 0;
        }
        const size_t before = zs.avail_out;
        lzma_ret ret = lzma_code(&zs, inputEnded ? LZMA_FINISH : LZMA_RUN);
        const int produced = count - int(zs.avail_out);
        if (ret == LZMA_STREAM_END) {
            // The end marker: the stream is done, further reads give 0.
            DeleteState(s);
            r->internal = nullptr;
            r->pos += produced;
            return produced;
        }
        if (inputEnded && (ret == LZMA_BUF_ERROR || (ret == LZMA_OK && zs.avail_out == before))) {
            // The input ended before an end marker: the end of the data. A
            // movie states its length, so this is also how a stream written
            // without the marker ends; a cut one reads short.
            r->pos += produced;
            return produced;
        }
        if (ret != LZMA_OK) return s->error = ReportLzma("bitio:lzma_decode", ret);
    }
    r->pos += count;
    return count;
}

void LzmaDispose(Reader* r) {
    if (auto* s = static_cast<DecodeState*>(r->internal)) DeleteState(s);
    ZeroReader(r);
}

// ---- encoder -------------------------------------------------------------------

struct EncodeState {
    LzmaHolder lzma;
    Writer* output;
    bool failed = false;  // the output took fewer bytes than offered
    int error = 0;
    uint8_t buffer[kBufferSize];

    explicit EncodeState(Writer* out) : output(out) {}

    void pass(const uint8_t* bytes, size_t n) {
        if (failed || !n) return;
        if (output->write(output, bytes, int(n)) == int(n)) return;
        failed = true;
        error = writer_error(output);
    }
    // Codes all pending input (LZMA_RUN) or ends the stream (LZMA_FINISH),
    // passing the output on as it comes.
    lzma_ret drain(lzma_action action) {
        lzma_stream& zs = lzma.strm;
        for (;;) {
            if (action == LZMA_RUN && !zs.avail_in) return LZMA_OK;
            zs.next_out = buffer;
            zs.avail_out = kBufferSize;
            lzma_ret ret = lzma_code(&zs, action);
            if (ret != LZMA_OK && ret != LZMA_STREAM_END) return ret;
            pass(buffer, kBufferSize - zs.avail_out);
            if (ret == LZMA_STREAM_END) return LZMA_OK;
        }
    }
};

int Start(EncodeState* s, uint32_t size) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, kPreset)) return ReportLzma("bitio:lzma_preset", LZMA_OPTIONS_ERROR);
    options.dict_size = DictionaryFor(options.dict_size, size);
    lzma_filter chain[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t props[kPropsSize];
    lzma_ret ret = lzma_properties_encode(chain, props);
    if (ret != LZMA_OK) return ReportLzma("bitio:lzma_properties", ret);
    ret = lzma_raw_encoder(&s->lzma.strm, chain);
    if (ret != LZMA_OK) return ReportLzma("bitio:lzma_encoder", ret);
    s->lzma.open = true;
    s->pass(props, kPropsSize);
    return s->error;
}

int LzmaWrite(Writer* w, const void* data, int count) {
    auto* s = static_cast<EncodeState*>(w->internal);
    if (!s) return 0;
    if (s->error) return s->error;
    if (count <= 0 || s->failed) return 0;
    lzma_stream& zs = s->lzma.strm;
    zs.next_in = static_cast<const uint8_t*>(data);
    zs.avail_in = size_t(count);
    lzma_ret ret = s->drain(LZMA_RUN);
    if (ret != LZMA_OK) return s->error = ReportLzma("bitio:lzma_encode", ret);
    if (s->error) return s->error;
    if (s->failed) return 0;
    w->pos += count;
    return count;
}

void LzmaFinish(Writer* w) { writer_finish_lzma(w); }

int FinishEncoder(Writer* w) {
    auto* s = static_cast<EncodeState*>(w->internal);
    int error = s->error;
    if (!error) {
        lzma_ret ret = s->drain(LZMA_FINISH);
        error = ret != LZMA_OK ? ReportLzma("bitio:lzma_finish", ret) : s->error;
    }
    const bool failed = s->failed;
    DeleteState(s);
    ZeroWriter(w);
    return error ? error : failed ? -1 : 0;
}

#else  // no liblzma: streams that fail from the start

int LzmaRead(Reader*, void*, int) { return SWF_EUNSUPPORTED; }
void LzmaDispose(Reader* r) { ZeroReader(r); }
int LzmaWrite(Writer*, const void*, int) { return SWF_EUNSUPPORTED; }
void LzmaFinish(Writer* w) { ZeroWriter(w); }

#endif

}  // namespace

void reader_init_lzma(Reader* r, Reader* input, uint32_t size) {
    ZeroReader(r);
    r->read = LzmaRead;
    r->dispose = LzmaDispose;
    r->type = READER_TYPE_LZMA;
    r->bitpos = 8;
#ifdef TAGWRIGHT_HAVE_LZMA
    r->internal = NewState<DecodeState>(input, size);
#else
    (void)input;
    (void)size;
    r->internal = r;  // marks it as not yet disposed; never dereferenced
#endif
}

void writer_init_lzma(Writer* w, Writer* output, uint32_t size) {
    ZeroWriter(w);
    w->write = LzmaWrite;
    w->finish = LzmaFinish;
    w->type = WRITER_TYPE_LZMA;
#ifdef TAGWRIGHT_HAVE_LZMA
    auto* s = NewState<EncodeState>(output);
    w->internal = s;
    s->error = Start(s, size);
#else
    (void)output;
    (void)size;
    w->internal = w;
#endif
}

int writer_finish_lzma(Writer* w) {
    if (!w || w->write != LzmaWrite) return -1;
    if (!w->internal) return 0;
#ifdef TAGWRIGHT_HAVE_LZMA
    return FinishEncoder(w);
#else
    ZeroWriter(w);
    return SWF_EUNSUPPORTED;
#endif
}

int swf_HasLzma(void) {
#ifdef TAGWRIGHT_HAVE_LZMA
    return 1;
#else
    return 0;
#endif
}

namespace tagwright {

int LzmaReaderError(const Reader* r) {
    if (r->read != LzmaRead || !r->internal) return 0;
#ifdef TAGWRIGHT_HAVE_LZMA
    return static_cast<const DecodeState*>(r->internal)->error;
#else
    return SWF_EUNSUPPORTED;
#endif
}

int LzmaWriterError(const Writer* w) {
    if (w->write != LzmaWrite || !w->internal) return 0;
#ifdef TAGWRIGHT_HAVE_LZMA
    return static_cast<const EncodeState*>(w->internal)->error;
#else
    return SWF_EUNSUPPORTED;
#endif
}

}  // namespace tagwright
