/*
 * Turns an edit text tag into filled outlines. LayoutEditText reads the tag into a Field, and
 * Layout::Run takes it from there: plain or HTML text becomes paragraphs of characters that index
 * a list of formats, Lines finds fonts and breaks the paragraphs into measured lines, auto-size
 * may then change the bounds, and only after that does Emit place the lines and append outlines.
 * Notes is read last, since the earlier steps collect what could not be drawn as asked. Embedded
 * fonts belong to one layout; device fonts sit in a process-wide cache behind a mutex.
 */
#include "edittext.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <strings.h>

#include <tagwright/mem.h>
#include <tagwright/modules/font.h>
#include <tagwright/modules/text.h>
#include <tagwright/movie.h>
#include <tagwright/result.h>

#include "fontfind/fontfind.h"

namespace {

// Kept free between the bounds and the text on each side, so the room for a line is 80 twips less
// than the field's width before margins.
constexpr int kGutter = 40;  // 2 pixels

// Reads of the tag's bytes that stop at its end.
struct Bytes {
    const uint8_t* data;
    uint32_t length, at = 0;
    // Once false it stays false, so a caller can make a run of reads and check once at the end.
    // Reads past the end give 0.
    bool ok = true;
    uint8_t U8() {
        if (at >= length) {
            ok = false;
            return 0;
        }
        return data[at++];
    }
    uint16_t U16() {
        // The low byte is read in a statement of its own because the operands of | have no fixed
        // order of evaluation. Bytes 34 12 (hex) give 0x1234.
        uint16_t lo = U8();
        return uint16_t(lo | U8() << 8);
    }
    std::string Text() {
        std::string s;
        while (at < length && data[at]) s += char(data[at++]);
        // Steps over the closing zero. Without one the text read so far is still returned, but ok
        // turns false.
        if (at < length) at++;
        else ok = false;
        return s;
    }
    // A RECT: 5 bits of width, then four signed fields.
    Rect Rectangle() {
        uint64_t bitPos = uint64_t(at) * 8;
        auto bits = [&](int n) {
            uint32_t v = 0;
            for (int i = 0; i < n; ++i, ++bitPos) {
                if (bitPos / 8 >= length) {
                    ok = false;
                    return 0u;
                }
                v = v << 1 | ((data[bitPos / 8] >> (7 - bitPos % 8)) & 1);
            }
            return v;
        };
        const int n = int(bits(5));
        auto field = [&]() {
            uint32_t v = bits(n);
            // Extends the sign from the field's top bit. With n = 5, the bits 11110 are 30; the
            // mask sets every bit from the fifth up and the result is -2. A width of 0 makes all
            // four fields 0.
            if (n && (v >> (n - 1)) & 1) v |= ~0u << (n - 1) << 1;
            return int32_t(v);
        };
        Rect r{};
        r.xmin = field();
        r.xmax = field();
        r.ymin = field();
        r.ymax = field();
        // What follows starts on a whole byte. From byte 2 with fields of 11 bits, 16 + 5 + 44 =
        // 65 bits are used up, and reading goes on at byte 9.
        at = uint32_t((bitPos + 7) / 8);
        return r;
    }
};

// The defaults hold for whatever the tag leaves out: 240 twips is a 12 pixel font, and the colour,
// alpha first, is opaque black. Sizes and distances are in twips.
struct Field {
    Rect bounds{};
    uint16_t flags = 0;
    int fontId = 0;
    std::string fontClass;
    int height = 240;
    Rgba color{255, 0, 0, 0};
    int align = ET_ALIGN_LEFT, leftMargin = 0, rightMargin = 0, indent = 0, leading = 0;
    std::string text;
};

// The optional fields follow one another without markers, so each one present has to be read in
// this order, even if its value is dropped; otherwise the later ones are read from the wrong
// place.
bool ReadField(Tag* t, Field* f) {
    Bytes b{t->data, t->length};
    b.U16();  // the character id
    f->bounds = b.Rectangle();
    // The flags come high byte first, unlike the numbers U16 reads: bytes 8C 01 (hex) give 0x8C01.
    const uint16_t high = b.U8();
    f->flags = uint16_t(high << 8 | b.U8());
    if (f->flags & ET_HASFONT) f->fontId = b.U16();
    if (f->flags & ET_HASFONTCLASS) f->fontClass = b.Text();
    // One height serves both ways of naming a font and is stored once, after whichever is present.
    if (f->flags & (ET_HASFONT | ET_HASFONTCLASS)) f->height = b.U16();
    if (f->flags & ET_HASTEXTCOLOR) {
        f->color.r = b.U8();
        f->color.g = b.U8();
        f->color.b = b.U8();
        f->color.a = b.U8();
    }
    if (f->flags & ET_HASMAXLENGTH) b.U16();
    if (f->flags & ET_HASLAYOUT) {
        f->align = b.U8();
        f->leftMargin = b.U16();
        f->rightMargin = b.U16();
        f->indent = b.U16();
        // Leading is the signed one of these: stored as FFEC (hex) it is -20 and pulls the lines a
        // pixel closer, while margins and indent are taken as unsigned.
        f->leading = int16_t(b.U16());
    }
    if (!b.ok) return false;
    // A name or text cut short by the tag's end goes as far as it goes.
    b.Text();  // the variable name
    if (f->flags & ET_HASTEXT) f->text = b.Text();
    return true;
}

// A font the field's text is drawn in, with its glyph outlines parsed on
// first use. Device fonts are the process's (FreeType loads are slow);
// embedded ones belong to one layout.
struct FaceFont {
    Font* font = nullptr;
    bool owned = false;
    double em = 1024;
    double ascent = 0, descent = 0;  // em units
    // Indexed by glyph. Null means not parsed yet or nothing to draw; tried tells the two apart,
    // so a glyph without an outline is not parsed again at each use.
    std::vector<ShapeOutline*> outlines;
    std::vector<bool> tried;
    // The font must not be null. With own set, this object frees it; otherwise the font has to
    // outlive it.
    FaceFont(Font* f, bool own) : font(f), owned(own), em(swf_FontEmSize(f)) {
        if (!font->layout) swf_FontComputeLayout(font);
        if (font->layout) {
            ascent = font->layout->ascent;
            descent = font->layout->descent;
        }
        // A font without layout or with none set: players take about 0.9 em
        // above the baseline and 0.25 below.
        if (ascent <= 0 && descent <= 0) ascent = 0.9 * em, descent = 0.25 * em;
        outlines.assign(font->glyphCount, nullptr);
        tried.assign(font->glyphCount, false);
    }
    ~FaceFont() {
        for (ShapeOutline* o : outlines) {
            if (!o) continue;
            // Release frees what the outline points to, and swf_Free then frees the outline struct
            // itself.
            swf_OutlineRelease(o);
            swf_Free(o);
        }
        if (owned) swf_FontFree(font);
    }
    // A copy would free the same outlines, and an owned font, a second time.
    FaceFont(const FaceFont&) = delete;
    FaceFont& operator=(const FaceFont&) = delete;
    // Gives -1 for a code outside the map and for a map entry outside the glyph table, so a result
    // of 0 or more can index glyphs, outlines and tried without another check.
    int GlyphOf(uint32_t code) const {
        if (!font->codeMap || code >= font->codeMapSize) return -1;
        int g = font->codeMap[code];
        return g >= 0 && g < font->glyphCount ? g : -1;
    }
    // The index must come from GlyphOf or be checked likewise. The outline stays the property of
    // this FaceFont, so callers copy what they want to keep.
    const ShapeOutline* Outline(int g) {
        if (!tried[size_t(g)]) {
            tried[size_t(g)] = true;
            if (font->glyphs[g].shape) outlines[size_t(g)] = swf_ShapeToOutline(font->glyphs[g].shape);
        }
        return outlines[size_t(g)];
    }
};

// The device fonts of the process, one per font file, never unloaded.
struct DeviceFonts {
    std::mutex lock;
    // A file that failed to load is kept with a null font, so later requests get the same answer
    // without trying it again.
    std::map<std::string, Font*> byFile;
    ~DeviceFonts() {
        for (auto& [file, font] : byFile) swf_FontFree(font);
    }
    // The font of a file, loaded once; none when FreeType refuses it.
    Font* Get(const std::string& file) {
        // Held during the load as well, so that two threads asking for the same file do not both
        // load it.
        std::lock_guard<std::mutex> hold(lock);
        auto known = byFile.find(file);
        if (known != byFile.end()) return known->second;
        Font* f = swf_LoadTrueTypeFont(file.c_str());
        byFile[file] = f;
        return f;
    }
};

DeviceFonts& TheDeviceFonts() {
    // Built at the first call, and only once even when several threads arrive together.
    static DeviceFonts fonts;
    return fonts;
}

struct Format {
    std::string face;
    int size = 240;  // twips per em
    Rgba color{};
    bool bold = false, italic = false, underline = false;
};

struct ParagraphFormat {
    int align = ET_ALIGN_LEFT, leftMargin = 0, rightMargin = 0, indent = 0, leading = 0;
};

struct Char {
    uint32_t code;
    // An index and not a pointer, because the formats vector moves its elements as it grows.
    int format;  // index into the formats
};

struct Paragraph {
    ParagraphFormat format;
    std::vector<Char> chars;
};

// The text split into paragraphs of formatted characters.
struct Text {
    std::vector<Format> formats;
    std::vector<Paragraph> paragraphs;
    std::set<std::string> skippedTags;
    // Appends without looking for an equal format. Entries are not removed, so indexes stay good,
    // and entry 0 is the field's base format, which Lines uses for the height of empty lines.
    int Add(const Format& f) {
        formats.push_back(f);
        return int(formats.size()) - 1;
    }
    // Needs a paragraph to put the character in, so Break has to come first; both text readers
    // call it before their loops.
    void Put(uint32_t code, int format) { paragraphs.back().chars.push_back(Char{code, format}); }
    void Break(const ParagraphFormat& next) { paragraphs.push_back(Paragraph{next, {}}); }
};

uint32_t NextCode(const std::string& s, size_t* at) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.c_str()) + *at;
    const uint8_t* start = p;
    uint32_t code = swf_DecodeUtf8(&p);
    *at += size_t(p - start);
    return code;
}

void PlainText(const std::string& s, const Format& base, const ParagraphFormat& para, Text* text) {
    const int format = text->Add(base);
    text->Break(para);
    for (size_t at = 0; at < s.size();) {
        uint32_t code = NextCode(s, &at);
        // A carriage return with its line feed is one break, either alone is one too. Thus two
        // line feeds in a row leave an empty paragraph between them, which later becomes an empty
        // line.
        if (code == '\r' && at < s.size() && s[at] == '\n') at++;
        if (code == '\r' || code == '\n') text->Break(para);
        else text->Put(code, format);
    }
}

// The value of an entity after its '&', moving past its ';'; none (0) when
// it is not one, leaving the '&' as text.
uint32_t Entity(const std::string& s, size_t* at) {
    const size_t end = s.find(';', *at);
    // The limit of ten characters keeps a bare ampersand from pairing with a semicolon far along
    // in the text.
    if (end == std::string::npos || end - *at > 10) return 0;
    const std::string name = s.substr(*at, end - *at);
    uint32_t code = 0;
    if (name == "lt") code = '<';
    else if (name == "gt") code = '>';
    else if (name == "amp") code = '&';
    else if (name == "quot") code = '"';
    else if (name == "apos") code = '\'';
    else if (name == "nbsp") code = 0xA0;
    else if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const char* digits = name.c_str() + (hex ? 2 : 1);
        char* stop = nullptr;
        const unsigned long v = strtoul(digits, &stop, hex ? 16 : 10);
        // The digits must fill the whole name and give a code within Unicode's range. #65 and #x41
        // both give A, while #12a is refused and stays text.
        if (*digits && !*stop && v > 0 && v <= 0x10FFFF) code = uint32_t(v);
    }
    // The position moves only on success, so after a failure the caller goes on reading right
    // behind the ampersand.
    if (code) *at = end + 1;
    return code;
}

struct HtmlTag {
    std::string name;  // lower case
    bool closing = false;
    std::map<std::string, std::string> attributes;  // names in lower case
};

// The tag after a '<', moving past its '>'; false when there is no '>'.
bool ReadHtmlTag(const std::string& s, size_t* at, HtmlTag* tag) {
    const size_t end = s.find('>', *at);
    if (end == std::string::npos) return false;
    std::string body = s.substr(*at, end - *at);
    *at = end + 1;
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < body.size() && isspace(uint8_t(body[i]))) i++;
    };
    skipSpace();
    // A slash before the name marks a closing tag. One after the name ends the name and the
    // attribute loop, so a self-closing br is read as plain br.
    if (i < body.size() && body[i] == '/') tag->closing = true, i++;
    while (i < body.size() && !isspace(uint8_t(body[i])) && body[i] != '/') tag->name += char(tolower(uint8_t(body[i++])));
    for (;;) {
        skipSpace();
        std::string key;
        while (i < body.size() && !isspace(uint8_t(body[i])) && body[i] != '=' && body[i] != '/')
            key += char(tolower(uint8_t(body[i++])));
        // Nothing left that can start a name: the end of the tag, a slash or a stray equals sign.
        if (key.empty()) break;
        skipSpace();
        std::string value;
        if (i < body.size() && body[i] == '=') {
            i++;
            skipSpace();
            // 0 stands for no quote, and the value then runs to the next space. size=+2 gives +2,
            // and color='#FF0000' gives the text between the quotes.
            const char quote = i < body.size() && (body[i] == '"' || body[i] == '\'') ? body[i++] : 0;
            while (i < body.size() && (quote ? body[i] != quote : !isspace(uint8_t(body[i])))) value += body[i++];
            if (quote && i < body.size()) i++;
        }
        // An attribute without a value is stored empty, and a repeated one replaces the earlier.
        tag->attributes[key] = value;
    }
    return true;
}

// Takes six hex digits with or without the #: #FF8000 gives 255, 128, 0. Anything else, an empty
// string included, returns false and leaves the colour as it was. Alpha is not touched.
bool ParseColour(const std::string& v, Rgba* c) {
    std::string digits = v[0] == '#' ? v.substr(1) : v;
    if (digits.size() != 6 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const unsigned long rgb = strtoul(digits.c_str(), nullptr, 16);
    c->r = uint8_t(rgb >> 16), c->g = uint8_t(rgb >> 8), c->b = uint8_t(rgb);
    return true;
}

// Pixels (twips in the result); "+n" and "-n" are relative to `current`.
int ParseSize(const std::string& v, int current) {
    if (v.empty()) return current;
    char* stop = nullptr;
    // Held to a few times the largest size first, so that no count of digits
    // overflows the sum below.
    const long n = std::clamp(strtol(v.c_str(), &stop, 10), -10000L, 10000L);
    // No number at all: the size stays as it is.
    if (stop == v.c_str()) return current;
    // From a current size of 240, both +2 and 14 give 280 twips.
    const long twips = v[0] == '+' || v[0] == '-' ? current + n * 20 : n * 20;
    // The result is held between 1 and 1270 pixels, so -20 from 240 gives 20 twips instead of
    // -160.
    return int(std::clamp(twips, 20L, 127L * 20 * 10));
}

// Whole pixels in, twips out: 10 gives 200, and text without a number gives 0. The clamp comes
// before the product, which keeps it within 60000 either way.
int ParseTwips(const std::string& v) { return int(std::clamp(strtol(v.c_str(), nullptr, 10), -3000L, 3000L)) * 20; }

void HtmlText(const std::string& s, const Format& base, const ParagraphFormat& para, Text* text) {
    // The open formats, innermost last. The base at the bottom is never popped, so surplus closing
    // tags do no more than return to it.
    std::vector<Format> stack{base};
    ParagraphFormat current = para;
    int format = text->Add(base);
    text->Break(current);
    auto push = [&](const Format& f) {
        stack.push_back(f);
        format = text->Add(f);
    };
    auto pop = [&] {
        if (stack.size() > 1) stack.pop_back();
        // Adds the outer format anew instead of finding its old index; the list may hold equal
        // entries.
        format = text->Add(stack.back());
    };
    for (size_t at = 0; at < s.size();) {
        if (s[at] == '<') {
            size_t after = at + 1;
            HtmlTag tag;
            if (!ReadHtmlTag(s, &after, &tag)) break;  // an open tag to the end hides the rest
            at = after;
            // Starts from a copy of the enclosing format, so a tag changes only what it names:
            // bold inside italic is both.
            Format f = stack.back();
            if (tag.name == "b" || tag.name == "i" || tag.name == "u" || tag.name == "font") {
                if (tag.closing) {
                    pop();
                    continue;
                }
                if (tag.name == "b") f.bold = true;
                if (tag.name == "i") f.italic = true;
                if (tag.name == "u") f.underline = true;
                if (tag.name == "font") {
                    auto colour = tag.attributes.find("color");
                    // The result is not needed: a colour that cannot be parsed leaves the
                    // inherited one in f.
                    if (colour != tag.attributes.end()) ParseColour(colour->second, &f.color);
                    auto size = tag.attributes.find("size");
                    // Relative sizes count from the enclosing format, so nested ones add up: +2
                    // within +2 from 240 gives 320.
                    if (size != tag.attributes.end()) f.size = ParseSize(size->second, f.size);
                    auto face = tag.attributes.find("face");
                    if (face != tag.attributes.end()) f.face = face->second;
                }
                push(f);
            } else if (tag.name == "p") {
                // A paragraph starts on a line of its own and ends one.
                if (!text->paragraphs.back().chars.empty()) text->Break(current);
                if (!tag.closing) {
                    // An opening p starts from the field's own settings, so alignment, margins and
                    // leading of earlier paragraphs do not carry over.
                    current = para;
                    auto align = tag.attributes.find("align");
                    if (align != tag.attributes.end()) {
                        const std::string& a = align->second;
                        current.align = !strcasecmp(a.c_str(), "right")    ? ET_ALIGN_RIGHT
                                        : !strcasecmp(a.c_str(), "center") ? ET_ALIGN_CENTER
                                        : !strcasecmp(a.c_str(), "justify") ? ET_ALIGN_JUSTIFY
                                                                             : ET_ALIGN_LEFT;
                    }
                    // The break above used the old settings, and an empty paragraph already there
                    // was not broken at all, so the new ones are written into it here.
                    text->paragraphs.back().format = current;
                }
            } else if (tag.name == "br") {
                text->Break(current);
            } else if (tag.name == "textformat") {
                if (tag.closing) continue;
                for (const auto& [key, value] : tag.attributes) {
                    if (key == "leftmargin") current.leftMargin = ParseTwips(value);
                    if (key == "rightmargin") current.rightMargin = ParseTwips(value);
                    if (key == "indent") current.indent = ParseTwips(value);
                    if (key == "leading") current.leading = ParseTwips(value);
                }
                // A paragraph that already has characters keeps its format; the new settings then
                // count from the next break.
                if (text->paragraphs.back().chars.empty()) text->paragraphs.back().format = current;
            } else if (!tag.name.empty() && tag.name != "html" && tag.name != "body") {
                // Only the tag itself is skipped. The text inside it still goes into the
                // paragraph, and Notes lists each name once.
                text->skippedTags.insert(tag.name);
            }
            continue;
        }
        uint32_t code;
        if (s[at] == '&') {
            // Entity expects to start behind the ampersand. If it finds none, the ampersand itself
            // is put, and reading goes on with the character after it.
            at++;
            code = Entity(s, &at);
            if (!code) code = '&';
        } else {
            code = NextCode(s, &at);
        }
        if (code == '\r' && at < s.size() && s[at] == '\n') at++;
        if (code == '\r' || code == '\n') text->Break(current);
        else text->Put(code, format);
    }
    // The last paragraph's closing tag leaves an empty line that shows nothing.
    if (text->paragraphs.size() > 1 && text->paragraphs.back().chars.empty()) text->paragraphs.pop_back();
}

// One character placed on a line.
struct Placed {
    // Null when no device font was found; the glyph is then -1 and only the advance, if there is
    // one, counts.
    FaceFont* font;
    int glyph;      // -1: nothing to draw (a character the font lacks)
    double x;       // pen position from the line's start, twips
    double advance; // twips
    int format;
    bool space;
};

struct Line {
    std::vector<Placed> chars;
    double width = 0;  // to the end of the last character that is not a space
    double ascent = 0, descent = 0;
    // Justified text is stretched on such lines only, so a paragraph's last line keeps its natural
    // spacing.
    bool wrapped = false;  // ended by word wrap, not by its paragraph
    bool first = false;    // the paragraph's first line
    int paragraph = 0;
};

// Keeps references to the field and the definition function, so both must outlive it. Run is for
// one call: the text, the notes and the outlines add up and are not cleared.
class Layout {
public:
    Layout(const Field& field, const std::function<Tag*(int)>& definition, std::vector<ShapeOutline>* outlines)
        : field_(field), bounds_(field.bounds), definition_(definition), outlines_(outlines) {}

    void Run();
    std::string Notes() const;
    const Rect& Bounds() const { return bounds_; }

private:
    FaceFont* FontFor(const Format& f);
    FaceFont* Embedded(int id);
    FaceFont* Device(const Format& f);
    std::vector<Line> Lines(const Paragraph& p, int index);
    void Emit(const Line& line, double baseline);
    void AddRectangle(double x0, double y0, double x1, double y1, Rgba colour);
    void AddGlyph(FaceFont* font, int glyph, double x, double y, double size, Rgba colour);

    const Field& field_;
    Rect bounds_;  // the field's, or as auto-size makes them
    const std::function<Tag*(int)>& definition_;
    std::vector<ShapeOutline>* outlines_;
    Text text_;
    std::string fieldFontName_;
    // An id that gave no usable font is kept with a null entry, so it is not read again.
    std::map<int, std::unique_ptr<FaceFont>> embedded_;
    // Borrowed pointers into embedded_ and device_, by face and style. Null means that no font was
    // found.
    std::map<std::string, FaceFont*> byFormat_;
    // Held by pointer so that a FaceFont stays where it is when the vector grows; byFormat_ and
    // the placed characters point to it.
    std::vector<std::unique_ptr<FaceFont>> device_;
    std::map<std::string, int> namedFonts_;  // lower-case name and style key to an embedded font id
    bool namesFound_ = false;
    // A set, so that a problem met by many characters is reported once.
    std::set<std::string> notes_;
    bool missingGlyphs_ = false;
};

std::string Lower(std::string s) {
    for (char& c : s) c = char(tolower(uint8_t(c)));
    return s;
}

FaceFont* Layout::Embedded(int id) {
    auto known = embedded_.find(id);
    if (known != embedded_.end()) return known->second.get();
    Tag* t = definition_ ? definition_(id) : nullptr;
    std::unique_ptr<FaceFont> loaded;
    if (t && (t->id == ST_DEFINEFONT || t->id == ST_DEFINEFONT2 || t->id == ST_DEFINEFONT3)) {
        Font* f = nullptr;
        const int got = swf_ReadFontTag(t, &f);
        if (got < 0 && got != SWF_EDATA && got != SWF_ETRUNCATED) f = nullptr;
        // A font that is damaged or cut short is still used as far as it was read, with a note;
        // after other failures it is not used.
        if (got < 0 && f) notes_.insert("font " + std::to_string(id) + " is damaged (" + swf_ResultText(got) + ")");
        if (f) loaded = std::make_unique<FaceFont>(f, true);
    }
    // Taken before the move below empties loaded. The FaceFont itself stays at the same address.
    FaceFont* result = loaded.get();
    embedded_[id] = std::move(loaded);
    return result;
}

FaceFont* Layout::Device(const Format& f) {
    std::string family = f.face;
    // The three generic names of the format, and an empty face, become fontconfig's generic
    // families.
    if (family.empty() || family == "_sans") family = "sans-serif";
    else if (family == "_serif") family = "serif";
    else if (family == "_typewriter") family = "monospace";
    std::string pattern;
    // fontconfig's syntax: the family's own '-', ',', ':' and '\' escaped.
    for (char c : family) {
        if (c == '-' || c == ',' || c == ':' || c == '\\') pattern += '\\';
        pattern += c;
    }
    // Added after the escaping, so these colons keep their meaning as separators: serif in both
    // styles becomes serif:bold:italic.
    if (f.bold) pattern += ":bold";
    if (f.italic) pattern += ":italic";
    const std::string file = FindFontFile(pattern, FontMatch::kAny);
    if (file.empty()) {
        notes_.insert("no device font for \"" + family + "\" found through fontconfig; its text is not drawn");
        return nullptr;
    }
    Font* font = TheDeviceFonts().Get(file);
    if (!font) {
        notes_.insert("the device font " + file + " does not load; its text is not drawn");
        return nullptr;
    }
    // A new wrapper around the process's font, which it must not free. FontFor remembers it, so
    // one is made for each face and style and not for each character.
    device_.push_back(std::make_unique<FaceFont>(font, false));
    return device_.back().get();
}

FaceFont* Layout::FontFor(const Format& f) {
    // Size and colour are left out because they do not choose a font: glyphs are scaled and filled
    // when drawn. The face _sans in both styles gives _sans|bi.
    const std::string key = f.face + (f.bold ? "|b" : "|") + (f.italic ? "i" : "");
    auto known = byFormat_.find(key);
    if (known != byFormat_.end()) return known->second;
    FaceFont* font = nullptr;
    FaceFont* fieldFont = field_.fontId ? Embedded(field_.fontId) : nullptr;
    // Embedded outlines are used only if the field asks for them and its font has glyphs; in other
    // cases the text goes to a device font.
    const bool outlines = (field_.flags & ET_USEOUTLINES) && fieldFont && fieldFont->font->glyphCount > 0;
    if (outlines) {
        const bool fieldStyle = fieldFont->font->style == ((f.bold ? FONT_STYLE_BOLD : 0) | (f.italic ? FONT_STYLE_ITALIC : 0));
        if (Lower(f.face) == Lower(fieldFontName_) && fieldStyle) font = fieldFont;
        else {
            // Another face or style: the movie's font of that name and style.
            if (!namesFound_) {
                // The search goes over all 65535 ids and reads each font it finds, so it waits
                // until a format needs another font, and runs once per layout.
                namesFound_ = true;
                for (int id = 1; id < 0x10000; ++id) {
                    // definition_ can be called without a check here, since fieldFont is set only
                    // if it returned a tag.
                    Tag* t = definition_(id);
                    if (!t || (t->id != ST_DEFINEFONT2 && t->id != ST_DEFINEFONT3)) continue;
                    FaceFont* candidate = Embedded(id);
                    if (!candidate || !candidate->font->name || !candidate->font->glyphCount) continue;
                    // emplace keeps the entry already there, so of several fonts with one name and
                    // style the lowest id is used.
                    namedFonts_.emplace(Lower(candidate->font->name) + "|" + std::to_string(candidate->font->style), id);
                }
            }
            const int style = (f.bold ? FONT_STYLE_BOLD : 0) | (f.italic ? FONT_STYLE_ITALIC : 0);
            auto named = namedFonts_.find(Lower(f.face) + "|" + std::to_string(style));
            if (named != namedFonts_.end()) font = Embedded(named->second);
            if (!font) {
                notes_.insert("the movie has no font \"" + f.face + "\"" + (f.bold ? " bold" : "") +
                              (f.italic ? " italic" : "") + "; drawn in the field's font");
                font = fieldFont;
            }
        }
    } else {
        font = Device(f);
    }
    // A null result is remembered as well, so a missing device font is looked up once per face and
    // style.
    byFormat_[key] = font;
    return font;
}

// Places characters from the left at a running pen position and starts a new line when one would
// pass the room. Positions count from the line's start; Emit adds alignment, margins and indent.
// Even an empty paragraph returns one line.
std::vector<Line> Layout::Lines(const Paragraph& p, int index) {
    std::vector<Line> lines(1);
    lines.back().first = true;
    // Taken from the bounds as they are before auto-size. It can turn out negative with wide
    // margins; a line still takes its first character, so the loop always moves on.
    const double width = double(bounds_.xmax) - bounds_.xmin - 2 * kGutter - p.format.leftMargin -
                         p.format.rightMargin;
    const bool wrap = field_.flags & ET_WORDWRAP;
    // Raises the line to its tallest font. An ascent of 768 in an em of 1024 at size 240 gives 180
    // twips. A missing font adds nothing.
    auto metrics = [&](Line& line, FaceFont* font, int size) {
        if (!font) return;
        line.ascent = std::max(line.ascent, font->ascent * size / font->em);
        line.descent = std::max(line.descent, font->descent * size / font->em);
    };
    auto measure = [](Line& line) {
        line.width = 0;
        // The last character that is not a space sets the width, so trailing spaces do not shift
        // right-aligned or centred lines.
        for (const Placed& c : line.chars)
            if (!c.space) line.width = c.x + c.advance;
    };
    double pen = 0;
    for (const Char& ch : p.chars) {
        const Format& f = text_.formats[size_t(ch.format)];
        FaceFont* font = FontFor(f);
        // Each character of a password shows as a star, spaces too, so the length stays visible
        // and the formats still apply.
        const uint32_t code = field_.flags & ET_PASSWORD ? uint32_t('*') : ch.code;
        const int glyph = font ? font->GlyphOf(code) : -1;
        // A missing space is not reported, since it gets a width below and has nothing to draw.
        if (font && glyph < 0 && code != ' ' && code != 0xA0) missingGlyphs_ = true;
        double advance = glyph >= 0 ? font->font->glyphs[glyph].advance * double(f.size) / font->em : 0;
        // A space the font lacks still parts words: a quarter of an em.
        const bool space = code == ' ' || code == 0xA0 || code == '\t';
        if (space && glyph < 0) advance = f.size / 4.0;
        Line* line = &lines.back();
        const double room = width - (line->first ? p.format.indent : 0);
        // A space never starts a new line; it may hang over the right edge.
        if (wrap && !space && !line->chars.empty() && pen + advance > room) {
            // Break after the last space of the line, or here when the word
            // fills the line alone.
            size_t cut = line->chars.size();
            while (cut > 0 && !line->chars[cut - 1].space) cut--;
            std::vector<Placed> moved;
            // With no space on the line nothing moves, and the word is split before the current
            // character.
            if (cut > 0) moved.assign(line->chars.begin() + long(cut), line->chars.end()), line->chars.resize(cut);
            line->wrapped = true;
            measure(*line);
            lines.push_back(Line{});
            // push_back may move the lines, which leaves the old pointer dangling, so it has to be
            // taken again.
            line = &lines.back();
            pen = 0;
            for (Placed c : moved) {
                c.x = pen;
                pen += c.advance;
                line->chars.push_back(c);
                // The new line starts without a height and gets it from the characters moved onto
                // it.
                metrics(*line, c.font, text_.formats[size_t(c.format)].size);
            }
        }
        line->chars.push_back(Placed{font, glyph, pen, advance, ch.format, space});
        metrics(*line, font, f.size);
        pen += advance;
    }
    for (Line& line : lines) {
        // The last line did not go through the wrap above and has no width until here.
        measure(line);
        line.paragraph = index;
        // An empty line is as tall as the field's own font at its size.
        if (line.chars.empty()) {
            Format base = text_.formats.empty() ? Format{} : text_.formats[0];
            metrics(line, FontFor(base), base.size);
        }
    }
    return lines;
}

// Five points make the closed path: a move to the first corner, three lines around and one back to
// the start.
void Layout::AddRectangle(double x0, double y0, double x1, double y1, Rgba colour) {
    ShapeOutline o{};
    o.fillStyles = static_cast<FillStyle*>(swf_AllocZero(sizeof(FillStyle)));
    o.fillStyles[0].kind = FILL_SOLID;
    o.fillStyles[0].color = colour;
    o.fillStyleCount = 1;
    const int32_t xs[5] = {int32_t(std::lround(x0)), int32_t(std::lround(x1)), int32_t(std::lround(x1)),
                           int32_t(std::lround(x0)), int32_t(std::lround(x0))};
    const int32_t ys[5] = {int32_t(std::lround(y0)), int32_t(std::lround(y0)), int32_t(std::lround(y1)),
                           int32_t(std::lround(y1)), int32_t(std::lround(y0))};
    // Points to the link that the next segment goes into, first the head and then the previous
    // segment's next, so the list grows in order without a special first case.
    OutlineSegment** tail = &o.segments;
    for (int i = 0; i < 5; ++i) {
        auto* s = static_cast<OutlineSegment*>(swf_AllocZero(sizeof(OutlineSegment)));
        *s = OutlineSegment{i ? SEG_LINE : SEG_MOVE, xs[i], ys[i], 0, 0, 0, 1, 0, nullptr};
        *tail = s;
        tail = &s->next;
    }
    // The copy in the vector points to the same fill and segments, which are not released here;
    // they now belong to the holder of the vector.
    outlines_->push_back(o);
}

void Layout::AddGlyph(FaceFont* font, int glyph, double x, double y, double size, Rgba colour) {
    const ShapeOutline* source = font->Outline(glyph);
    // A glyph without an outline, or with an empty one, adds nothing to the list.
    if (!source || !source->segments) return;
    // From font units to twips: at size 240 and em 1024 this is 0.234375, so a point at 512 with
    // the pen at 1000 lands on 1120.
    const double k = size / font->em;
    ShapeOutline o{};
    o.fillStyles = static_cast<FillStyle*>(swf_AllocZero(sizeof(FillStyle)));
    o.fillStyles[0].kind = FILL_SOLID;
    o.fillStyles[0].color = colour;
    o.fillStyleCount = 1;
    OutlineSegment** tail = &o.segments;
    auto at = [k](int32_t v, double origin) { return int32_t(std::lround(v * k + origin)); };
    // The segments are copied one by one because the font keeps its outline for the next use of
    // the glyph, at another place or size.
    for (const OutlineSegment* s = source->segments; s; s = s->next) {
        auto* c = static_cast<OutlineSegment*>(swf_AllocZero(sizeof(OutlineSegment)));
        c->kind = s->kind;
        c->x = at(s->x, x), c->y = at(s->y, y);
        if (s->kind == SEG_CURVE) c->cx = at(s->cx, x), c->cy = at(s->cy, y);
        // Glyphs have one fill; their lines are not drawn.
        c->fill0 = s->fill0 ? 1 : 0;
        // This outline has a single fill style, so any fill index of the glyph becomes 1, and 0
        // stays for the side without fill.
        c->fill1 = s->fill1 ? 1 : 0;
        *tail = c;
        tail = &c->next;
    }
    outlines_->push_back(o);
}

void Layout::Emit(const Line& line, double baseline) {
    const ParagraphFormat& p = text_.paragraphs[size_t(line.paragraph)].format;
    const double left = double(bounds_.xmin) + kGutter + p.leftMargin + (line.first ? p.indent : 0);
    const double right = double(bounds_.xmax) - kGutter - p.rightMargin;
    // The first line has less room by its indent, the same amount Lines took off when it wrapped.
    const double room = right - left;
    double start = left, stretch = 0;
    if (p.align == ET_ALIGN_RIGHT) start = right - line.width;
    else if (p.align == ET_ALIGN_CENTER) start = left + (room - line.width) / 2;
    else if (p.align == ET_ALIGN_JUSTIFY && line.wrapped) {
        // Only spaces before the last visible character can widen the line; those hanging at the
        // end are beyond its width and do not count.
        int spaces = 0;
        for (const Placed& c : line.chars)
            if (c.space && c.x + c.advance <= line.width) spaces++;
        // With room 1000, width 940 and three spaces, each space grows by 20 twips and the last
        // word ends at the right edge. A line wider than its room is not squeezed.
        if (spaces) stretch = std::max(0.0, room - line.width) / spaces;
    }
    double extra = 0;
    for (const Placed& c : line.chars) {
        const Format& f = text_.formats[size_t(c.format)];
        const double x = start + c.x + extra;
        // Added after x is taken, so the space itself stays where it was and the characters behind
        // it move.
        if (c.space) extra += stretch;
        Rgba colour = f.color;
        // Underlines: one pixel, half the line's descent below the baseline.
        if (f.underline) AddRectangle(x, baseline + line.descent / 2, x + c.advance, baseline + line.descent / 2 + 20, colour);
        // Comes after the underline, which also runs under spaces and under characters the font
        // lacks.
        if (c.glyph < 0 || c.space) continue;
        // Glyphs wholly outside the field are not drawn.
        const double size = f.size;
        // A glyph partly inside is kept whole; the bounds are handed out by LayoutEditText for the
        // caller to clip with.
        if (x > bounds_.xmax || x + c.advance < bounds_.xmin ||
            baseline - line.ascent > bounds_.ymax || baseline + line.descent < bounds_.ymin)
            continue;
        AddGlyph(c.font, c.glyph, x, baseline, size, colour);
    }
}

void Layout::Run() {
    FaceFont* fieldFont = field_.fontId ? Embedded(field_.fontId) : nullptr;
    if (field_.fontId && !fieldFont)
        notes_.insert("font " + std::to_string(field_.fontId) + " is not in the movie; a device font stands in");
    if (fieldFont && fieldFont->font->name) fieldFontName_ = fieldFont->font->name;
    // A font class takes the place of the font's own name when both are given.
    if (!field_.fontClass.empty()) fieldFontName_ = field_.fontClass;
    Format base;
    base.face = fieldFontName_;
    base.size = field_.height;
    base.color = field_.color;
    // The base takes the embedded font's style, so that FontFor finds name and style equal for
    // unmarked text and uses the field's font. A device font starts plain.
    if (fieldFont && (field_.flags & ET_USEOUTLINES)) {
        base.bold = fieldFont->font->style & FONT_STYLE_BOLD;
        base.italic = fieldFont->font->style & FONT_STYLE_ITALIC;
    }
    ParagraphFormat para{field_.align, field_.leftMargin, field_.rightMargin, field_.indent, field_.leading};
    if (field_.flags & ET_HTML) HtmlText(field_.text, base, para, &text_);
    else PlainText(field_.text, base, para, &text_);

    std::vector<Line> lines;
    for (size_t i = 0; i < text_.paragraphs.size(); ++i)
        for (Line& line : Lines(text_.paragraphs[i], int(i))) lines.push_back(std::move(line));
    // Has to come after the lines are measured and before the border and Emit, which both work
    // from the new bounds.
    if (field_.flags & ET_AUTOSIZE) {
        // The field grows or shrinks to its text from its top left corner:
        // to the widest line unless it wraps, always to the lines' height.
        double widest = 0, height = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const ParagraphFormat& p = text_.paragraphs[size_t(lines[i].paragraph)].format;
            widest = std::max(widest, lines[i].width + p.leftMargin + p.rightMargin + (lines[i].first ? p.indent : 0));
            height += lines[i].ascent + lines[i].descent + (i ? p.leading : 0);
        }
        auto side = [](int32_t from, double extent) {
            // Clamped while still a double, because converting a value outside the int32_t range
            // is undefined. A top of 0 and a height of 270 give a bottom of 350 with both gutters.
            return int32_t(std::clamp<double>(std::round(from + extent + 2 * kGutter), INT32_MIN, INT32_MAX));
        };
        // A wrapping field keeps its width, since its lines were broken to fit it.
        if (!(field_.flags & ET_WORDWRAP)) bounds_.xmax = side(bounds_.xmin, widest);
        bounds_.ymax = side(bounds_.ymin, height);
    }
    if (field_.flags & ET_BORDER) {
        const Rect& b = bounds_;
        // Added before the text so that it lies below: a black rectangle with a white one on top,
        // 20 twips smaller on each side, leaves a frame one pixel wide.
        AddRectangle(b.xmin, b.ymin, b.xmax, b.ymax, Rgba{255, 0, 0, 0});
        AddRectangle(b.xmin + 20.0, b.ymin + 20.0, b.xmax - 20.0, b.ymax - 20.0, Rgba{255, 255, 255, 255});
    }
    double top = double(bounds_.ymin) + kGutter;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Leading goes before each line but the first, just as in the auto-size height above; the
        // two must agree or the text would not fit its field.
        if (i) top += text_.paragraphs[size_t(lines[i].paragraph)].format.leading;
        // Stops at the first line that begins below the field. No note is lost by it, since Lines
        // has already collected them for the whole text.
        if (top > bounds_.ymax) return;
        const double baseline = top + lines[i].ascent;
        Emit(lines[i], baseline);
        top = baseline + lines[i].descent;
    }
}

// Complete only after Run. The parts are joined by semicolons, and the result is empty when all
// was drawn as asked.
std::string Layout::Notes() const {
    std::string all;
    auto add = [&all](const std::string& s) { all += (all.empty() ? "" : "; ") + s; };
    for (const std::string& n : notes_) add(n);
    if (missingGlyphs_) add("characters its font does not have are left out");
    if (!text_.skippedTags.empty()) {
        std::string tags;
        for (const std::string& t : text_.skippedTags) tags += (tags.empty() ? "<" : ", <") + t + ">";
        add("HTML tags " + tags + " are not drawn");
    }
    return all;
}

}  // namespace

// Returns false only for a wrong tag, a missing outline list or a tag too short to read. Missing
// fonts and glyphs still give true, with the reason in the note. Outlines are appended to what the
// vector holds; note and clip may be null, and clip is written only on success.
bool LayoutEditText(Tag* editText, const std::function<Tag*(int id)>& definition, std::vector<ShapeOutline>* outlines,
                    std::string* note, Rect* clip) {
    std::string unused;
    // Without a note from the caller the text goes into a local string, so the code below can
    // write it unconditionally.
    std::string& out = note ? *note : unused;
    out.clear();
    if (!editText || !outlines || editText->id != ST_DEFINEEDITTEXT) {
        out = "not an edit text";
        return false;
    }
    Field field;
    if (!ReadField(editText, &field)) {
        out = "the edit text is too short to read";
        return false;
    }
    Layout layout(field, definition, outlines);
    layout.Run();
    out = layout.Notes();
    // Read after Run, since auto-size may have changed the bounds from those in the tag.
    if (clip) *clip = layout.Bounds();
    return true;
}
