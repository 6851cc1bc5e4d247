// Holders of zlib streams for the library's own code (byte streams, lossless
// bitmaps): each owns one z_stream and ends it in its destructor, whatever
// path its user leaves by, and the deflate holder has the library's one loop
// that drains compressed output.
//
// The caller sets next_in/avail_in through z(); everything else of the
// z_stream is the holder's. Init's zlib result is in status(); a stream whose
// init failed is never ended.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace tagwright {

// Compresses all pending input of zs (flush Z_NO_FLUSH) or ends the stream
// (Z_FINISH) through `buffer` of `size` bytes, handing every filled part to
// sink(const uint8_t* bytes, size_t count). Z_OK when done, the stream's end
// included; otherwise the failing deflate result.
template <class Sink>
int DeflateDrain(z_stream& zs, int flush, uint8_t* buffer, uInt size, Sink&& sink) {
    for (;;) {
        if (flush == Z_NO_FLUSH && zs.avail_in == 0) return Z_OK;
        zs.next_out = buffer;
        zs.avail_out = size;
        int rc = deflate(&zs, flush);
        if (rc != Z_OK && !(flush == Z_FINISH && rc == Z_STREAM_END)) return rc;
        size_t produced = size - zs.avail_out;
        if (produced) sink(static_cast<const uint8_t*>(buffer), produced);
        if (rc == Z_STREAM_END) return Z_OK;
    }
}

template <int (*End)(z_streamp)>
class ZStream {
public:
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;
    ~ZStream() {
        if (open_) End(&zs_);
    }

    z_stream& z() { return zs_; }
    int status() const { return status_; }
    bool open() const { return open_; }
    // Ends the stream now (the destructor then does nothing); zlib's result.
    int end() {
        if (!open_) return Z_OK;
        open_ = false;
        return End(&zs_);
    }

protected:
    ZStream() = default;
    void started(int status) {
        status_ = status;
        open_ = status == Z_OK;
    }
    z_stream zs_{};

private:
    int status_ = Z_STREAM_ERROR;
    bool open_ = false;
};

class DeflateStream : public ZStream<deflateEnd> {
public:
    explicit DeflateStream(int level) { started(deflateInit(&zs_, level)); }

    // DeflateDrain over this stream.
    template <class Sink>
    int Drain(int flush, uint8_t* buffer, uInt size, Sink&& sink) {
        return DeflateDrain(zs_, flush, buffer, size, sink);
    }
};

class InflateStream : public ZStream<inflateEnd> {
public:
    InflateStream() { started(inflateInit(&zs_)); }
};

}  // namespace tagwright
