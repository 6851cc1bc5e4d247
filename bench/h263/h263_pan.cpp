// The motion search against ffmpeg's FLV1 encoder with its default motion
// estimation, on a generated camera pan (videoseq::MakePanFrame: 300 frames
// 640x480, the view moving 1.75 pixels a frame with an object moving the
// other way), both at quantiser 13 with an intra frame every 20 on one
// thread: bytes of the coded pictures, PSNR of ffmpeg's decode of each
// against the same 4:2:0 source, and encoding time. For the time both
// encoders start from the same RGBA frames and convert them (ffmpeg reads
// them from pan.argb, ours from memory); for bytes and PSNR ffmpeg is given
// the 4:2:0 source that PSNR is measured against, so that its own colour
// conversion does not count against it.
//
// Usage: h263_pan [scratch folder [vector level]]: the whole comparison, in
// interleaved rounds (default /tmp; levels as in vector_level.h).
//        h263_pan make FOLDER: writes pan.argb and pan.yuv (the sources).
//        h263_pan encode FOLDER [level [motion]]: encodes pan.argb into
// pan.swf (motion 1, the default, searches; 0 does not), so that both
// encoders can be timed as whole processes on the same files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "h.263/planes.h"
#include <tagwright/h.263/swfvideo.h>
#include <tagwright/modules/placement.h>
#include <tagwright/movie.h>
#include <tagwright/movie_write.h>
#include "compare_util.h"
#include "sequence.h"
#include "vector_level.h"

namespace {

using videobench::AppendPlane420;
using videobench::CpuNow;
using videobench::Psnr;
using videobench::ReadAll;
using videobench::RunTimed;

constexpr int kWidth = 640, kHeight = 480, kFrames = 300, kQuant = 13, kRounds = 5;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 4;

struct Encoded {
    Movie movie{};
    size_t bytes = 0;  // the coded pictures, without tag id and frame number
    size_t intraBytes = 0;  // of which the intra pictures'
};

// Encodes the frames that frame(i) returns, i = 0 .. kFrames - 1 in order.
template <class FrameSource>
Encoded Encode(FrameSource frame, bool motion) {
    Encoded e;
    e.movie.fileVersion = 6;
    e.movie.movieSize = {0, 0, kWidth * 20, kHeight * 20};
    e.movie.frameRate = 25 * 256;
    Tag* t = e.movie.firstTag = swf_AddTag(nullptr, ST_DEFINEVIDEOSTREAM);
    SetU16(t, 0xF00D);
    VideoStream stream;
    swf_BeginVideoStream(t, &stream, kFrames, kWidth, kHeight);
    stream.domotion = motion;
    for (int i = 0; i < kFrames; i++) {
        const uint8_t* rgba = frame(i);
        if (!rgba) break;
        t = swf_AddTag(t, ST_VIDEOFRAME);
        SetU16(t, 0xF00D);
        if (i % 20 == 0) swf_WriteIntraFrame(t, &stream, rgba, kQuant);
        else swf_WritePredictedFrame(t, &stream, rgba, kQuant);
        e.bytes += GetDataSize(t) - 4;
        if (i % 20 == 0) e.intraBytes += GetDataSize(t) - 4;
        t = swf_AddTag(t, ST_PLACEOBJECT2);
        if (i == 0) swf_PlaceCharacter(t, 0xF00D, 1, nullptr, nullptr, nullptr);
        t = swf_AddTag(t, ST_SHOWFRAME);
    }
    swf_AddTag(t, ST_END);
    swf_FreeVideoStream(&stream);
    return e;
}

bool Save(Movie* movie, const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = swf_WriteMovie(fd, movie) >= 0;  // uncompressed: ffmpeg 5.1 loses the tail of compressed ones
    close(fd);
    return ok;
}

// The bytes of the coded pictures in an FLV file: every video tag's data
// less its one-byte codec header (whose high nibble is 1 for key frames).
Encoded FlvPictureBytes(const std::vector<uint8_t>& flv) {
    Encoded e;
    size_t pos = 13;  // file header and the first previous-tag size
    while (pos + 12 <= flv.size()) {
        const size_t size = static_cast<size_t>(flv[pos + 1]) << 16 | flv[pos + 2] << 8 | flv[pos + 3];
        if (flv[pos] == 9 && size > 0) {
            e.bytes += size - 1;
            if (flv[pos + 11] >> 4 == 1) e.intraBytes += size - 1;
        }
        pos += 11 + size + 4;
    }
    return e;
}

std::vector<uint8_t> MakeSources(const std::string& dir) {
    std::vector<uint8_t> frames(kFrameBytes * kFrames), source420, rgba;
    std::vector<uint8_t> plane(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int i = 0; i < kFrames; i++) {
        videoseq::MakePanFrame(rgba, kWidth, kHeight, i);
        std::memcpy(frames.data() + kFrameBytes * i, rgba.data(), kFrameBytes);
        ConvertRgbaToYuv(plane.data(), rgba.data(), kWidth, kWidth, kWidth, kHeight);
        AppendPlane420(source420, plane.data(), kWidth, kHeight, 0);
    }
    for (const auto& [name, data] : {std::pair{"/pan.argb", &frames}, std::pair{"/pan.yuv", &source420}}) {
        FILE* f = fopen((dir + name).c_str(), "wb");
        if (!f || fwrite(data->data(), 1, data->size(), f) != data->size()) {
            perror((dir + name).c_str());
            exit(1);
        }
        fclose(f);
    }
    return frames;
}

// ffmpeg's encode of pan.yuv (rgba false) or pan.argb into `out`.
std::string FfmpegEncode(const std::string& dir, bool rgba, const std::string& out) {
    return std::string("ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -f rawvideo -pix_fmt ") +
           (rgba ? "rgba" : "yuv420p") + " -s " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
           " -r 25 -i " + dir + (rgba ? "/pan.argb" : "/pan.yuv") + " -c:v flv -qscale:v 13 -g 20 -threads 1 -y " +
           dir + out;
}

// PSNR of ffmpeg's decode of a movie against the source; -1 when it fails.
double DecodedPsnr(const std::string& dir, const std::string& movie, const std::vector<uint8_t>& source) {
    const std::string command = "ffmpeg -nostdin -v error -y -i " + movie +
                                " -f rawvideo -pix_fmt yuv420p -fps_mode passthrough " + dir + "/pan.out.yuv";
    if (std::system(command.c_str()) != 0) return -1;
    const double psnr = Psnr(ReadAll(dir + "/pan.out.yuv"), source);
    unlink((dir + "/pan.out.yuv").c_str());
    return psnr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "make") == 0) {
        MakeSources(argv[2]);
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "encode") == 0) {
        const std::string dir = argv[2];
        videobench::ApplyVectorLevel(argc > 3 ? argv[3] : nullptr);
        // One frame read at a time, as a program reading frames from a
        // file or a pipe would, and as ffmpeg reads its input.
        FILE* in = fopen((dir + "/pan.argb").c_str(), "rb");
        if (!in) return fprintf(stderr, "run h263_pan make %s first\n", argv[2]), 1;
        std::vector<uint8_t> buffer(kFrameBytes);
        int read = 0;
        Encoded e = Encode(
            [&](int) -> const uint8_t* {
                if (fread(buffer.data(), 1, kFrameBytes, in) != kFrameBytes) return nullptr;
                read++;
                return buffer.data();
            },
            argc > 4 ? std::atoi(argv[4]) != 0 : true);
        fclose(in);
        if (read != kFrames) return fprintf(stderr, "pan.argb is short: run h263_pan make %s\n", argv[2]), 1;
        const bool ok = Save(&e.movie, dir + "/pan.swf");
        swf_FreeTags(&e.movie);
        return ok ? 0 : 1;
    }
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const int level = videobench::ApplyVectorLevel(argc > 2 ? argv[2] : nullptr);
    const std::vector<uint8_t> frames = MakeSources(dir);
    const std::vector<uint8_t> source = ReadAll(dir + "/pan.yuv");
    auto atFrame = [&frames](int i) { return frames.data() + kFrameBytes * i; };

    // Rounds of one run each, ours then ffmpeg's, so that both meet the same
    // load; the best round of each counts, in CPU seconds.
    double ours = 1e9, theirs = 1e9;
    Encoded e;
    for (int round = 0; round < kRounds; round++) {
        swf_FreeTags(&e.movie);
        const double start = CpuNow();
        e = Encode(atFrame, true);
        ours = std::min(ours, CpuNow() - start);
        double cpu = 0;
        if (!RunTimed(FfmpegEncode(dir, true, "/pan.rgba.flv"), &cpu)) return fprintf(stderr, "ffmpeg failed\n"), 1;
        theirs = std::min(theirs, cpu);
    }
    if (std::system(FfmpegEncode(dir, false, "/pan.flv").c_str()) != 0) return fprintf(stderr, "ffmpeg failed\n"), 1;
    if (!Save(&e.movie, dir + "/pan.swf")) return perror("pan.swf"), 1;
    swf_FreeTags(&e.movie);
    Encoded still = Encode(atFrame, false);
    if (!Save(&still.movie, dir + "/pan.still.swf")) return perror("pan.still.swf"), 1;
    swf_FreeTags(&still.movie);

    const double psnrOurs = DecodedPsnr(dir, dir + "/pan.swf", source);
    const double psnrStill = DecodedPsnr(dir, dir + "/pan.still.swf", source);
    const double psnrTheirs = DecodedPsnr(dir, dir + "/pan.flv", source);
    const Encoded flv = FlvPictureBytes(ReadAll(dir + "/pan.flv"));
    const size_t bytesTheirs = flv.bytes;
    for (const char* name : {"/pan.argb", "/pan.yuv", "/pan.swf", "/pan.still.swf", "/pan.flv", "/pan.rgba.flv"})
        unlink((dir + name).c_str());

    printf("H.263 on a camera pan, %d frames %dx%d, quantiser %d, intra every 20, one thread\n", kFrames, kWidth,
           kHeight, kQuant);
    printf("  (best of %d interleaved rounds, CPU seconds from the same RGBA frames; ffmpeg's is its whole\n"
           "   process, ours the encoding in this one; encoder vector level %d of 0 SSE2, 1 AVX2, 2 AVX-512)\n",
           kRounds, level);
    constexpr int kIntra = (kFrames + 19) / 20;
    printf("  tagwright, motion search : %7.1f fps CPU  %6zu bytes/frame (intra %zu, predicted %zu)  PSNR %.2f dB\n",
           kFrames / ours, e.bytes / kFrames, e.intraBytes / kIntra, (e.bytes - e.intraBytes) / (kFrames - kIntra),
           psnrOurs);
    printf("  tagwright, no search     :                  %6zu bytes/frame (intra %zu, predicted %zu)  PSNR %.2f dB\n",
           still.bytes / kFrames, still.intraBytes / kIntra, (still.bytes - still.intraBytes) / (kFrames - kIntra),
           psnrStill);
    printf("  ffmpeg flv (default ME)  : %7.1f fps CPU  %6zu bytes/frame (intra %zu, predicted %zu)  PSNR %.2f dB\n",
           kFrames / theirs, flv.bytes / kFrames, flv.intraBytes / kIntra, (flv.bytes - flv.intraBytes) / (kFrames - kIntra),
           psnrTheirs);
    printf("  ours / ffmpeg: bytes %.3f (goal <= 1), PSNR %+.2f dB (goal >= 0), speed %.2f (goal >= 1)\n",
           static_cast<double>(e.bytes) / bytesTheirs, psnrOurs - psnrTheirs, theirs / ours);
    return 0;
}
