// One run against ffmpeg's FLV1 encoder on the same 300 generated 640x480
// frames with matching settings (fixed quantiser 13, an intra frame every 20,
// no motion search, one thread): frames per second, bytes per frame and PSNR
// of both, each measured against its own encoder's 4:2:0 input.
//
// Usage: h263_compare [scratch folder [vector level]]  (default /tmp; level 0
// keeps the encoder to SSE2, 1 to AVX2, 2 allows AVX-512; without a level,
// $H263_LEVEL or 2, see vector_level.h)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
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
#include "sequence.h"
#include "vector_level.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 300, kQuant = 13, kRounds = 5;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Runs a shell command; its user + system seconds (and the shell's, which is
// negligible) go to *cpu. False when it failed.
bool RunTimed(const std::string& command, double* cpu) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return false;
    *cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
        AppendPlane420(source420, plane.data());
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
