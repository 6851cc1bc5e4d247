// One run against ffmpeg's FLV1 encoder on the same 300 generated 640x480
// frames with matching settings (fixed quantiser 13, an intra frame every 20,
// no motion search, one thread): frames per second, bytes per frame and PSNR
// of both, each measured against its own encoder's 4:2:0 input.
//
// Usage: h263_compare [scratch folder [vector level]]  (default /tmp; level 0
// keeps the encoder to SSE2, 1 to AVX2, 2 allows AVX-512; without a level,
// $H263_LEVEL or 2, see vector_level.h)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "h.263/planes.h"
#include <tagwright/h.263/swfvideo.h>
#include "h.263/transform.h"
#include <tagwright/modules/placement.h>
#include <tagwright/movie.h>
#include <tagwright/movie_write.h>
#include "compare_util.h"
#include "sequence.h"
#include "vector_level.h"

namespace {

using videobench::AppendPlane420;
using videobench::CpuNow;
using videobench::Now;
using videobench::Psnr;
using videobench::ReadAll;
using videobench::RunTimed;

constexpr int kWidth = 640, kHeight = 480, kFrames = 300, kQuant = 13, kRounds = 5;

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const int level = videobench::ApplyVectorLevel(argc > 2 ? argv[2] : nullptr);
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

    // Rounds of one run each, ours then ffmpeg's, so that both meet the same
    // load; the best round of each counts, in wall-clock and in CPU seconds.
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string input = "-f rawvideo -pix_fmt argb -s " + size + " -r 25 -i " + raw;
    const std::string encode = "ffmpeg -nostdin -v error -threads 1 -filter_threads 1 " + input +
                               " -c:v flv -qscale:v 13 -g 20 -motion_est zero -threads 1 -y " + theirs;
    double best = 1e9, bestCpu = 1e9, bestTheirs = 1e9, bestTheirsCpu = 1e9;
    size_t bytes = 0;
    Movie movie{};
    for (int round = 0; round < kRounds; round++) {
        swf_FreeTags(&movie);
        movie = Movie{};
        movie.fileVersion = 6;
        movie.movieSize = {0, 0, kWidth * 20, kHeight * 20};
        movie.frameRate = 25 * 256;
        Tag* t = movie.firstTag = swf_AddTag(nullptr, ST_DEFINEVIDEOSTREAM);
        SetU16(t, 0xF00D);
        VideoStream stream;
        bytes = 0;
        const double start = Now(), startCpu = CpuNow();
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
        best = std::min(best, Now() - start);
        bestCpu = std::min(bestCpu, CpuNow() - startCpu);
        swf_AddTag(t, ST_END);
        swf_FreeVideoStream(&stream);

        double cpu = 0;
        const double startTheirs = Now();
        if (!RunTimed(encode, &cpu)) return fprintf(stderr, "ffmpeg failed: %s\n", encode.c_str()), 1;
        bestTheirs = std::min(bestTheirs, Now() - startTheirs);
        bestTheirsCpu = std::min(bestTheirsCpu, cpu);
    }
    std::vector<uint8_t> source420;
    for (int i = 0; i < kFrames; i++) {
        std::vector<uint8_t> plane(static_cast<size_t>(kWidth) * kHeight * 3);
        ConvertRgbaToYuv(plane.data(), frames[i].data(), kWidth, kWidth, kWidth, kHeight);
        AppendPlane420(source420, plane.data(), kWidth, kHeight, 2);
    }
    const int fd = open(ours.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    swf_WriteMovie(fd, &movie);  // uncompressed: ffmpeg 5.1 loses the tail of compressed ones
    close(fd);
    swf_FreeTags(&movie);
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

    printf("H.263 encode, %d frames %s, quantiser %d, intra every 20, no motion search, one thread\n", kFrames,
           size.c_str(), kQuant);
    printf("  (best of %d interleaved rounds; ffmpeg's time is its whole process, reading the raw frames included;\n"
           "   encoder vector level %d of 0 SSE2, 1 AVX2, 2 AVX-512, as far as the processor has them)\n",
           kRounds, level);
    printf("  tagwright swfvideo : %7.1f fps wall  %7.1f fps CPU  %6.0f bytes/frame  PSNR %.2f dB\n", kFrames / best,
           kFrames / bestCpu, static_cast<double>(bytes) / kFrames, psnrOurs);
    printf("  ffmpeg flv (FLV1)  : %7.1f fps wall  %7.1f fps CPU  %6.0f bytes/frame  PSNR %.2f dB (file incl. FLV framing)\n",
           kFrames / bestTheirs, kFrames / bestTheirsCpu, static_cast<double>(st.st_size) / kFrames, psnrTheirs);
    printf("  speed ratio (ours / ffmpeg): %.2f wall, %.2f CPU (goal >= 1.0)\n", bestTheirs / best,
           bestTheirsCpu / bestCpu);
    return 0;
}
