/*
 * Turns JPEG files and raw pixels into bitmap tags and back, and checks both the colours that
 * survive and what happens to input that libjpeg refuses. Most tests write a small file into a
 * scratch directory or build a pixel array, encode it into a JpegTag, then decode that tag through
 * Pixels and compare. Where an exact answer is possible, libjpeg is driven directly to produce it;
 * after a lossy round trip a tolerance is used instead. The failure tests capture stderr around
 * the call and check the message and return value, along with sizes set to 0 or a tag left at the
 * length it had before.
 */
#include <tagwright/modules/jpegbits.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "jpegfiles.h"
#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/movie.h>
#include <tagwright/result.h>
#include "tagholder.h"
#include "testutil.h"

namespace {

using jpegtest::JpegSpec;
using jpegtest::Pattern;
using testutil::OwnedTag;
using testutil::ScratchDir;

// A bitmap tag holding its character id, as the callers of the encoder write it.
struct JpegTag : OwnedTag {
    // The id takes two bytes, so a fresh tag has length 2. The refusal tests compare against that
    // number to show that nothing was added.
    explicit JpegTag(uint16_t tagId = ST_DEFINEBITSJPEG2, uint16_t character = 1) : OwnedTag(tagId) {
        SetU16(this, character);
    }
    std::vector<uint8_t> body() const { return bytes(2); }  // behind the character id
};

// Pixel arrays come from the library's own allocator, so they go back through swf_Free and not
// through delete or free.
struct SwfFreer {
    void operator()(Rgba* p) const { swf_Free(p); }
};
using SwfPixels = std::unique_ptr<Rgba, SwfFreer>;

// Decodes in the constructor, so a test that wants the decoder's messages must start capturing
// stderr before it creates one. The sizes start at -1, which lets a test tell a decoder that wrote
// 0 from one that wrote nothing.
struct Pixels {
    Rgba* p = nullptr;
    int w = -1, h = -1;
    explicit Pixels(Tag* t) { p = swf_JpegTagToPixels(t, &w, &h); }
    ~Pixels() { swf_Free(p); }
    // Rows follow one another without padding: in an image 37 wide, pixel (2, 1) is element 39.
    // Valid only when p is not null.
    const Rgba& at(int x, int y) const { return p[static_cast<size_t>(y) * w + x]; }
};

// End of the tables datastream, start of the image datastream.
constexpr uint8_t kJoint[4] = {0xFF, 0xD9, 0xFF, 0xD8};

// Stepping on by one byte after a hit cannot count a joint twice, because no tail of FF D9 FF D8
// is also its beginning. Compressed image data follows a literal FF with a zero byte, so it does
// not produce the sequence by chance.
size_t CountJoints(const std::vector<uint8_t>& b) {
    size_t n = 0;
    for (auto it = b.begin(); (it = std::search(it, b.end(), kJoint, kJoint + 4)) != b.end(); ++it) ++n;
    return n;
}

// The one pixel is written as 0, 60, 120, since each component c gets 60 * c. Green and blue come
// back within 6 of that after two rounds of JPEG coding.
TEST(JpegTag, TablesThenAbbreviatedImage) {
    ScratchDir dir;
    std::string path = dir / "one.jpg";
    ASSERT_TRUE(jpegtest::WriteJpeg(path, JpegSpec{1, 1, 3, 90}, [](int, int, int c) { return uint8_t(60 * c); }));
    JpegTag box;
    ASSERT_EQ(swf_JpegTagFromFile(&box, path.c_str(), 75), 0);
    auto b = box.body();
    // Two empty datastreams already take 8 bytes, a start and an end marker each. The check also
    // keeps the indexing from both ends below within the data.
    ASSERT_GE(b.size(), 8u);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xD8);
    EXPECT_EQ(b[b.size() - 2], 0xFF);
    EXPECT_EQ(b[b.size() - 1], 0xD9);
    EXPECT_EQ(CountJoints(b), 1u);
    Pixels px(&box);
    ASSERT_NE(px.p, nullptr);
    EXPECT_EQ(px.w, 1);
    EXPECT_EQ(px.h, 1);
    EXPECT_EQ(px.at(0, 0).a, 255);
    EXPECT_NEAR(px.at(0, 0).g, 60, 6);
    EXPECT_NEAR(px.at(0, 0).b, 120, 6);
}

// Grey, RGB and CMYK files at odd sizes come back as the colours they hold.
TEST(JpegTag, ColourKindsConvertToRgb) {
    // The sample function supplies the component values written to the file, while want gives the
    // RGB colour expected back for the same position.
    struct Case {
        const char* what;
        JpegSpec spec;
        jpegtest::SampleFn sample;
        std::function<Rgba(int x, int y)> want;
        int tolerance;
    };
    // Flat 16x16 blocks of CMYK values: re-encoding keeps them nearly exact.
    struct Cmyk {
        uint8_t c, m, y, k;
        Rgba rgb;
    };
    // The colour is worked out from the light the black ink leaves, k' = 255 - k, as k' - (ink *
    // k' >> 8). For the last entry k' is 225, so 100, 50, 200 give 138, 182, 50. Full ink without
    // black gives 1 and not 0, because 255 * 255 >> 8 is 254.
    const std::vector<Cmyk> inks = {
        {0, 0, 0, 0, {255, 255, 255, 255}},
        {255, 255, 255, 0, {255, 1, 1, 1}},
        {10, 200, 30, 255, {255, 0, 0, 0}},
        {100, 50, 200, 30, {255, 225 - ((100 * 225) >> 8), 225 - ((50 * 225) >> 8), 225 - ((200 * 225) >> 8)}},
    };
    // Each ink fills a block 16 columns wide, so an image 64 wide shows all four in turn. The list
    // is captured by value, so the copies stored in the cases carry their own data.
    auto ink = [inks](int x, int c, bool inverted) {
        const Cmyk& v = inks[(x / 16) % inks.size()];
        uint8_t s = c == 0 ? v.c : c == 1 ? v.m : c == 2 ? v.y : v.k;
        return static_cast<uint8_t>(inverted ? 255 - s : s);
    };
    // The two CMYK cases hold the same inks, stored once plainly and once as 255 minus the value
    // with the Adobe marker set. Both must give the same colours, which shows that the marker
    // decides whether the decoder inverts.
    const Case cases[] = {
        {"rgb", JpegSpec{37, 23, 3, 95}, Pattern,
         [](int x, int y) { return Rgba{255, Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2)}; }, 16},
        {"grey", JpegSpec{33, 17, 1, 95}, Pattern,
         [](int x, int y) { return Rgba{255, Pattern(x, y, 0), Pattern(x, y, 0), Pattern(x, y, 0)}; }, 8},
        {"cmyk, inks as stored", JpegSpec{64, 16, 4, 100, false}, [ink](int x, int, int c) { return ink(x, c, false); },
         [inks](int x, int) { return inks[x / 16].rgb; }, 3},
        {"cmyk with Adobe marker, inks inverted", JpegSpec{64, 16, 4, 100, true},
         [ink](int x, int, int c) { return ink(x, c, true); }, [inks](int x, int) { return inks[x / 16].rgb; }, 3},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        std::string path = dir / "in.jpg";
        ASSERT_TRUE(jpegtest::WriteJpeg(path, c.spec, c.sample));
        JpegTag box;
        ASSERT_EQ(swf_JpegTagFromFile(&box, path.c_str(), 100), 0) << c.what;
        Pixels px(&box);
        ASSERT_NE(px.p, nullptr) << c.what;
        ASSERT_EQ(px.w, c.spec.width) << c.what;
        ASSERT_EQ(px.h, c.spec.height) << c.what;
        // The largest difference is gathered over the whole image and checked once, so a failure
        // reports one number and not a line for each pixel.
        int worst = 0;
        bool greyStaysGrey = true;
        // For CMYK only columns 3 to 12 of each block of 16 are compared.
        for (int y = 0; y < px.h; ++y)
            for (int x = 0; x < px.w; ++x) {
                // Inside the flat CMYK blocks only: their edges blur in the chroma subsampling.
                if (c.spec.components == 4 && (x % 16 < 3 || x % 16 > 12)) continue;
                Rgba got = px.at(x, y), want = c.want(x, y);
                EXPECT_EQ(got.a, 255);
                worst = std::max({worst, std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
                greyStaysGrey = greyStaysGrey && got.r == got.g && got.g == got.b;
            }
        EXPECT_LE(worst, c.tolerance) << c.what;
        if (c.spec.components == 1) {
            EXPECT_TRUE(greyStaysGrey);
        }
        // The file decoded to pixels: exactly the conversion of libjpeg's own output.
        int w = -1, h = -1;
        // This path has no second JPEG encoding, so the result can be compared exactly, without
        // the tolerance used above.
        SwfPixels file(swf_JpegFileToPixels(path.c_str(), &w, &h));
        ASSERT_NE(file.get(), nullptr) << c.what;
        const jpegtest::Decoded raw = jpegtest::ReadJpeg(path);
        ASSERT_EQ(w, raw.width) << c.what;
        ASSERT_EQ(h, raw.height) << c.what;
        // XOR with 255 turns a sample s into 255 - s, and XOR with 0 leaves it alone. The value is
        // used only for four components, so it does not matter for grey and RGB files.
        const int flip = c.spec.adobeMarker ? 255 : 0;
        for (int i = 0; i < w * h; ++i) {
            const uint8_t* s = &raw.samples[static_cast<size_t>(i) * raw.components];
            // Starts as grey, one sample repeated three times, which is right for one component;
            // the two conditions below replace it for three and four.
            Rgba want{255, s[0], s[0], s[0]};
            if (raw.components == 3) want = Rgba{255, s[0], s[1], s[2]};
            if (raw.components == 4) {
                // With the Adobe marker a black ink of 30 is stored as 225; 225 ^ 255 gives 30
                // again and k becomes 225. From here the formula is the one used for the expected
                // inks.
                const int k = 255 - (s[3] ^ flip);
                want = Rgba{255, uint8_t(k - ((s[0] ^ flip) * k >> 8)), uint8_t(k - ((s[1] ^ flip) * k >> 8)),
                            uint8_t(k - ((s[2] ^ flip) * k >> 8))};
            }
            const Rgba got = file.get()[i];
            ASSERT_TRUE(got.a == want.a && got.r == want.r && got.g == want.g && got.b == want.b)
                << c.what << ", pixel " << i;
        }
    }
}

// A colour space without a conversion comes back white from the pixel
// decoder (the re-encoder refuses it); a file that does not open gives the
// message and no pixels.
TEST(JpegFileToPixels, UnconvertibleSpacesStayWhiteAndMissingFilesGiveNone) {
    ScratchDir dir;
    // Two components match none of libjpeg's known colour spaces, so the file decodes but there is
    // no rule for turning its samples into RGB.
    for (int components : {2}) {
        std::string path = dir / "odd.jpg";
        ASSERT_TRUE(jpegtest::WriteJpeg(path, JpegSpec{19, 7, components, 90}, Pattern));
        int w = 0, h = 0;
        SwfPixels px(swf_JpegFileToPixels(path.c_str(), &w, &h));
        ASSERT_NE(px.get(), nullptr) << components;
        ASSERT_EQ(w, 19);
        ASSERT_EQ(h, 7);
        for (int i = 0; i < w * h; ++i) {
            const Rgba p = px.get()[i];
            ASSERT_TRUE(p.a == 255 && p.r == 255 && p.g == 255 && p.b == 255) << components << ", pixel " << i;
        }
    }
    int w = -1, h = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_JpegFileToPixels((dir / "gone.jpg").c_str(), &w, &h), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tagwright: file open error\n");
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// The tag receives exactly what libjpeg writes for the same rows, through
// several full 32 KB blocks and one partial one.
TEST(JpegTag, LargeImagesArriveWholeAndInOrder) {
    ScratchDir dir;
    std::string path = dir / "noise.jpg";
    // A fixed seed makes the same file on every run. The top byte is taken because the low bits of
    // this kind of generator repeat after short periods.
    uint32_t seed = 12345;
    auto noise = [&seed](int, int, int) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 24);
    };
    ASSERT_TRUE(jpegtest::WriteJpeg(path, JpegSpec{320, 240, 3, 100}, noise));
    JpegTag box;
    ASSERT_EQ(swf_JpegTagFromFile(&box, path.c_str(), 100), 0);

    // The encoder starts from the decoded file, not from the noise that was written, and JPEG
    // coding has changed those values. The reference must therefore be built from the same decoded
    // samples.
    jpegtest::Decoded src = jpegtest::ReadJpeg(path);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager goes in before jpeg_create_compress, since creating the object can already
    // report an error through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates one itself, and the caller releases it with free. The
    // pointer and size are filled in when a datastream is finished.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = src.width;
    c.image_height = src.height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. The quality comes after,
    // because setting the defaults also resets the quantisation tables.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    // Writes a complete datastream that holds only the tables, with its own start and end markers.
    // It forms the first part of the expected tag.
    jpeg_write_tables(&c);
    std::vector<uint8_t> want(buf, buf + size);
    free(buf);
    buf = nullptr;
    size = 0;
    jpeg_mem_dest(&c, &buf, &size);  // a fresh buffer for the image datastream
    // Marks the tables as already sent. Passing FALSE to jpeg_start_compress keeps those marks;
    // TRUE would write the tables again inside the image and the bytes would no longer match the
    // tag.
    jpeg_suppress_tables(&c, TRUE);
    jpeg_start_compress(&c, FALSE);
    for (int y = 0; y < src.height; ++y) {
        JSAMPROW r = src.samples.data() + static_cast<size_t>(y) * src.width * 3;
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    want.insert(want.end(), buf, buf + size);
    jpeg_destroy_compress(&c);
    free(buf);

    // Makes sure the data is long enough for the test to mean something: above 98304 bytes it must
    // cross three full blocks of 32 KB.
    EXPECT_GT(want.size(), 3u * 32768);
    EXPECT_EQ(box.body(), want);
}

// The input has alpha 0 everywhere, yet each pixel must come back with 255, since this tag's JPEG
// data carries no alpha.
TEST(JpegTag, FromPixelsDropsAlpha) {
    const int w = 17, h = 9;
    std::vector<Rgba> in(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) in[y * w + x] = Rgba{0, Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2)};
    JpegTag box;
    ASSERT_EQ(swf_JpegTagFromPixels(&box, w, h, in.data(), 95), 0);
    Pixels px(&box);
    ASSERT_EQ(px.w, w);
    ASSERT_EQ(px.h, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(px.at(x, y).a, 255);
            EXPECT_NEAR(px.at(x, y).r, in[y * w + x].r, 16);
        }
    // Without an encoder state both calls must return -1 and not touch a tag.
    EXPECT_EQ(swf_JpegTagRow(nullptr, nullptr), -1);
    EXPECT_EQ(swf_JpegTagEnd(nullptr), -1);
}

// Refused inputs add nothing to the tag: no half-written bitmap.
TEST(JpegTag, RefusedFilesLeaveTheTagAlone) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string path;
        std::string message;
    };
    // The two-component file opens and has a readable header, so it is turned down for its colour
    // space; the 0 in the message is libjpeg's value for an unknown one.
    std::string two = dir / "two.jpg";
    ASSERT_TRUE(jpegtest::WriteJpeg(two, JpegSpec{9, 5, 2, 90}, Pattern));
    const Case cases[] = {
        {"missing", dir / "nope.jpg", "tagwright: file open error\n"},
        {"two components", two, "Error: Can't convert JPEG colour space 0 to RGB.\n"},
    };
    for (const Case& c : cases) {
        JpegTag box;
        testing::internal::CaptureStderr();
        EXPECT_EQ(swf_JpegTagFromFile(&box, c.path.c_str(), 60), -1) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        EXPECT_EQ(box.length, 2u) << c.what;
    }
}

TEST(JpegTag, FileDimensions) {
    ScratchDir dir;
    std::string path = dir / "size.jpg";
    ASSERT_TRUE(jpegtest::WriteJpeg(path, JpegSpec{37, 23, 1, 90}, Pattern));
    int w = -1, h = -1;
    swf_JpegFileDimensions(path.c_str(), &w, &h);
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 23);
    // The sizes still hold 37 and 23 from the call above, so finding 0 afterwards proves that a
    // failed open clears them.
    testing::internal::CaptureStderr();
    swf_JpegFileDimensions((dir / "nope").c_str(), &w, &h);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tagwright: file open error\n");
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST(JpegTagToPixels, DeclinesOtherJpegTags) {
    struct Case {
        uint16_t id;
        const char* message;
    };
    for (const Case& c : {Case{ST_DEFINEBITS, "tagwright: extracting from definebitsjpeg not yet supported"},
                          Case{ST_DEFINEBITSJPEG3, "tagwright: extracting from definebitsjpeg3 not yet supported"}}) {
        JpegTag box(c.id);
        // Capturing starts before Pixels is built because its constructor does the decoding. The
        // expected text has no newline at the end and is compared whole.
        testing::internal::CaptureStderr();
        Pixels px(&box);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(px.p, nullptr);
        EXPECT_EQ(px.w, 0);
        EXPECT_EQ(px.h, 0);
    }
}

// Data that stops inside the image still decodes to a whole image (the
// missing part in libjpeg's fill), with libjpeg's warning, and never hangs.
TEST(JpegTagToPixels, TruncatedImageData) {
    const int w = 64, h = 48;
    std::vector<Rgba> in(w * h);
    // The multiplications wrap at 256, so red runs 0, 37, 74 and reaches 3 at i = 7. Such busy
    // pixels keep the compressed image long enough to be cut in several places.
    for (int i = 0; i < w * h; ++i) in[i] = Rgba{255, static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11), 9};
    JpegTag whole;
    swf_JpegTagFromPixels(&whole, w, h, in.data(), 90);
    auto b = whole.body();
    auto joint = std::search(b.begin(), b.end(), kJoint, kJoint + 4);
    ASSERT_NE(joint, b.end());
    // Points just behind the start marker of the image datastream, as the joint's four bytes
    // include that marker.
    size_t imageStart = static_cast<size_t>(joint - b.begin()) + 4;
    ASSERT_GT(b.size(), imageStart + 600);  // frame and scan headers take well under 100 bytes
    // The cuts fall early in the compressed data, near its end, and just before the two-byte end
    // marker. In the last case all the image data is there, and the warning comes only from the
    // missing marker.
    for (size_t keep : {imageStart + 300, b.size() - 100, b.size() - 2}) {
        JpegTag cut;
        SetBlock(&cut, b.data(), static_cast<int>(keep));
        testing::internal::CaptureStderr();
        Pixels px(&cut);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(px.p, nullptr) << keep;
        EXPECT_EQ(px.w, w);
        EXPECT_EQ(px.h, h);
        EXPECT_NE(err.find("Premature end of JPEG file"), std::string::npos) << err;
    }
}

// Data libjpeg refuses comes back as a failure with libjpeg's message, and
// the process goes on: the next image in the same process converts as usual.
TEST(JpegFailures, RefusedFilesReturnAndTheProcessGoesOn) {
    ScratchDir dir;
    const std::string good = dir / "good.jpg";
    ASSERT_TRUE(jpegtest::WriteJpeg(good, JpegSpec{64, 48, 3, 90}, Pattern));
    const std::vector<uint8_t> bytes = testutil::ReadFile(good);
    const std::vector<uint8_t> bad = jpegtest::WithBadMarker(bytes);
    // Stops here if no marker could be placed, as the case would otherwise test an empty file.
    ASSERT_FALSE(bad.empty());
    testutil::WriteFile(dir / "marker.jpg", bad);
    // Cut inside the tables, before the scan starts.
    testutil::WriteFile(dir / "head.jpg", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
    testutil::WriteFile(dir / "text.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
    struct Case {
        const char* name;
        const char* message;  // libjpeg's, the last line printed
        bool headerRefused;   // refused while the header is read
    };
    // In the first file the header reads well and the damage comes later, so asking for its size
    // succeeds although decoding fails. The other two are refused while the header is read. The
    // bytes 0x6e 0x6f are the letters "no" that open the text file.
    for (const Case& c : {Case{"marker.jpg", "Unsupported marker type 0x02\n", false},
                          Case{"head.jpg", "JPEG datastream contains no image\n", true},
                          Case{"text.jpg", "Not a JPEG file: starts with 0x6e 0x6f\n", true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        // Only the end is compared, since libjpeg may print warnings before its final error. The
        // length is checked first because the subtraction is unsigned and would wrap for a shorter
        // text.
        auto endsWithMessage = [&c](const std::string& err) {
            const std::string m = c.message;
            return err.size() >= m.size() && err.compare(err.size() - m.size(), m.size(), m) == 0;
        };
        JpegTag box;
        testing::internal::CaptureStderr();
        EXPECT_EQ(swf_JpegTagFromFile(&box, path.c_str(), 60), SWF_EJPEG);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(endsWithMessage(err)) << err;
        EXPECT_EQ(box.length, 2u);  // nothing of the refused image stays

        int w = -1, h = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(swf_JpegFileToPixels(path.c_str(), &w, &h), nullptr);
        err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(endsWithMessage(err)) << err;
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);

        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        testing::internal::CaptureStderr();
        // The caller opens and closes the stream itself. Messages are captured only to keep them
        // out of the test output.
        const int probed = swf_JpegStreamDimensions(f, &w, &h);
        testing::internal::GetCapturedStderr();
        fclose(f);
        EXPECT_EQ(probed, c.headerRefused ? SWF_EJPEG : 0);
        EXPECT_EQ(w, c.headerRefused ? 0 : 64);
    }
    // Runs after all the refusals in the same process, so an error state left behind by one of
    // them would show here.
    JpegTag box;
    ASSERT_EQ(swf_JpegTagFromFile(&box, good.c_str(), 75), 0);
    Pixels px(&box);
    EXPECT_EQ(px.w, 64);
    EXPECT_EQ(px.h, 48);
}

// Tags: data that is not JPEG, or a bad marker inside the image, gives none
// and SWF_EJPEG through swf_DecodeBitmap.
TEST(JpegFailures, RefusedTagsReturnTheirReason) {
    const int w = 64, h = 48;
    std::vector<Rgba> in(w * h);
    // Turns the running index into a position: with w = 64, element 65 is x = 1, y = 1.
    for (int i = 0; i < w * h; ++i) in[i] = Rgba{255, Pattern(i % w, i / w, 0), Pattern(i % w, i / w, 1), 7};
    JpegTag whole;
    ASSERT_EQ(swf_JpegTagFromPixels(&whole, w, h, in.data(), 90), 0);
    struct Case {
        const char* name;
        uint16_t id;
        std::vector<uint8_t> body;
        int result;
        const char* message;  // found in what is printed
    };
    const std::string text = "not a jpeg at all";
    const Case cases[] = {
        {"not JPEG", ST_DEFINEBITSJPEG2, std::vector<uint8_t>(text.begin(), text.end()), SWF_EJPEG, "Not a JPEG file"},
        {"bad marker", ST_DEFINEBITSJPEG2, jpegtest::WithBadMarker(whole.body()), SWF_EJPEG,
         "Unsupported marker type 0x02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegTag box(c.id);
        SetBlock(&box, c.body.data(), static_cast<int>(c.body.size()));
        // The pointer starts at a real object and the sizes at -1, so null and 0 afterwards can
        // only have been written by the decoder. The sentinel is on the stack and must not reach
        // swf_Free.
        Rgba sentinel{};
        Rgba* pixels = &sentinel;  // overwritten
        int pw = -1, ph = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(swf_DecodeBitmap(&box, &pixels, &pw, &ph), c.result);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(pw, 0);
        EXPECT_EQ(ph, 0);
    }
    // The undamaged tag must still decode after the refusals; the cases worked on copies of its
    // body.
    Rgba* pixels = nullptr;
    int pw = 0, ph = 0;
    ASSERT_EQ(swf_DecodeBitmap(&whole, &pixels, &pw, &ph), 0);
    EXPECT_EQ(pw, w);
    swf_Free(pixels);
}

// Sizes libjpeg will not encode: the encoder does not start, and the
// writers that use it return SWF_EJPEG after libjpeg's message.
TEST(JpegFailures, SizesTheEncoderRefuses) {
    const Rgba pixel{255, 1, 2, 3};
    struct Case {
        int w, h;
        const char* message;
    };
    // One size has no columns, the other is wider than the 65500 pixels libjpeg accepts on a side.
    // Each is tried through the row encoder, the pixel writer and the writer with alpha.
    for (const Case& c : {Case{0, 5, "Empty JPEG image"}, Case{70000, 1, "Maximum supported image dimension"}}) {
        SCOPED_TRACE(c.w);
        JpegTag box;
        testing::internal::CaptureStderr();
        // A null result means there is no encoder state, so no rows may be sent and there is
        // nothing to end.
        EXPECT_EQ(swf_JpegTagBegin(&box, c.w, c.h, 75), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
        EXPECT_EQ(box.length, 2u);  // the tables written before the refusal are taken back
        // For 0 x 5 the product is 0 and the array holds one pixel; for 70000 x 1 it holds 70001.
        // The pointer is therefore valid in both cases, and the size alone causes the refusal.
        std::vector<Rgba> row(size_t(c.w) * c.h + 1, pixel);  // never empty: no pixels is a bad argument
        testing::internal::CaptureStderr();
        EXPECT_EQ(swf_JpegTagFromPixels(&box, c.w, c.h, row.data(), 75), SWF_EJPEG);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
        OwnedTag alpha(ST_DEFINEBITSJPEG3);
        SetU16(&alpha, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(swf_WriteJpegWithAlpha(&alpha, c.w, c.h, row.data(), 75), SWF_EJPEG);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
    }
}

}  // namespace
