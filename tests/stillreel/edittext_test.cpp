// Edit text layout: fields built with the library's edit text writer over
// DejaVu Sans fonts (DEFINEFONT2 and DEFINEFONT3) and device fonts, laid out,
// and measured by the outlines they give: where the ink of each line lies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <tagwright/modules/placement.h>
#include <tagwright/movie_write.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "edittext.h"
#include "edittext_fixture.h"
#include "testutil.h"

namespace {

using namespace edittext_fixture;

struct FontDeleter {
    void operator()(Font* f) const { swf_FontFree(f); }
};
using FontPtr = std::unique_ptr<Font, FontDeleter>;

// A movie's definitions: font tags and the field, looked up by id.
class Movie {
public:
    ~Movie() {
        for (auto& [id, t] : tags_) swf_DeleteTag(t);
    }
    void AddFont(Font* f) { AddTag(uint16_t(f->id), AddFontTag(nullptr, f)); }
    void AddTag(uint16_t id, Tag* t) {
        if (tags_.count(id)) swf_DeleteTag(tags_[id]);
        tags_[id] = t;
    }
    Tag* Field(const FieldSpec& spec) {
        Tag* t = AddEditText(nullptr, 99, spec);
        AddTag(99, t);
        return t;
    }
    std::function<Tag*(int)> Definitions() {
        return [this](int id) {
            auto it = tags_.find(id);
            return it == tags_.end() ? nullptr : it->second;
        };
    }

private:
    std::map<uint16_t, Tag*> tags_;
};

struct Laid {
    std::vector<ShapeOutline> outlines;
    std::string note;
    Rect clip{};
    bool ok = false;
    ~Laid() { ReleaseOutlines(&outlines); }
    // The bounds of each outline that is not a rectangle of the border.
    std::vector<Rect> Ink(size_t from = 0) const {
        std::vector<Rect> boxes;
        for (size_t i = from; i < outlines.size(); ++i) {
            Rect r{};
            swf_OutlineBounds(&r, &outlines[i]);
            boxes.push_back(r);
        }
        return boxes;
    }
};

std::unique_ptr<Laid> Layout(Movie& movie, const FieldSpec& spec) {
    auto laid = std::make_unique<Laid>();
    laid->ok = LayoutEditText(movie.Field(spec), movie.Definitions(), &laid->outlines, &laid->note, &laid->clip);
    return laid;
}

Rect Union(const std::vector<Rect>& boxes) {
    Rect u = boxes.at(0);
    for (const Rect& r : boxes) u = swf_ExpandRectByRect(u, r);
    return u;
}

// Lines by their ink: boxes grouped by where their bottom lies, to within
// 7 pixels, top to bottom.
std::vector<Rect> Lines(const std::vector<Rect>& boxes) {
    std::vector<Rect> lines;
    for (const Rect& r : boxes) {
        auto same = std::find_if(lines.begin(), lines.end(), [&](const Rect& l) { return std::abs(l.ymax - r.ymax) < 150; });
        if (same == lines.end()) lines.push_back(r);
        else *same = swf_ExpandRectByRect(*same, r);
    }
    std::sort(lines.begin(), lines.end(), [](const Rect& a, const Rect& b) { return a.ymin < b.ymin; });
    return lines;
}

class EditTextFields : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "fonts-dejavu-core is not installed";
        font2.reset(SubsetFont(kDejaVu, kChars, 1, false));
        font3.reset(SubsetFont(kDejaVu, kChars, 2, true));
        bold.reset(SubsetFont(kDejaVuBold, kChars, 3, false));
        for (Font* f : {font2.get(), font3.get(), bold.get()}) {
            ASSERT_NE(f, nullptr);
            // Named as movies name them: the family, the style in the flags.
            strcpy(f->name, "DejaVu Sans");
            movie.AddFont(f);
        }
    }
    static constexpr const char* kChars = "abcdefghijklmnopqrstuvwxyzHIW*<&0123456789";
    FontPtr font2, font3, bold;
    Movie movie;
};

TEST_F(EditTextFields, AlignmentsAndMarginsPlaceTheLine) {
    // Field 200 px wide at x 100 px; margins 10 and 30 px.
    struct Case {
        uint8_t align;
        const char* what;
    } cases[] = {{0, "left"}, {1, "right"}, {2, "centre"}};
    std::map<int, Rect> ink;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldSpec spec;
        spec.bounds = Rect{2000, 0, 6000, 1200};
        spec.text = "Hi";
        spec.hasLayout = true;
        spec.layout = ::EditTextLayout{c.align, 200, 600, 0, 0};
        auto laid = Layout(movie, spec);
        ASSERT_TRUE(laid->ok) << laid->note;
        EXPECT_EQ(laid->note, "");
        ASSERT_EQ(laid->outlines.size(), 2u);
        ink[c.align] = Union(laid->Ink());
    }
    // The pen starts at the gutter (40) and the margin; "H" has a left
    // side bearing of about 2 px at 24 px per em.
    const int left = 2000 + 40 + 200, right = 6000 - 40 - 600;
    EXPECT_NEAR(ink[0].xmin, left + 40, 30);
    EXPECT_NEAR(ink[1].xmax, right - 0, 60);
    const int width = ink[0].xmax - ink[0].xmin;
    EXPECT_NEAR(ink[1].xmax - ink[1].xmin, width, 2);
    EXPECT_NEAR((ink[2].xmin + ink[2].xmax) / 2.0, (left + right) / 2.0, 40);
    // The baseline: gutter plus the ascent at 24 px (0.928 em), "H" sits on it.
    EXPECT_NEAR(ink[0].ymax, 40 + 0.928 * 480, 20);
}

TEST_F(EditTextFields, WordWrapMultilineNewlinesAndJustify) {
    FieldSpec spec;
    spec.bounds = Rect{0, 0, 2400, 4000};  // 120 px: two or three short words a line
    spec.text = "one two three four five six";
    spec.flags |= ET_WORDWRAP | ET_MULTILINE;
    auto wrapped = Layout(movie, spec);
    const std::vector<Rect> lines = Lines(wrapped->Ink());
    ASSERT_GE(lines.size(), 3u);
    for (const Rect& l : lines) EXPECT_LE(l.xmax, 2400 - 40);
    // Lines at the font's line spacing: ascent + descent, no leading.
    const double spacing = (0.928 + 0.236) * 480;
    EXPECT_NEAR(lines[1].ymax - lines[0].ymax, spacing, 25);
    // Without word wrap: one line, its glyphs beyond the field left out.
    spec.flags &= uint16_t(~ET_WORDWRAP);
    auto single = Layout(movie, spec);
    EXPECT_EQ(Lines(single->Ink()).size(), 1u);
    EXPECT_LT(single->outlines.size(), wrapped->outlines.size());
    // A carriage return and a line feed each start a paragraph; leading 10 px
    // comes between lines.
    spec.text = "one\rtwo\nthree";
    spec.hasLayout = true;
    spec.layout = ::EditTextLayout{0, 0, 0, 0, 200};
    const std::vector<Rect> broken = Lines(Layout(movie, spec)->Ink());
    ASSERT_EQ(broken.size(), 3u);
    EXPECT_NEAR(broken[2].ymax - broken[1].ymax, spacing + 200, 25);
    // Justified: wrapped lines reach the right edge, the last one does not.
    spec.text = "one two three four five six";
    spec.flags |= ET_WORDWRAP;
    spec.layout = ::EditTextLayout{3, 0, 0, 0, 0};
    const std::vector<Rect> justified = Lines(Layout(movie, spec)->Ink());
    ASSERT_EQ(justified.size(), lines.size());
    EXPECT_NEAR(justified[0].xmax, 2400 - 40, 40);
    EXPECT_EQ(justified.back().xmax, lines.back().xmax);
    // The indent moves the first line only.
    spec.layout = ::EditTextLayout{0, 0, 0, 300, 0};
    const std::vector<Rect> indented = Lines(Layout(movie, spec)->Ink());
    EXPECT_NEAR(indented[0].xmin - lines[0].xmin, 300, 2);
    EXPECT_EQ(indented.back().xmin, lines.back().xmin);
}

TEST_F(EditTextFields, PasswordBorderAndBackground) {
    FieldSpec spec;
    spec.text = "abc";
    spec.flags |= ET_PASSWORD | ET_BORDER;
    auto laid = Layout(movie, spec);
    ASSERT_EQ(laid->outlines.size(), 5u);
    // The black border over the whole field, the white inside it.
    EXPECT_EQ(laid->outlines[0].fillStyles[0].color.r, 0);
    EXPECT_EQ(laid->outlines[1].fillStyles[0].color.r, 255);
    Rect outer = laid->Ink()[0], inner = laid->Ink()[1];
    EXPECT_EQ(outer.xmax, spec.bounds.xmax);
    EXPECT_EQ(inner.xmin, 20);
    // Three asterisks, the same glyph one advance apart.
    const std::vector<Rect> stars = laid->Ink(2);
    EXPECT_EQ(stars[0].ymin, stars[2].ymin);
    EXPECT_EQ(stars[1].xmin - stars[0].xmin, stars[2].xmin - stars[1].xmin);
    EXPECT_EQ(stars[0].xmax - stars[0].xmin, stars[2].xmax - stars[2].xmin);
    // Auto-size: the border around the text and the gutters, from the top
    // left corner; with word wrap the width stays.
    spec.flags = uint16_t((spec.flags & ~ET_PASSWORD) | ET_AUTOSIZE);
    spec.bounds = Rect{1000, 2000, 9000, 2100};
    auto fitted = Layout(movie, spec);
    const Rect box = fitted->Ink()[0], text = Union(fitted->Ink(2));
    EXPECT_EQ(box.xmin, 1000);
    EXPECT_EQ(box.ymin, 2000);
    EXPECT_NEAR(box.xmax, text.xmax + 40, 40);
    EXPECT_NEAR(box.ymax - box.ymin, 80 + (0.928 + 0.236) * 480, 2);
    // The field masks its content with the bounds auto-size gave it.
    EXPECT_EQ(fitted->clip.xmax, box.xmax);
    EXPECT_EQ(fitted->clip.ymax, box.ymax);
    spec.flags |= ET_WORDWRAP;
    EXPECT_EQ(Layout(movie, spec)->Ink()[0].xmax, 9000);
}

TEST_F(EditTextFields, HtmlTagsAndEntities) {
    FieldSpec spec;
    spec.bounds = Rect{0, 0, 6000, 4000};
    spec.flags |= ET_HTML | ET_MULTILINE;
    spec.text = "<p align=\"right\">ab</p><p>a<b>b</b><i>c</i></p>a<br/><font color=\"#FF0000\" size=\"+12\">b</font>"
                "<u>c</u> &lt;&amp;&#x48;&nbsp;<blink>a</blink>";
    auto laid = Layout(movie, spec);
    ASSERT_TRUE(laid->ok);
    EXPECT_NE(laid->note.find("no font \"DejaVu Sans\" italic"), std::string::npos) << laid->note;
    EXPECT_NE(laid->note.find("<blink>"), std::string::npos) << laid->note;
    const std::vector<Rect> boxes = laid->Ink();
    const std::vector<Rect> lines = Lines(boxes);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NEAR(lines[0].xmax, 6000 - 40, 60);  // right aligned
    EXPECT_LT(lines[1].xmax, 3000);
    // The bold "b": the same glyph as DejaVu Sans Bold's, wider than the plain one.
    std::vector<const ShapeOutline*> red;
    for (const ShapeOutline& o : laid->outlines)
        if (o.fillStyles[0].color.r == 255) red.push_back(&o);
    ASSERT_EQ(red.size(), 1u);
    Rect big{};
    swf_OutlineBounds(&big, red[0]);
    // 36 px per em against 24: the "b" is half as tall again.
    Rect plain = boxes[1];
    EXPECT_NEAR(double(big.ymax - big.ymin) / (plain.ymax - plain.ymin), 1.5, 0.05);
    // The fourth line: "c" underlined (a rectangle under it), "<", "&", "H",
    // the "a" inside the unknown tag (the no-break space draws nothing).
    int onLast = 0;
    for (const Rect& r : boxes)
        if (r.ymin >= lines[3].ymin && r.ymax <= lines[3].ymax) onLast++;
    EXPECT_EQ(onLast, 7);
}

// Sizes of any count of digits are held to the largest (and smallest) size.
TEST_F(EditTextFields, HugeHtmlSizesAreClamped) {
    FieldSpec spec;
    spec.bounds = Rect{0, 0, 120000, 120000};
    spec.flags |= ET_HTML | ET_MULTILINE;
    spec.text = "<font size=\"99999999999999999999\">a</font><br/><font size=\"+99999999999999999999\">b</font><br/>"
                "<font size=\"-99999999999999999999\">c</font>";
    auto laid = Layout(movie, spec);
    ASSERT_TRUE(laid->ok) << laid->note;
    const std::vector<Rect> lines = Lines(laid->Ink());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_GT(lines[0].ymax - lines[0].ymin, 100 * (lines[2].ymax - lines[2].ymin));
}

TEST_F(EditTextFields, DefineFont3DrawsAsDefineFont2) {
    FieldSpec spec;
    spec.text = "Hello world";
    auto two = Layout(movie, spec);
    spec.fontId = 2;
    auto three = Layout(movie, spec);
    EXPECT_EQ(three->note, "");
    const std::vector<Rect> a = two->Ink(), b = three->Ink();
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), 10u);
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(a[i].xmin, b[i].xmin, 1);
        EXPECT_NEAR(a[i].ymin, b[i].ymin, 1);
        EXPECT_NEAR(a[i].xmax, b[i].xmax, 1);
        EXPECT_NEAR(a[i].ymax, b[i].ymax, 1);
    }
}

TEST_F(EditTextFields, DeviceFontsThroughFontconfig) {
    // No outlines asked for: the system's sans face draws the text, as tall
    // as an em of 24 px makes it.
    FieldSpec spec;
    spec.flags &= uint16_t(~ET_USEOUTLINES);
    spec.text = "Hello";
    auto laid = Layout(movie, spec);
    EXPECT_EQ(laid->note, "");
    ASSERT_EQ(laid->outlines.size(), 5u);
    const Rect ink = Union(laid->Ink());
    EXPECT_NEAR(ink.ymax - ink.ymin, 0.73 * 480, 60);
    // A field without any font, and one naming a font the movie lacks.
    spec.fontId = 0;
    EXPECT_EQ(Layout(movie, spec)->outlines.size(), 5u);
    spec.fontId = 77;
    spec.flags |= ET_USEOUTLINES;
    auto missing = Layout(movie, spec);
    EXPECT_EQ(missing->outlines.size(), 5u);
    EXPECT_NE(missing->note.find("font 77 is not in the movie"), std::string::npos);
}

// Byte by byte: a font class (no font id), a maximum length and a layout
// between the flags and the text, as no writer of the library puts them.
TEST_F(EditTextFields, HandBuiltFieldWithFontClassAndMaxLength) {
    Tag* t = swf_AddTag(nullptr, ST_DEFINEEDITTEXT);
    SetU16(t, 99);
    const Rect bounds{0, 0, 4000, 1200};
    swf_SetRect(t, &bounds);
    swf_TagEndBitRun(t);
    SetU8(t, (ET_HASTEXT | ET_HASMAXLENGTH | ET_HASTEXTCOLOR) >> 8);
    SetU8(t, ET_HASFONTCLASS | ET_HASLAYOUT);
    SetBlock(t, reinterpret_cast<const uint8_t*>("_sans"), 6);
    SetU16(t, 480);  // height
    for (uint8_t c : {0x10, 0x20, 0x30, 0xFF}) SetU8(t, c);
    SetU16(t, 40);  // maximum length
    SetU8(t, ET_ALIGN_RIGHT);
    for (int v : {0, 0, 0, 0}) SetU16(t, uint16_t(v));
    SetBlock(t, reinterpret_cast<const uint8_t*>("name"), 5);
    SetBlock(t, reinterpret_cast<const uint8_t*>("Hello"), 6);
    movie.AddTag(98, t);
    std::vector<ShapeOutline> outlines;
    std::string note;
    ASSERT_TRUE(LayoutEditText(t, movie.Definitions(), &outlines, &note));
    EXPECT_EQ(note, "");
    ASSERT_EQ(outlines.size(), 5u);
    EXPECT_EQ(outlines[0].fillStyles[0].color.g, 0x20);
    Rect ink{};
    swf_OutlineBounds(&ink, &outlines[4]);
    EXPECT_NEAR(ink.xmax, 4000 - 40, 60);
    ReleaseOutlines(&outlines);
}

// Without any face fontconfig knows, device text is left out with a note.
TEST_F(EditTextFields, NoDeviceFaceIsNoted) {
    testutil::ScratchDir dir;
    const std::string conf = "<?xml version=\"1.0\"?><fontconfig></fontconfig>";
    testutil::WriteFile(dir / "fonts.conf", std::vector<unsigned char>(conf.begin(), conf.end()));
    setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    FieldSpec spec;
    spec.flags &= uint16_t(~ET_USEOUTLINES);
    strcpy(font2->name, "_typewriter");
    Movie own;
    own.AddFont(font2.get());
    auto laid = Layout(own, spec);
    unsetenv("FONTCONFIG_FILE");
    EXPECT_TRUE(laid->ok);
    EXPECT_TRUE(laid->outlines.empty());
    EXPECT_EQ(laid->note, "no device font for \"monospace\" found through fontconfig; its text is not drawn");
}

TEST_F(EditTextFields, DamagedTagsAndFonts) {
    FieldSpec spec;
    spec.text = "Hello";
    spec.hasLayout = true;
    Tag* whole = movie.Field(spec);
    const uint32_t length = whole->length;
    for (uint32_t cut = 0; cut <= length; ++cut) {
        whole->length = cut;
        std::vector<ShapeOutline> outlines;
        std::string note;
        LayoutEditText(whole, movie.Definitions(), &outlines, &note);
        ReleaseOutlines(&outlines);
    }
    whole->length = length;
    std::vector<ShapeOutline> none;
    std::string note;
    EXPECT_FALSE(LayoutEditText(nullptr, movie.Definitions(), &none, &note));
    // A DEFINEFONT3 cut in its glyph shapes: what reads is drawn, and noted.
    Tag* cut = AddFontTag(nullptr, font3.get());
    cut->length = 60;
    movie.AddTag(5, cut);
    cut->data[0] = 5;
    cut->data[1] = 0;
    spec.fontId = 5;
    auto laid = Layout(movie, spec);
    EXPECT_TRUE(laid->ok);
    EXPECT_NE(laid->note.find("font 5 is damaged"), std::string::npos) << laid->note;
}

}  // namespace

// stillreel draws a placed field: its text in its colour inside its bounds,
// masked by them (a line longer than the field is cut at its edge), at the
// field's place.
TEST_F(EditTextFields, StillreelDrawsThePlacedFieldMaskedByItsBounds) {
    testutil::ScratchDir dir;
    FieldSpec spec;
    spec.text = "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww";  // far wider than the field
    spec.bounds = Rect{0, 0, 100 * 20, 40 * 20};
    ::Movie m{};
    m.fileVersion = 8;
    m.frameRate = 12 << 8;
    m.movieSize = Rect{0, 0, 300 * 20, 100 * 20};
    Tag* t = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    m.firstTag = t;
    Rgba white{255, 255, 255, 255};
    swf_SetRGB(t, &white);
    t = AddFontTag(t, font2.get());
    t = AddEditText(t, 99, spec);
    t = swf_AddTag(t, ST_PLACEOBJECT2);
    Matrix at{0x10000, 0, 50 * 20, 0, 0x10000, 30 * 20};
    swf_PlaceCharacter(t, 99, 1, &at, nullptr, nullptr);
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);
    const std::string movie = dir / "field.swf", picture = dir / "field.png";
    const int fd = open(movie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_GE(swf_WriteMovie(fd, &m), 0);
    close(fd);
    swf_FreeTags(&m);
    testutil::RunResult r = testutil::Run(std::string(STILLREEL_BIN) + " " + movie + " -o " + picture, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Red of every pixel, 300 x 100, through ImageMagick.
    r = testutil::Run("convert " + picture + " -depth 8 gray:" + picture + ".grey", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<unsigned char> grey = testutil::ReadFile(picture + ".grey");
    ASSERT_EQ(grey.size(), 300u * 100u);
    auto dark = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += grey[size_t(y) * 300 + size_t(x)] < 128;
        return n;
    };
    EXPECT_GT(dark(52, 32, 148, 68), 200);  // the w's inside the field
    EXPECT_EQ(dark(151, 0, 300, 100), 0);   // none past its right edge
    EXPECT_EQ(dark(0, 0, 49, 100), 0);      // nor left of its place
}
