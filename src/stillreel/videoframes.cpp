// Decisions:
// - The picture shown is that of the last VIDEOFRAME up to the movie frame,
//   in tag order; the frame number inside the tag is not consulted.
// - Key frames, where decoding may start afresh: H.263 intra pictures, VP6
//   key frames, H.264 packets holding an IDR slice, screen video frames that
//   carry every block (in screen video 2, none coded against an earlier
//   frame). Screen video 2 primes later blocks with its key frames' blocks,
//   so its decoder is told which packets these are.
// - Smoothing is the stream's flag: scaled, a smoothed stream is filtered
//   bilinearly as smoothed bitmap fills are; without it each pixel takes the
//   texel under its centre, as players sample.
// - Deblocking, by the definition's level: 0 the packet's own flag, 1 off,
//   2 on; 3 to 5 name VP6's post-processing and 6 and 7 are reserved, and
//   leave H.263 pictures unfiltered (as Ruffle plays 3 to 5; it refuses to
//   show a stream of 6 or 7). Sorenson H.263 pictures are decoded without a
//   loop filter, and players smooth their block edges afterwards when
//   asked; here the H.263 deblocking filter (8x8 block edges of the luma
//   and chroma planes, horizontal edges first, its strength by the
//   picture's quantiser) runs on a copy of the decoded picture, so later
//   pictures still predict from the unfiltered one. VP6 and H.264 carry
//   their loop filters in the bitstream, which libavcodec applies; VP6's
//   post-processing levels are not applied.
// - A packet the decoder refuses leaves the last picture standing, as a
//   player keeps showing the last frame it decoded.
// - H.264 is decoded in low-delay mode, so each packet's picture comes out
//   at its own packet; streams with reordered (B) frames show each picture
//   as soon as it is decoded.
#include "videoframes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include <tagwright/modules/shape.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/swfrender.h>
#include <tagwright/tag.h>

#ifdef TAGWRIGHT_VIDEO
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

struct VideoPacket {
    Tag* tag;
    int movieFrame;  // 1-based: the frame whose SHOWFRAME follows the tag
    bool key;
};

uint16_t LittleU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

const char* CodecName(int codec) {
    switch (codec) {
    case 2: return "Sorenson H.263";
    case 3: return "screen video";
    case 4: return "VP6";
    case 5: return "VP6 with alpha";
    case 6: return "screen video 2";
    case 7: return "H.264";
    default: return "unknown";
    }
}

// Whether the packet (the VIDEOFRAME after its stream id and frame number)
// can be decoded without the frames before it.
bool IsKeyPacket(int codec, const uint8_t* p, size_t n) {
    switch (codec) {
    case 2: {
        // 17-bit start code, 5-bit version, 8-bit temporal reference, 3-bit
        // size code (0 and 1 followed by 8- or 16-bit sizes), 2-bit type.
        if (n < 4) return false;
        auto field = [&](size_t at, int count) {
            int v = 0;
            for (size_t i = at; i < at + size_t(count); ++i) v = v << 1 | (i / 8 < n ? p[i / 8] >> (7 - i % 8) & 1 : 0);
            return v;
        };
        const int size = field(30, 3);
        const size_t skip = size == 0 ? 16 : size == 1 ? 32 : 0;
        return field(33 + skip, 2) == 0;
    }
    case 3:
    case 6: {
        // Block sizes and the picture size (screen video 2: a flags byte
        // more), then one 16-bit length per block, each block of screen
        // video 2 opening with its flags. A key frame carries every block,
        // none of them coded against the previous frame or key frame.
        const size_t header = codec == 6 ? 5 : 4;
        if (n < header) return false;
        const int bw = ((p[0] >> 4) + 1) * 16, w = (p[0] & 15) << 8 | p[1];
        const int bh = ((p[2] >> 4) + 1) * 16, h = (p[2] & 15) << 8 | p[3];
        const long blocks = long((w + bw - 1) / bw) * ((h + bh - 1) / bh);
        size_t at = header;
        for (long b = 0; b < blocks; ++b) {
            if (at + 2 > n) return false;
            const size_t size = size_t(p[at]) << 8 | p[at + 1];
            if (size == 0) return false;
            if (codec == 6 && (at + 3 > n || (p[at + 2] & 0x05))) return false;  // a difference, or primed
            at += 2 + size;
        }
        return blocks > 0 && at <= n;
    }
    case 4: return n >= 1 && !(p[0] & 0x80);
    case 5: return n >= 4 && !(p[3] & 0x80);  // after the 24-bit offset to the alpha data
    case 7: {
        // A packet of NAL units (type 1) with 4-byte lengths, as writers of
        // these streams use; an IDR slice (NAL type 5) starts a sequence.
        if (n < 4 || p[0] != 1) return false;
        for (size_t at = 4; at + 5 <= n;) {
            const size_t size = size_t(p[at]) << 24 | size_t(p[at + 1]) << 16 | size_t(p[at + 2]) << 8 | p[at + 3];
            if ((p[at + 4] & 0x1F) == 5) return true;
            if (size > n - at - 4) return false;
            at += 4 + size;
        }
        return false;
    }
    default: return false;
    }
}

// The fields of a Sorenson H.263 picture header that the deblocking filter
// needs, from the packet after the VIDEOFRAME's stream id and frame number:
// 17-bit start code, 5-bit version, 8-bit temporal reference, 3-bit size
// code (0 and 1 followed by 8- or 16-bit sizes), 2-bit type, then the
// deblocking flag and the 5-bit quantiser.
struct H263Header {
    bool deblock = false;
    int quant = 0;  // 1..31; 0 for a header too short to hold it
};

H263Header ReadH263Header(const uint8_t* p, size_t n) {
    auto field = [&](size_t at, int count) {
        int v = 0;
        for (size_t i = at; i < at + size_t(count); ++i) v = v << 1 | (i / 8 < n ? p[i / 8] >> (7 - i % 8) & 1 : 0);
        return v;
    };
    const int size = field(30, 3);
    const size_t at = 35 + (size == 0 ? 16 : size == 1 ? 32 : 0);
    if ((at + 6 + 7) / 8 > n) return {};
    return H263Header{field(at, 1) != 0, field(at + 1, 5)};
}

// The H.263 deblocking filter at one place of an edge: a, b | c, d are the
// pixels on either side of it at c[-2 step], c[-step] | c[0], c[step]. The
// correction of b and c ramps down to none for steps beyond twice the
// strength (real edges of the picture stay); a and d move by at most half
// of it. Divisions round down (arithmetic shifts), as Ruffle's filter does:
// rounding towards zero puts 6% of a blocky picture's pixels more than 4
// levels from Ruffle's, rounding down 0.6%.
inline void FilterAt(uint8_t* c, ptrdiff_t step, int strength) {
    const int a = c[-2 * step], b = c[-step], cc = c[0], d = c[step];
    const int delta = (a - d + 4 * (cc - b)) >> 3;
    const int size = std::abs(delta);
    const int ramp = std::max(0, std::min(size, 2 * strength - size));
    const int d1 = delta < 0 ? -ramp : ramp;
    c[-step] = uint8_t(std::clamp(b + d1, 0, 255));
    c[0] = uint8_t(std::clamp(cc - d1, 0, 255));
    const int limit = std::abs(d1) >> 1;
    const int d2 = std::clamp((a - d) >> 2, -limit, limit);
    c[-2 * step] = uint8_t(a - d2);
    c[step] = uint8_t(d + d2);
}

// Every inner 8x8 block edge of a w x h plane, horizontal edges first (each
// along its row), then the vertical ones row by row, in memory order.
void DeblockPlane(uint8_t* plane, ptrdiff_t stride, int w, int h, int strength) {
    for (int y = 8; y + 2 <= h; y += 8) {
        uint8_t* row = plane + y * stride;
        for (int x = 0; x < w; ++x) FilterAt(row + x, stride, strength);
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* row = plane + y * stride;
        for (int x = 8; x + 2 <= w; x += 8) FilterAt(row + x, 1, strength);
    }
}

// The filter's strength by quantiser (1..31).
constexpr std::array<uint8_t, 32> kDeblockStrength = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5,  5,  6,  6,  7,  7,
                                                       7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};

}  // namespace

struct VideoStreamState {
    Tag* definition = nullptr;
    int codec = 0;
    int width = 0, height = 0;  // stated in the definition
    bool smoothing = false;
    int deblocking = 0;  // the definition's level, 0..7
    std::vector<VideoPacket> packets;
    int fed = -1;        // the last packet given to the decoder
    int converted = -1;  // the packet whose picture `shown` holds
    bool decoded = false;  // the decoder has given a picture since its start
    Rgba* shown = nullptr;     // rgbRows itself where its rows have no padding, else pixels
    std::vector<Rgba> pixels;  // the picture in unpadded rows, when rgbRows has padding
    int pictureWidth = 0, pictureHeight = 0;
    bool unusable = false;
#ifdef TAGWRIGHT_VIDEO
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;    // the latest picture
    AVFrame* scratch = nullptr;  // receives pictures
    AVPacket* packet = nullptr;
    H263Header fedHeader, shownHeader;  // of the packet fed last, of the picture in `frame`
    std::vector<uint8_t> deblocked;     // the picture's planes, filtered
    SwsContext* scaler = nullptr;
    int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
    uint8_t* rgbRows = nullptr;  // libswscale's output, padded rows
    size_t rgbRowsSize = 0;

    ~VideoStreamState() {
        av_free(rgbRows);
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&scratch);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }

    AVCodecID CodecId() const {
        switch (codec) {
        case 2: return AV_CODEC_ID_FLV1;
        case 3: return AV_CODEC_ID_FLASHSV;
        case 4: return AV_CODEC_ID_VP6F;
        case 5: return AV_CODEC_ID_VP6A;
        case 6: return AV_CODEC_ID_FLASHSV2;
        case 7: return AV_CODEC_ID_H264;
        default: return AV_CODEC_ID_NONE;
        }
    }

    // The packet's codec data, or none for a packet that carries no picture.
    bool Payload(const VideoPacket& vp, const uint8_t** data, size_t* size) const {
        const uint8_t* p = vp.tag->data + 4;
        size_t n = vp.tag->length - 4;
        if (codec == 7) {
            // Packet type, 24-bit composition time, then the NAL units; the
            // other types (configuration, end of sequence) draw nothing.
            if (n < 4 || p[0] != 1) return false;
            p += 4, n -= 4;
        }
        if (n == 0) return false;
        *data = p, *size = n;
        return true;
    }

    bool Open() {
        const AVCodec* decoder = avcodec_find_decoder(CodecId());
        if (!decoder) return false;
        context = avcodec_alloc_context3(decoder);
        frame = av_frame_alloc();
        scratch = av_frame_alloc();
        packet = av_packet_alloc();
        if (!context || !frame || !scratch || !packet) return false;
        context->thread_count = 1;
        context->max_pixels = kMaxVideoPixels;
        // Sizes come from the bitstreams; screen video refuses pictures of
        // another size than the context's, so the definition's stays out.
        if (codec == 7) {
            context->flags |= AV_CODEC_FLAG_LOW_DELAY;
            // The first configuration record of the stream (packet type 0).
            for (const VideoPacket& vp : packets) {
                const uint8_t* p = vp.tag->data + 4;
                const size_t n = vp.tag->length - 4;
                if (n <= 4 || p[0] != 0) continue;
                context->extradata = static_cast<uint8_t*>(av_mallocz(n - 4 + AV_INPUT_BUFFER_PADDING_SIZE));
                if (!context->extradata) return false;
                memcpy(context->extradata, p + 4, n - 4);
                context->extradata_size = int(n - 4);
                break;
            }
        }
        return avcodec_open2(context, decoder, nullptr) == 0;
    }

    void Receive() {
        while (avcodec_receive_frame(context, scratch) == 0) {
            if (long(scratch->width) * scratch->height > kMaxVideoPixels || scratch->width <= 0 ||
                scratch->height <= 0) {
                av_frame_unref(scratch);
                continue;
            }
            av_frame_unref(frame);
            av_frame_move_ref(frame, scratch);
            shownHeader = fedHeader;
            decoded = true;
        }
    }

    void Feed(int index) {
        fed = index;
        const uint8_t* data;
        size_t size;
        if (!Payload(packets[size_t(index)], &data, &size)) return;
        if (codec == 2) fedHeader = ReadH263Header(data, size);
        if (av_new_packet(packet, int(size)) < 0) return;
        memcpy(packet->data, data, size);
        if (packets[size_t(index)].key) packet->flags |= AV_PKT_FLAG_KEY;
        int rc = avcodec_send_packet(context, packet);
        if (rc == AVERROR(EAGAIN)) {
            Receive();
            rc = avcodec_send_packet(context, packet);
        }
        av_packet_unref(packet);
        Receive();
    }

    void Restart() {
        avcodec_flush_buffers(context);
        av_frame_unref(frame);
        decoded = false;
        converted = -1;
    }

    bool Deblocks() const {
        if (codec != 2 || frame->format != AV_PIX_FMT_YUV420P || shownHeader.quant == 0) return false;
        return deblocking == 0 ? shownHeader.deblock : deblocking == 2;
    }

    // The planes of the latest picture, deblocked into `deblocked` where
    // the stream asks for it, else the decoder's own.
    void Planes(const uint8_t* planes[4], int strides[4]) {
        for (int i = 0; i < 4; ++i) planes[i] = frame->data[i], strides[i] = frame->linesize[i];
        if (!Deblocks()) return;
        const int w = frame->width, h = frame->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
        deblocked.resize(size_t(w) * size_t(h) + 2 * size_t(cw) * size_t(ch));
        const int sizes[3][2] = {{w, h}, {cw, ch}, {cw, ch}};
        const int strength = kDeblockStrength[size_t(shownHeader.quant)];
        uint8_t* at = deblocked.data();
        for (int i = 0; i < 3; ++i) {
            const auto [pw, ph] = sizes[i];
            for (int y = 0; y < ph; ++y)
                memcpy(at + size_t(y) * size_t(pw), frame->data[i] + ptrdiff_t(y) * frame->linesize[i], size_t(pw));
            DeblockPlane(at, pw, pw, ph, strength);
            planes[i] = at, strides[i] = pw;
            at += size_t(pw) * size_t(ph);
        }
    }

    // The latest picture as premultiplied Rgba (alpha first: libswscale's
    // ARGB), from studio-range BT.601 for the YUV formats.
    bool Convert() {
        const int w = frame->width, h = frame->height;
        const AVPixelFormat format = AVPixelFormat(frame->format);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        if (!desc) return false;
        if (!scaler || w != scalerWidth || h != scalerHeight || format != scalerFormat) {
            sws_freeContext(scaler);
            scaler = sws_getContext(w, h, format, w, h, AV_PIX_FMT_ARGB, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!scaler) return false;
            scalerWidth = w, scalerHeight = h, scalerFormat = format;
            if (!(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
                const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
                sws_setColorspaceDetails(scaler, bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
            }
        }
        // libswscale's vector paths write whole groups of pixels past a
        // row's end: rows of 64-byte multiples and a row to spare. Where
        // that is the picture's own row (widths of multiples of 16) the
        // renderer takes the rows as they are, else they are copied into
        // unpadded rows.
        const size_t stride = (size_t(w) * 4 + 63) & ~size_t(63);
        if (!rgbRows || rgbRowsSize < stride * (size_t(h) + 1)) {
            av_free(rgbRows);
            rgbRowsSize = stride * (size_t(h) + 1);
            rgbRows = static_cast<uint8_t*>(av_malloc(rgbRowsSize));
            if (!rgbRows) return false;
        }
        uint8_t* dst[4] = {rgbRows, nullptr, nullptr, nullptr};
        const int dstStride[4] = {int(stride), 0, 0, 0};
        const uint8_t* planes[4];
        int strides[4];
        Planes(planes, strides);
        sws_scale(scaler, planes, strides, 0, h, dst, dstStride);
        if (stride == size_t(w) * 4) {
            shown = reinterpret_cast<Rgba*>(rgbRows);
        } else {
            pixels.resize(size_t(w) * size_t(h));
            for (int y = 0; y < h; ++y)
                memcpy(&pixels[size_t(y) * size_t(w)], rgbRows + size_t(y) * stride, size_t(w) * 4);
            shown = pixels.data();
        }
        if (desc->flags & AV_PIX_FMT_FLAG_ALPHA) {
            for (Rgba* p = shown; p < shown + size_t(w) * size_t(h); ++p) {
                p->r = uint8_t((p->r * p->a + 127) / 255);
                p->g = uint8_t((p->g * p->a + 127) / 255);
                p->b = uint8_t((p->b * p->a + 127) / 255);
            }
        }
        pictureWidth = w, pictureHeight = h;
        return true;
    }
#endif
};

#ifdef TAGWRIGHT_VIDEO
// Loading libavcodec's dependencies leaves errno set (a file they look for
// and do not find); the library's zlib messages print errno as they find
// it, so the program starts with it clear, as it does without libavcodec.
// Shared libraries are initialised before this.
const bool kErrnoCleared = (errno = 0, true);
#endif

VideoFrames::VideoFrames(Movie* movie, const char* name) : movie_(movie), name_(name) {
#ifdef TAGWRIGHT_VIDEO
    // Damaged packets are expected and told apart by results; the decoders'
    // own complaints would only repeat them.
    av_log_set_level(AV_LOG_QUIET);
#endif
}

VideoFrames::~VideoFrames() = default;

void VideoFrames::Note(const std::string& key, const std::string& what) {
    if (quiet_ || !noted_.insert(key).second) return;
    fprintf(stderr, "stillreel: note: %s: %s\n", name_.c_str(), what.c_str());
}

VideoStreamState* VideoFrames::Stream(int id) {
    if (!indexed_) {
        indexed_ = true;
        int frame = 1;
        TagWalk w;
        swf_TagWalkBegin(&w, movie_->firstTag);
        while (Tag* t = swf_TagWalkNext(&w)) {
            if (w.level > 0) continue;  // a sprite's content
            if (t->id == ST_SHOWFRAME) frame++;
            if ((t->id != ST_DEFINEVIDEOSTREAM && t->id != ST_VIDEOFRAME) || t->length < 4) continue;
            auto& s = streams_[LittleU16(t->data)];
            if (!s) s = std::make_unique<VideoStreamState>();
            if (t->id == ST_VIDEOFRAME) {
                s->packets.push_back(VideoPacket{t, frame, false});
            } else if (!s->definition && t->length >= 10) {
                // The first definition counts; frames before it are the stream's too.
                s->definition = t;
                s->width = LittleU16(t->data + 4), s->height = LittleU16(t->data + 6);
                s->smoothing = t->data[8] & 1;
                s->deblocking = t->data[8] >> 1 & 7;
                s->codec = t->data[9];
            }
        }
        for (auto& [sid, s] : streams_) {
            for (size_t i = 0; i < s->packets.size(); ++i) {
                const Tag* t = s->packets[i].tag;
                s->packets[i].key = i == 0 || IsKeyPacket(s->codec, t->data + 4, t->length - 4);
            }
        }
    }
    auto it = streams_.find(id);
    if (it == streams_.end() || !it->second->definition) return nullptr;
    VideoStreamState* s = it->second.get();
#ifdef TAGWRIGHT_VIDEO
    if (!s->context && !s->unusable && !s->Open()) s->unusable = true;
    if (s->unusable)
        Note("codec " + std::to_string(s->codec), "video codec " + std::to_string(s->codec) + " (" +
                                                      CodecName(s->codec) + ") cannot be decoded by this build");
#else
    s->unusable = true;
    (void)CodecName;
    Note("build", "video is not drawn: this build has no video decoder");
#endif
    return s->unusable ? nullptr : s;
}

VideoShown VideoFrames::Picture(int id, int frame, VideoPicture* picture) {
    VideoStreamState* s = Stream(id);
    // Frames only inside sprites are not read: such a stream stays the
    // empty rectangle it was, with its note.
    if (!s || s->packets.empty()) return VideoShown::kUndecodable;
    if (s->width == 0 || s->height == 0) return VideoShown::kNothing;
    // The last packet up to the frame, and the last key frame up to that.
    auto after = std::upper_bound(s->packets.begin(), s->packets.end(), frame,
                                  [](int f, const VideoPacket& p) { return f < p.movieFrame; });
    const int last = int(after - s->packets.begin()) - 1;
    if (last < 0) return VideoShown::kNothing;
#ifdef TAGWRIGHT_VIDEO
    if (last != s->converted) {
        int key = last;
        while (key > 0 && !s->packets[size_t(key)].key) key--;
        int from = s->fed + 1;
        if (s->fed < key || s->fed > last) {
            s->Restart();
            from = key;
        }
        for (int i = from; i <= last; ++i) s->Feed(i);
        if (!s->decoded) return VideoShown::kNothing;
        if (!s->Convert()) return VideoShown::kNothing;
        s->converted = last;
    }
    picture->pixels = s->shown;
    picture->width = s->pictureWidth, picture->height = s->pictureHeight;
    picture->streamWidth = s->width, picture->streamHeight = s->height;
    picture->smoothing = s->smoothing;
    return VideoShown::kPicture;
#else
    (void)picture;
    return VideoShown::kUndecodable;
#endif
}

bool DrawVideoFrame(VideoFrames& video, bool quiet, RenderBuffer* buf, int id, int frame, const Matrix& m,
                    const ColorTransform& cx) {
    video.SetQuiet(quiet);
    VideoPicture picture;
    const VideoShown shown = video.Picture(id, frame, &picture);
    if (shown == VideoShown::kUndecodable) return false;
    if (shown == VideoShown::kNothing || !buf) return true;
    // The stream's rectangle, filled with the picture stretched to it.
    const int32_t w = picture.streamWidth * 20, h = picture.streamHeight * 20;
    FillStyle fill{};
    fill.kind = picture.smoothing ? FILL_CLIPPED : FILL_CLIPPED_HARD;
    fill.bitmapId = uint16_t(id);
    // A tiny picture stretched to a stated 65535 pixels needs more than a
    // 16.16 scale holds: the scale stops at its largest value.
    auto scale = [](double v) { return int32_t(std::min(std::lround(v * 65536.0), 2147483647L)); };
    fill.matrix = Matrix{scale(double(w) / picture.width), 0, 0, 0, scale(double(h) / picture.height), 0};
    if (!picture.smoothing) {
        // The renderer takes an unsmoothed texel under the pixel's top-left
        // corner; the picture moved half a pixel (10 twips on stillreel's
        // raster) up and left puts the pixel's centre there instead. The
        // move is in the stream's own twips, through the placement's inverse,
        // rounded to whole twips (within 0.1 pixel up to a scale of 4).
        const double a = m.sx, b = m.r1, c = m.r0, d = m.sy, det = (a * d - b * c) / 65536.0;
        if (std::fabs(det) > 1e-9) {
            auto twips = [](double v) { return int32_t(std::clamp(std::lround(v), -(1L << 30), 1L << 30)); };
            fill.matrix.tx = twips((b - d) * 10 / det);
            fill.matrix.ty = twips((c - a) * 10 / det);
        }
    }
    const int32_t corners[5][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
    OutlineSegment segments[5];
    for (int i = 0; i < 5; ++i)
        segments[i] = OutlineSegment{i ? SEG_LINE : SEG_MOVE, corners[i][0], corners[i][1], 0, 0, 0, 1, 0,
                                     i < 4 ? &segments[i + 1] : nullptr};
    ShapeOutline outline{};
    outline.fillStyles = &fill;
    outline.fillStyleCount = 1;
    outline.segments = segments;
    swf_RenderAddBitmap(buf, id, picture.pixels, picture.width, picture.height);
    swf_RenderDrawShape(buf, &outline, &m, &cx);
    return true;
}
