// What small inputs may cost: files of at most 64 KB that claim or hold
// images of many megapixels, through photoreel and pixelreel. Each case checks
// the message and exit status, and every run's peak resident memory stays
// under one bound (measured in the child, not timed).
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "jpegfiles.h"
#include "peakmemory.h"
#include "swfwalk.h"
#include "testutil.h"

namespace {

using testutil::ScratchDir;
using Bytes = std::vector<unsigned char>;

// No fixture here may take more. A sanitizer build starts near 10 MB and its
// shadow memory adds an eighth of whatever is allocated; the runs stay near
// 12 to 33 MB there, and a whole decoded image of any allowed fixture
// (64 MB) would break the bound.
constexpr long kPeakBoundKb = 48 * 1024;
constexpr size_t kFixtureBound = 64 * 1024;

void PutU16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

// A 16 x 16 baseline JPEG whose frame header then claims width x height,
// cut a few bytes into its scan: libjpeg reads the whole header and finds
// the data ending early.
Bytes ClaimingJpeg(const ScratchDir& dir, unsigned width, unsigned height) {
    const std::string seed = dir / "seed.jpg";
    jpegtest::JpegSpec spec;
    spec.width = spec.height = 16;
    spec.components = 1;
    EXPECT_TRUE(jpegtest::WriteJpeg(seed, spec, [](int x, int y, int) { return uint8_t(8 * (x + y)); }));
    Bytes b = testutil::ReadFile(seed);
    size_t sof = 0, sos = 0;
    for (size_t i = 2; i + 1 < b.size(); ++i) {
        if (b[i] != 0xFF) continue;
        if (b[i + 1] == 0xC0 && !sof) sof = i;
        if (b[i + 1] == 0xDA && !sos) sos = i;
    }
    EXPECT_TRUE(sof && sos);
    PutU16(b, sof + 5, height);
    PutU16(b, sof + 7, width);
    const size_t scanStart = sos + 2 + (size_t(b[sos + 2]) << 8 | b[sos + 3]);
    b.resize(scanStart + 16);
    return b;
}

void PutU32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}

void Chunk(Bytes& png, const char* type, const Bytes& data) {
    PutU32(png, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutU32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A valid PNG of width x height pixels of colour type `colour` whose samples
// are all zero, deflated row by row (the rows are never all in memory); with
// `idatBytes` set, the IDAT is cut to that many bytes: a header whose data is
// not there.
Bytes ZeroPng(uint32_t width, uint32_t height, int colour, size_t idatBytes = 0) {
    const int channels = colour == 2 ? 3 : colour == 6 ? 4 : colour == 4 ? 2 : 1;
    Bytes ihdr;
    PutU32(ihdr, width);
    PutU32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, static_cast<unsigned char>(colour), 0, 0, 0});
    Bytes idat;
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, 9), Z_OK);
    Bytes row(size_t(width) * channels + 1, 0), out(1 << 16);
    for (uint32_t y = 0; y <= height; ++y) {
        zs.next_in = row.data();
        zs.avail_in = y < height ? uInt(row.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        do {
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            deflate(&zs, flush);
            idat.insert(idat.end(), out.data(), zs.next_out);
        } while (zs.avail_out == 0);
        if (idatBytes && idat.size() >= idatBytes) break;
    }
    deflateEnd(&zs);
    if (idatBytes) idat.resize(std::min(idat.size(), idatBytes));
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", idat);
    Chunk(png, "IEND", {});
    return png;
}

int Frames(const std::string& path) {
    int frames = 0;
    for (const swfw::TagBytes& t : swfw::Parse(testutil::ReadFile(path)).tags) frames += t.id == 1;
    return frames;
}

std::string Refusal(const std::string& path, const char* size, const char* limit) {
    return path + ": " + size + " pixels is more than the limit of " + limit +
           " pixels (raise it with --max-pixels, 0 for no limit)\n";
}

struct Case {
    const char* what;
    bool png;              // pixelreel and a PNG fixture, else photoreel and a JPEG
    uint32_t width, height;
    int colour;            // PNG colour type
    size_t idatBytes;      // PNG: cut IDAT (a claim without its data); 0 = whole
    const char* options;   // before the file
    const char* after;     // after the file: options still apply to it
    int status;
    int frames;            // -1: no movie expected
    const char* refusedSize;  // the message's size, or null for none
    const char* limit;
};

const Case kCases[] = {
    // photoreel: the header's claim alone, in bitmap mode and -m; with the
    // one file refused nothing is left to convert.
    {"jpeg 16384^2", false, 16384, 16384, 0, 0, "", "", 1, -1, "16384x16384", "134217728"},
    {"jpeg 32768^2", false, 32768, 32768, 0, 0, "", "", 1, -1, "32768x32768", "134217728"},
    {"jpeg 65500^2", false, 65500, 65500, 0, 0, "", "", 1, -1, "65500x65500", "134217728"},
    {"jpeg 16384^2 -m", false, 16384, 16384, 0, 0, "-m", "", 1, -1, "16384x16384", "33554432"},
    {"jpeg 32768^2 -m", false, 32768, 32768, 0, 0, "-m", "", 1, -1, "32768x32768", "33554432"},
    {"jpeg 65500^2 -m", false, 65500, 65500, 0, 0, "-m", "", 1, -1, "65500x65500", "33554432"},
    {"jpeg -m over its own default", false, 8192, 4097, 0, 0, "-m", "", 1, -1, "8192x4097", "33554432"},
    {"jpeg -P after the file", false, 8192, 8192, 0, 0, "", "-P 67108863", 1, -1, "8192x8192", "67108863"},
    // At the limit it passes: the data ends early, libjpeg warns, the frame
    // is kept.
    {"jpeg at the limit", false, 8192, 8192, 0, 0, "-P 67108864", "", 0, 1, nullptr, nullptr},
    // pixelreel: a header without its data, and valid files that compress
    // to almost nothing.
    {"png 65535^2 claim", true, 65535, 65535, 0, 1024, "", "", 1, -1, "65535x65535", "134217728"},
    // Lifted, the claim meets the data check: the file gives no frame, and
    // the run no movie.
    {"png 65535^2 rgba claim, -P 0", true, 65535, 65535, 6, 1024, "-P 0", "", 1, -1, nullptr, nullptr},
    {"png -P after the file", true, 8000, 8000, 0, 0, "", "-P 1000", 1, -1, "8000x8000", "1000"},
    {"png grey 8000^2", true, 8000, 8000, 0, 0, "", "", 0, 1, nullptr, nullptr},
    {"png rgba 4000^2", true, 4000, 4000, 6, 0, "", "", 0, 1, nullptr, nullptr},
    {"png rgb 4600^2", true, 4600, 4600, 2, 0, "", "", 0, 1, nullptr, nullptr},
};

TEST(Limits, SmallFilesStayCheap) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string file = dir / (c.png ? "in.png" : "in.jpg"), movie = dir / "out.swf";
        const Bytes bytes = c.png ? ZeroPng(c.width, c.height, c.colour, c.idatBytes) : ClaimingJpeg(dir, c.width, c.height);
        ASSERT_LE(bytes.size(), kFixtureBound);
        testutil::WriteFile(file, bytes);
        const std::string bin = c.png ? PIXELREEL_BIN : PHOTOREEL_BIN;
        const testutil::PeakRun r =
            testutil::RunMeasured(bin + " " + c.options + " -o " + movie + " " + file + " " + c.after, dir);
        EXPECT_EQ(r.run.status, c.status) << r.run.err;
        EXPECT_GT(r.peakKb, 0);
        EXPECT_LT(r.peakKb, kPeakBoundKb);
        testing::Test::RecordProperty(std::string("peak kB, ") + c.what, std::to_string(r.peakKb));
        if (c.refusedSize)
            EXPECT_NE(r.run.err.find(Refusal(file, c.refusedSize, c.limit)), std::string::npos) << r.run.err;
        else
            EXPECT_EQ(r.run.err.find("more than the limit"), std::string::npos) << r.run.err;
        if (c.frames >= 0) {
            EXPECT_EQ(Frames(movie), c.frames);
        }
    }
}

// A refused file is left out like one that cannot be read: the others still
// make their frames, and with none left the program's usual ending.
TEST(Limits, RefusedFileIsLeftOut) {
    ScratchDir dir;
    testutil::WriteFile(dir / "big.jpg", ClaimingJpeg(dir, 20000, 20000));
    jpegtest::JpegSpec spec;
    spec.width = 8, spec.height = 6;
    ASSERT_TRUE(jpegtest::WriteJpeg(dir / "small.jpg", spec, [](int, int, int) { return uint8_t(90); }));
    testutil::WriteFile(dir / "big.png", ZeroPng(20000, 20000, 0, 1024));
    testutil::WriteFile(dir / "small.png", ZeroPng(8, 6, 6));
    for (const char* mode : {"", "-m"}) {
        const testutil::RunResult r = testutil::Run(std::string(PHOTOREEL_BIN) + " " + mode + " -o " + dir / "p.swf " +
                                                        dir / "big.jpg " + dir / "small.jpg", dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(dir / "big.jpg: 20000x20000 pixels"), std::string::npos) << r.err;
        EXPECT_EQ(Frames(dir / "p.swf"), 1) << mode;
    }
    testutil::RunResult r = testutil::Run(std::string(PIXELREEL_BIN) + " -o " + dir / "q.swf " + dir / "big.png " +
                                              dir / "small.png", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(dir / "big.png: 20000x20000 pixels"), std::string::npos) << r.err;
    EXPECT_EQ(Frames(dir / "q.swf"), 1);
    r = testutil::Run(std::string(PIXELREEL_BIN) + " -o " + dir / "q.swf " + dir / "big.png", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error opening input file: " + dir / "big.png\nNo png files found in arguments\n"),
              std::string::npos)
        << r.err;
}

// An image with a side above 52428 pixels is no longer left without area:
// its rectangle's long sides are written in pieces, with no warning.
TEST(Limits, LongSidesKeepTheirArea) {
    ScratchDir dir;
    testutil::WriteFile(dir / "wide.png", ZeroPng(60000, 2, 0));
    jpegtest::JpegSpec spec;
    spec.width = 8, spec.height = 60000, spec.components = 1, spec.quality = 50;
    ASSERT_TRUE(jpegtest::WriteJpeg(dir / "tall.jpg", spec, [](int, int y, int) { return uint8_t(y); }));
    for (const std::string& command : {std::string(PIXELREEL_BIN) + " -o " + dir / "w.swf " + dir / "wide.png",
                                       std::string(PHOTOREEL_BIN) + " -o " + dir / "t.swf " + dir / "tall.jpg"}) {
        SCOPED_TRACE(command);
        const testutil::RunResult r = testutil::Run(command, dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.find("too long"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Frames(dir / "w.swf"), 1);
    EXPECT_EQ(Frames(dir / "t.swf"), 1);
}

}  // namespace
