// The video test movies: one H.263 stream (the library's encoder, as
// photoreel -m codes it) of one intra picture, placed scaled on the stage,
// one case a movie. The cases differ in the stream definition's flags
// (smoothing, deblocking level), in the picture header's deblocking flag and
// in the quantiser.
//
// Usage: player_video_movies FOLDER. 0, or 1 after a message.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <tagwright/h.263/swfvideo.h>

#include "movie_builder.h"

namespace {

constexpr int kWidth = 48, kHeight = 32;  // whole macroblocks: no cropping
constexpr uint16_t kStream = 1;

struct Case {
    const char* name;
    int flags;          // the definition's flags byte: smoothing bit 0, deblocking bits 1..3
    bool packetDeblock;  // the picture header's deblocking flag
    int quant;
    double scale;
};

// A picture of smooth waves of colour, steps of up to about 30 levels from
// texel to texel: scaled up, nearest sampling shows them as steps and
// bilinear sampling as ramps.
std::vector<uint8_t> Waves() {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double r = 128 + 100 * std::sin(x / 3.0), g = 128 + 100 * std::cos(y / 2.5);
            const double b = 128 + 90 * std::sin((x + y) / 4.0);
            rgba.insert(rgba.end(), {255, uint8_t(std::lround(r)), uint8_t(std::lround(g)), uint8_t(std::lround(b))});
        }
    return rgba;
}

// Sets the deblocking flag of the picture after the frame number: the bit
// after the start code (17), version (5), temporal reference (8), size code
// (3), custom size (16 for code 0) and picture type (2).
void SetPictureDeblocking(Tag* frame) {
    constexpr int kBit = 17 + 5 + 8 + 3 + 16 + 2;
    frame->data[4 + kBit / 8] |= uint8_t(0x80 >> (kBit % 8));
}

bool WriteCase(const std::string& dir, const Case& c) {
    MovieBuilder m(Rgba{255, 200, 200, 200});
    Tag* def = m.AddTag(ST_DEFINEVIDEOSTREAM);
    SetU16(def, kStream);
    VideoStream stream{};
    if (swf_BeginVideoStream(def, &stream, 1, kWidth, kHeight) < 0) return false;
    def->data[8] = uint8_t(c.flags);
    Tag* frame = m.AddTag(ST_VIDEOFRAME);
    SetU16(frame, kStream);
    swf_WriteIntraFrame(frame, &stream, Waves().data(), c.quant);
    swf_FreeVideoStream(&stream);
    if (c.packetDeblock) SetPictureDeblocking(frame);
    const double w = kWidth * c.scale, h = kHeight * c.scale;
    m.Place(kStream, 1, Scale(c.scale, c.scale, int32_t(std::lround((160 - w) / 2 * kPx)),
                              int32_t(std::lround((120 - h) / 2 * kPx))));
    return m.Write(dir + "/" + c.name + ".swf");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "Usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    const Case cases[] = {
        {"video-smoothed", 1, false, 2, 8.0 / 3},
        {"video-hard", 0, false, 2, 8.0 / 3},
        {"deblock-none", 0, false, 24, 3},
        {"deblock-packet", 0, true, 24, 3},
        {"deblock-level2", 2 << 1, false, 24, 3},
        {"deblock-off", 1 << 1, true, 24, 3},
        {"deblock-level4", 4 << 1, false, 24, 3},
    };
    for (const Case& c : cases) {
        if (!WriteCase(argv[1], c)) {
            fprintf(stderr, "%s: could not write %s.swf\n", argv[0], c.name);
            return 1;
        }
    }
    return 0;
}
