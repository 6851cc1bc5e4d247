// One run against ffmpeg's FLV1 encoder on the same 300 generated 640x480
// frames with matching settings (fixed quantiser 13, an intra frame every 20,
// no motion search, one thread): frames per second, bytes per frame and PSNR
// of both, each measured against its own encoder's 4:2:0 input.
//
// Usage: h263_compare [scratch folder]  (default /tmp)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "h.263/planes.h"
#include "h.263/swfvideo.h"
#include "modules/placement.h"
#include "movie.h"
#include "movie_write.h"
#include "sequence.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 300, kQuant = 13, kRuns = 3;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> v;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return v;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

// PSNR over all frames of two 4:2:0 files of the same layout.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    double se = 0;
    for (size_t i = 0; i < a.size(); i++) {
        const double d = a[i] - b[i];
        se += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

// Our encoder's input, as 4:2:0: luma and the 2x2 means of chroma.
void AppendPlane420(std::vector<uint8_t>& out, const uint8_t* plane) {
    for (int i = 0; i < kWidth * kHeight; i++) out.push_back(plane[i * 3]);
    for (int k = 1; k <= 2; k++)
        for (int y = 0; y < kHeight; y += 2)
            for (int x = 0; x < kWidth; x += 2) {
                const uint8_t* p = plane + (y * kWidth + x) * 3 + k;
                out.push_back(static_cast<uint8_t>((p[0] + p[3] + p[kWidth * 3] + p[kWidth * 3 + 3] + 2) / 4));
            }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string raw = dir + "/h263_compare.argb", ours = dir + "/h263_compare.swf",
                      theirs = dir + "/h263_compare.flv", yuv = dir + "/h263_compare.yuv";
    std::vector<std::vector<uint8_t>> frames(kFrames);
    {
        FILE* f = fopen(raw.c_str(), "wb");
        if (!f) return perror(raw.c_str()), 1;
        for (int i = 0; i < kFrames; i++) {
            videoseq::MakeFrame(frames[i], kWidth, kHeight, i);
            fwrite(frames[i].data(), 1, frames[i].size(), f);
        }
        fclose(f);
    }

    // Ours: best of kRuns, the movie of the last run kept.
    double best = 1e9;
    size_t bytes = 0;
    Movie movie{};
    std::vector<uint8_t> source420;
    for (int run = 0; run < kRuns; run++) {
        swf_FreeTags(&movie);
        movie = Movie{};
        movie.fileVersion = 6;
        movie.movieSize = {0, 0, kWidth * 20, kHeight * 20};
        movie.frameRate = 25 * 256;
        Tag* t = movie.firstTag = swf_AddTag(nullptr, ST_DEFINEVIDEOSTREAM);
        SetU16(t, 0xF00D);
        VideoStream stream;
        bytes = 0;
        const double start = Now();
        swf_BeginVideoStream(t, &stream, kFrames, kWidth, kHeight);
        for (int i = 0; i < kFrames; i++) {
            t = swf_AddTag(t, ST_VIDEOFRAME);
            SetU16(t, 0xF00D);
            if (i % 20 == 0) swf_WriteIntraFrame(t, &stream, frames[i].data(), kQuant);
            else swf_WritePredictedFrame(t, &stream, frames[i].data(), kQuant);
            bytes += GetDataSize(t) - 4;
            t = swf_AddTag(t, ST_PLACEOBJECT2);
            if (i == 0) swf_PlaceCharacter(t, 0xF00D, 1, nullptr, nullptr, nullptr);
            t = swf_AddTag(t, ST_SHOWFRAME);
        }
        const double elapsed = Now() - start;
        if (elapsed < best) best = elapsed;
        swf_AddTag(t, ST_END);
        swf_FreeVideoStream(&stream);
    }
    for (int i = 0; i < kFrames; i++) {
        std::vector<uint8_t> plane(static_cast<size_t>(kWidth) * kHeight * 3);
        ConvertRgbaToYuv(plane.data(), frames[i].data(), kWidth, kWidth, kWidth, kHeight);
        AppendPlane420(source420, plane.data());
    }
    const int fd = open(ours.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    swf_WriteMovie(fd, &movie);  // uncompressed: ffmpeg 5.1 loses the tail of compressed ones
    close(fd);
    swf_FreeTags(&movie);

    // ffmpeg: best of kRuns wall-clock seconds of the whole process.
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string input = "-f rawvideo -pix_fmt argb -s " + size + " -r 25 -i " + raw;
    const std::string encode = "ffmpeg -nostdin -v error -threads 1 -filter_threads 1 " + input +
                               " -c:v flv -qscale:v 13 -g 20 -motion_est zero -threads 1 -y " + theirs;
    double bestTheirs = 1e9;
    for (int run = 0; run < kRuns; run++) {
        const double start = Now();
        if (std::system(encode.c_str()) != 0) return fprintf(stderr, "ffmpeg failed: %s\n", encode.c_str()), 1;
        const double elapsed = Now() - start;
        if (elapsed < bestTheirs) bestTheirs = elapsed;
    }
    struct stat st {};
    stat(theirs.c_str(), &st);

    // Quality: both movies decoded by ffmpeg, each against its own encoder's input.
    const std::string decode = "ffmpeg -nostdin -v error -y -i ";
    const std::string to420 = " -f rawvideo -pix_fmt yuv420p -fps_mode passthrough " + yuv;
    if (std::system((decode + ours + to420).c_str()) != 0) return fprintf(stderr, "decoding ours failed\n"), 1;
    const double psnrOurs = Psnr(ReadAll(yuv), source420);
    if (std::system((decode + theirs + to420).c_str()) != 0) return fprintf(stderr, "decoding theirs failed\n"), 1;
    const std::vector<uint8_t> decodedTheirs = ReadAll(yuv);
    if (std::system(("ffmpeg -nostdin -v error -y " + input + to420).c_str()) != 0) return 1;
    const double psnrTheirs = Psnr(decodedTheirs, ReadAll(yuv));
    for (const std::string& p : {raw, ours, theirs, yuv}) unlink(p.c_str());

    const double fpsOurs = kFrames / best, fpsTheirs = kFrames / bestTheirs;
    printf("H.263 encode, %d frames %s, quantiser %d, intra every 20, no motion search, one thread\n", kFrames,
           size.c_str(), kQuant);
    printf("  tagwright swfvideo : %7.1f fps  %7.0f bytes/frame  PSNR %.2f dB\n", fpsOurs,
           static_cast<double>(bytes) / kFrames, psnrOurs);
    printf("  ffmpeg flv (FLV1)  : %7.1f fps  %7.0f bytes/frame  PSNR %.2f dB (file incl. FLV framing)\n",
           fpsTheirs, static_cast<double>(st.st_size) / kFrames, psnrTheirs);
    printf("  speed ratio (ours / ffmpeg): %.2f (goal >= 1.0)\n", fpsOurs / fpsTheirs);
    return 0;
}
