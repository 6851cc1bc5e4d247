// Decisions for drawing whole movies:
// - The timeline plays from frame 1 to the frame asked for, as players play
//   it without scripts. A sprite placed at movie frame k shows its own frame
//   ((n - k) mod its frame count) + 1 at frame n: it starts at its frame 1
//   where it is placed and goes one frame on with every frame of its parent
//   after that, by its header's frame count. Looping back to frame 1 builds
//   that frame's list afresh, and a sprite at a depth that holds the same
//   character before and after keeps its own timeline going (as players keep
//   the instance). A move keeps the instance: one that names a new
//   character swaps it in only between two shapes, two morph shapes or two
//   static texts, and a sprite or button there keeps playing. A placement
//   without the move flag at an occupied depth is left out, as players
//   leave it; a character placed at a free depth starts at its frame 1.
//   Sprites nest up to SWF_MAX_SPRITE_NESTING deep. The visible byte counts
//   from version 11 on, as the players read it.
// - Buttons show their up state: the records with that state, at their
//   layers, with their matrices and colour transforms.
// - Clip layers are masks of whatever their character draws (shapes,
//   sprites with all their children, text) over the depths of their own
//   level up to their clip depth. Inside a mask, clip layers mask nothing.
// - Drawing follows the display order: each level by depth, sprites and
//   buttons inside their own depth, masks for clip layers. A blend mode
//   from layer (2) on draws the object in a layer of its own, which takes
//   its colour transform as a whole and which the renderer blends onto what
//   is below; modes it cannot blend yet come out normal, noted. Otherwise
//   colour transforms compose down the tree onto every shape. Morph shapes
//   are drawn at their placement's ratio. Filters, of PLACEOBJECT3 and of
//   button records alike, draw the object in a layer as blend modes do.
//   An opaque background (PLACEOBJECT3's colour) fills the box of the
//   object's bounds on the stage under it.
//   A sprite or button with a scaling grid (DEFINESCALINGGRID) maps the
//   points of every shape drawn inside it, nested sprites' too, into its own
//   coordinates and through swf_ScalingGridOutline with its bounds (its
//   shapes' at the frame) and matrix; text and video inside it scale whole.
//   A gridded sprite inside another takes over for its own shapes.
//   Video streams show their pictures (videoframes.h); a stream that cannot
//   be decoded is drawn as the outline of its rectangle, noted once on
//   standard error.
// - Static text is drawn glyph by glyph, each glyph its own shape, so
//   overlapping glyphs stay filled as players fill them. A glyph of a font
//   the movie lacks, or beyond its font's glyphs, is skipped with one note
//   per text.
// - A movie without SETBACKGROUNDCOLOR gets white, as players show it.
// - Scripts are not run. A movie of ActionScript 3 (DOABC, or the flag in
//   FILEATTRIBUTES) gets one note saying so, as its code commonly makes
//   what it shows; older scripts (DOACTION and the like) mostly steer the
//   timeline and get none.
#include "frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <tagwright/modules/button.h>
#include <tagwright/modules/filters.h>
#include <tagwright/modules/font.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/modules/morph.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/scalinggrid.h>
#include <tagwright/modules/swfrender.h>
#include <tagwright/modules/tagutils.h>
#include <tagwright/modules/text.h>
#include <tagwright/result.h>

#include "bitmapdata.h"
#include "edittext.h"
#include "videoframes.h"

// Owns pixels and releases them with swf_Free, so it must not be copied. Bitmap() builds one on
// the side and caches it only when pixels came back with both sides above zero; otherwise this
// destructor frees whatever was read.
struct DecodedBitmap {
    Rgba* pixels = nullptr;
    int width = 0, height = 0;
    ~DecodedBitmap() { swf_Free(pixels); }
};

// The outline has one of two owners. From the parser it is released here; for a video it points
// into the segments and lines vectors, which free themselves. Because of those inner pointers the
// vectors must not grow once the outline is set, and the object must not be copied.
struct ParsedShape {
    ShapeOutline outline{};
    bool parsed = false;  // outline from the parser, released here
    // A stand-in drawn for what cannot be decoded (video).
    std::vector<OutlineSegment> segments;
    std::vector<LineStyle> lines;
    ~ParsedShape() {
        if (parsed) swf_OutlineRelease(&outline);
    }
};

// A font of the movie with its glyph outlines, parsed on first use.
struct LoadedFont {
    Font* font = nullptr;
    double unitsPerEm = 1024;  // DEFINEFONT3 glyphs are 20 times finer
    std::vector<ShapeOutline*> outlines;
    // Tells a glyph not yet parsed from one that yielded nothing, since both are null in outlines.
    // Without it, a glyph that fails would be parsed again at each use.
    std::vector<bool> tried;
    ~LoadedFont() {
        for (ShapeOutline* o : outlines) {
            if (!o) continue;
            // Two steps, because each outline is a heap object of its own: first what it holds,
            // then the ShapeOutline itself.
            swf_OutlineRelease(o);
            swf_Free(o);
        }
        swf_FontFree(font);
    }
    // None for a glyph beyond the font, without a shape or that does not parse.
    ShapeOutline* Glyph(int g) {
        // FontFor sizes outlines and tried to glyphCount, so this one check also keeps the vector
        // accesses below in range.
        if (g < 0 || g >= font->glyphCount) return nullptr;
        if (!tried[size_t(g)]) {
            tried[size_t(g)] = true;
            if (font->glyphs[g].shape) outlines[size_t(g)] = swf_ShapeToOutline(font->glyphs[g].shape);
        }
        return outlines[size_t(g)];
    }
};

// The outline is borrowed from the LoadedFont in fonts_, so a font's entry has to outlive the
// texts that use it.
struct TextGlyph {
    const ShapeOutline* outline;  // the font's
    Matrix matrix;                // glyph units to the text's space
    Rgba color;
};

// Cached per text id and free of any placement: Render applies the placement's matrix and colour
// transform, so a text placed twice shares one entry.
struct TextGlyphs {
    std::vector<TextGlyph> glyphs;
};

// What a depth of a display list holds.
struct FrameRenderer::Instance {
    int id = 0;
    Matrix matrix{0x10000, 0, 0, 0, 0x10000, 0};
    ColorTransform cxform{256, 0, 256, 0, 256, 0, 256, 0};
    int ratio = 0, clipDepth = 0;
    std::string name;
    int blendMode = 0, filterCount = 0;
    std::vector<uint8_t> filters;  // the filter list with its count byte, of PLACEOBJECT3 or a button record
    bool visible = true, background = false, cached = false;
    Rgba backgroundColour{};  // with background
    // A sprite's own timeline, or a button's up state (without frames).
    std::unique_ptr<Timeline> content;
};

// A timeline's frames: each frame's control tags, up to its SHOWFRAME.
struct FrameRenderer::Frames {
    int count = 1;  // frames played; frames beyond `tags` hold nothing
    std::vector<std::vector<Tag*>> tags;
};

struct FrameRenderer::Timeline {
    const Frames* frames = nullptr;  // none for a button
    int current = 1;
    int nesting = 0;  // 0 for the movie's own
    DisplayList list;
};

namespace {

// Keys of notes that are not about a character (ids stay below 0x10000).
constexpr int kFontNote = 0x10000, kGlyphNote = 0x20000, kMovieNote = 0x30000;
enum MovieNote { kFilters, kBlends, kDamaged, kTooDeep, kTooMany, kScripted };

constexpr size_t kMostMorphOutlines = 256;

// Instances made while playing one frame: a bound on sprites that place
// many copies of sprites that do the same, level after level.
constexpr size_t kMostMadePerFrame = 1 << 18;

// A frame list cut at SHOWFRAMEs; tags after the last one belong to no
// frame, unless there is none at all.
void AddFrameTag(std::vector<std::vector<Tag*>>& frames, bool& open, Tag* t) {
    if (!open) frames.emplace_back();
    open = t->id != ST_SHOWFRAME;
    if (open) frames.back().push_back(t);
}

// The matrix that applies first, then second, so the order of the arguments matters. Example:
// first scales by 2 and moves x by 100, second scales by 0.5 and moves x by 10; the result has
// scale 1.0 and tx 0.5 * 100 + 10 = 60.
Matrix Compose(const Matrix& first, const Matrix& second) {
    // Nested scales can leave the 16.16 range: 300 * 300 = 90000, while 32 bits hold just under
    // 32768. Clamping pins such a value to the limit instead of letting it wrap to another sign.
    auto fixed = [](double v) { return int32_t(std::clamp(std::lround(v * 65536), -2147483647L, 2147483647L)); };
    auto twips = [](double v) { return int32_t(std::clamp(std::lround(v), -2147483647L, 2147483647L)); };
    const double a1 = first.sx / 65536.0, b1 = first.r1 / 65536.0, d1 = first.r0 / 65536.0, e1 = first.sy / 65536.0;
    const double a2 = second.sx / 65536.0, b2 = second.r1 / 65536.0, d2 = second.r0 / 65536.0, e2 = second.sy / 65536.0;
    return Matrix{fixed(a2 * a1 + b2 * d1), fixed(a2 * b1 + b2 * e1), twips(a2 * first.tx + b2 * first.ty + second.tx),
                  fixed(d2 * a1 + e2 * d1), fixed(d2 * b1 + e2 * e1), twips(d2 * first.tx + e2 * first.ty + second.ty)};
}

// The inverse of an invertible matrix (a singular one gives identity).
Matrix Inverse(const Matrix& m) {
    const double a = m.sx / 65536.0, b = m.r1 / 65536.0, d = m.r0 / 65536.0, e = m.sy / 65536.0;
    const double det = a * e - b * d;
    if (std::fabs(det) < 1e-12) return Matrix{0x10000, 0, 0, 0, 0x10000, 0};
    const double ia = e / det, ib = -b / det, id = -d / det, ie = a / det;
    auto fixed = [](double v) { return int32_t(std::clamp(std::lround(v * 65536), -2147483647L, 2147483647L)); };
    auto twips = [](double v) { return int32_t(std::clamp(std::lround(v), -2147483647L, 2147483647L)); };
    return Matrix{fixed(ia), fixed(ib), twips(-(ia * m.tx + ib * m.ty)), fixed(id), fixed(ie),
                  twips(-(id * m.tx + ie * m.ty))};
}

void Transform(const Matrix& m, int32_t* x, int32_t* y) {
    const double px = *x, py = *y;
    *x = int32_t(std::lround(m.sx / 65536.0 * px + m.r1 / 65536.0 * py + m.tx));
    *y = int32_t(std::lround(m.r0 / 65536.0 * px + m.sy / 65536.0 * py + m.ty));
}

// The inner transform works first, so its added part is also scaled by the outer factor. Example:
// inner factor 128 and add 40 inside outer factor 128 and add 10 give factor 128 * 128 / 256 = 64
// and add 40 * 128 / 256 + 10 = 30.
ColorTransform ComposeColour(const ColorTransform& inner, const ColorTransform& outer) {
    auto mul = [](int a, int b) { return int16_t(std::clamp(a * b / 256, -32768, 32767)); };
    auto add = [](int innerAdd, int outerMul, int outerAdd) {
        return int16_t(std::clamp(innerAdd * outerMul / 256 + outerAdd, -32768, 32767));
    };
    return ColorTransform{mul(inner.aMul, outer.aMul), add(inner.aAdd, outer.aMul, outer.aAdd),
                          mul(inner.rMul, outer.rMul), add(inner.rAdd, outer.rMul, outer.rAdd),
                          mul(inner.gMul, outer.gMul), add(inner.gAdd, outer.gMul, outer.gAdd),
                          mul(inner.bMul, outer.bMul), add(inner.bAdd, outer.bMul, outer.bAdd)};
}

// A filter list as swf_ReadFilterList reads it, its count byte first;
// nothing without filters.
std::vector<uint8_t> FilterList(uint8_t count, const uint8_t* bytes, uint32_t size) {
    std::vector<uint8_t> list;
    if (!count || !bytes) return list;
    list.push_back(count);
    list.insert(list.end(), bytes, bytes + size);
    return list;
}

// The content of such a sprite lies in the movie's own tag list. A walk meant for one level has to
// jump to SpriteEnd, or it takes the sprite's placements and frames for its own.
bool IsUnfoldedSprite(const Tag* t) { return t->id == ST_DEFINESPRITE && !swf_IsFoldedSprite(t); }

// Reads two bytes without a length check; the caller must know that the tag reaches at + 1.
uint16_t LittleU16(const Tag* t, uint32_t at) { return uint16_t(t->data[at] | t->data[at + 1] << 8); }

// A move that names a character changes the instance's character only
// between two of one kind: shapes, morph shapes or static texts. Anything
// else keeps what is there (a sprite keeps playing), as players do.
int SwapKind(const Tag* t) {
    if (!t) return 0;
    switch (t->id) {
    case ST_DEFINESHAPE: case ST_DEFINESHAPE2: case ST_DEFINESHAPE3: case ST_DEFINESHAPE4: return 1;
    case ST_DEFINEMORPHSHAPE: case ST_DEFINEMORPHSHAPE2: return 2;
    case ST_DEFINETEXT: case ST_DEFINETEXT2: return 3;
    default: return 0;
    }
}

bool SwapsWith(const Tag* now, const Tag* next) { return SwapKind(now) && SwapKind(now) == SwapKind(next); }

bool UsesBitmap(const FillStyle& f) { return f.kind >= FILL_TILED && f.kind <= 0x43; }

}  // namespace

FrameRenderer::FrameRenderer(Movie* movie, const char* name)
    : movie_(movie), name_(name), video_(std::make_unique<VideoFrames>(movie, name)) {
    bool background = false;
    for (Tag* t = movie_->firstTag; t; t = t->next) {
        if (t->id == ST_SETBACKGROUNDCOLOR && !background && t->length >= 3) {
            background = true;
            background_ = 0xFF000000u | uint32_t(t->data[0]) << 16 | uint32_t(t->data[1]) << 8 | t->data[2];
        }
        if (t->length >= 2 && swf_TagDefinesCharacter(t)) definitions_.emplace(swf_ReadDefinedId(t), t);
        // ActionScript 3 movies make their display in code, often all of it;
        // older scripts mostly steer the timeline, which is drawn.
        scripted_ |= t->id == ST_DOABC || t->id == ST_DOABCDEFINE ||
                     (t->id == ST_FILEATTRIBUTES && t->length >= 1 && (t->data[0] & 0x08));
        uint16_t gridId = 0;
        Rect grid{};
        // The first grid of a character counts, as the first definition does.
        if (t->id == ST_DEFINESCALINGGRID && swf_ReadScalingGrid(t, &gridId, &grid) == SWF_OK) grids_.emplace(gridId, grid);
    }
    // The movie's own frames; a sprite's content stands a level deeper.
    rootFrames_ = std::make_unique<Frames>();
    bool open = false;
    TagWalk w;
    swf_TagWalkBegin(&w, movie_->firstTag);
    while (Tag* t = swf_TagWalkNext(&w)) {
        if (w.level > 0) continue;
        if (t->id == ST_SHOWFRAME) frameCount_++;
        AddFrameTag(rootFrames_->tags, open, t);
    }
    // Tags without a SHOWFRAME still show what they place.
    if (frameCount_ == 0) frameCount_ = 1;
    rootFrames_->count = frameCount_;
}

FrameRenderer::~FrameRenderer() {
    if (buffer_.state) swf_RenderDelete(&buffer_);
}

void FrameRenderer::Note(int id, const std::string& what) {
    if (quiet_ || !noted_.insert(id).second) return;
    fprintf(stderr, "stillreel: %s: %s\n", name_.c_str(), what.c_str());
}

Tag* FrameRenderer::Definition(int id) const {
    auto def = definitions_.find(id);
    return def == definitions_.end() ? nullptr : def->second;
}

// A sprite's own level, from its DEFINESPRITE to the END that closes it.
const FrameRenderer::Frames* FrameRenderer::SpriteFrames(int id, Tag* sprite) {
    auto known = spriteFrames_.find(id);
    if (known != spriteFrames_.end()) return known->second.get();
    auto frames = std::make_unique<Frames>();
    frames->count = sprite->length >= 4 ? std::max(1, int(LittleU16(sprite, 2))) : 1;
    TagWalk w;
    swf_TagWalkBegin(&w, sprite);
    swf_TagWalkNext(&w);
    bool open = false;
    while (Tag* c = swf_TagWalkNext(&w)) {
        if (w.level > 1) continue;  // a nested sprite's content
        if (c->id == ST_END) break;
        AddFrameTag(frames->tags, open, c);
    }
    const Frames* result = frames.get();
    spriteFrames_[id] = std::move(frames);
    return result;
}

// A new instance of the character, its content at its first frame.
FrameRenderer::Instance FrameRenderer::Create(int id, int nesting) {
    Instance made;
    made.id = id;
    Tag* t = Definition(id);
    if (!t || (t->id != ST_DEFINESPRITE && t->id != ST_DEFINEBUTTON && t->id != ST_DEFINEBUTTON2)) return made;
    if (nesting > SWF_MAX_SPRITE_NESTING) {
        unshown_.tooDeep++;
        return made;
    }
    if (++madeThisFrame_ > kMostMadePerFrame) {
        unshown_.tooMany++;
        return made;
    }
    if (t->id == ST_DEFINESPRITE) {
        if (!IsUnfoldedSprite(t)) {
            Note(id, "sprite " + std::to_string(id) + " holds its content inside its tag and is not drawn");
            return made;
        }
        made.content = std::make_unique<Timeline>();
        made.content->frames = SpriteFrames(id, t);
        made.content->nesting = nesting;
        std::set<int> fresh;
        RunFrame(*made.content, 1, fresh);
        return made;
    }
    const int count = swf_ReadButtonRecords(t, nullptr, 0);
    std::vector<ButtonRecord> records(size_t(std::max(count, 0)));
    if (count < 0 || swf_ReadButtonRecords(t, records.data(), count) != count) {
        Note(id, "button " + std::to_string(id) + " is damaged and not drawn");
        return made;
    }
    made.content = std::make_unique<Timeline>();
    made.content->nesting = nesting;
    for (const ButtonRecord& r : records) {
        if (!(r.states & BUTTON_UP) || !r.id) continue;
        Instance child = Create(r.id, nesting + 1);
        child.matrix = r.matrix;
        child.cxform = r.cxform;
        child.blendMode = r.blendMode;
        child.filterCount = r.filterCount;
        child.filters = FilterList(r.filterCount, r.filters, r.filterBytes);
        made.content->list[r.layer] = std::move(child);
    }
    return made;
}

// One placement or removal on a timeline; `fresh` collects the depths that
// got a new instance (they start at their frame 1 and do not advance with
// the frame that placed them).
void FrameRenderer::Apply(Tag* t, Timeline& timeline, std::set<int>& fresh) {
    DisplayList& list = timeline.list;
    if (t->id == ST_REMOVEOBJECT || t->id == ST_REMOVEOBJECT2) {
        list.erase(swf_ReadDepth(t));
        return;
    }
    if (t->id != ST_PLACEOBJECT && t->id != ST_PLACEOBJECT2 && t->id != ST_PLACEOBJECT3) return;
    PlacementDetails d;
    if (swf_ReadPlacementDetails(t, &d) < 0) {
        unshown_.damaged++;
        return;
    }
    const Placement& p = d.placement;
    const uint8_t flags = d.flags;
    auto it = list.find(p.depth);
    Instance* placed = nullptr;
    if (it == list.end()) {
        if (p.id) {  // with the move flag too: nothing is there to move
            placed = &(list[p.depth] = Create(p.id, timeline.nesting + 1));
            fresh.insert(p.depth);
        }
    } else if (flags & PF_MOVE) {
        placed = &it->second;
        if ((flags & PF_CHAR) && p.id && SwapsWith(Definition(placed->id), Definition(p.id))) placed->id = p.id;
    }
    if (placed) {
        if (flags & PF_MATRIX) placed->matrix = p.matrix;
        if (flags & PF_CXFORM) placed->cxform = p.cxform;
        if (flags & PF_RATIO) placed->ratio = p.ratio;
        if (flags & PF_NAME) placed->name = p.name;
        if (flags & PF_CLIPDEPTH) placed->clipDepth = p.clipDepth;
        if (d.flags3 & PF3_FILTERS) {
            placed->filterCount = d.filterCount;
            placed->filters = FilterList(d.filterCount, d.filters, d.filterBytes);
        }
        if (d.flags3 & PF3_CACHE) placed->cached = d.cacheAsBitmap != 0;
        if (d.flags3 & PF3_BLENDMODE) placed->blendMode = d.blendMode;
        if ((d.flags3 & PF3_VISIBLE) && movie_->fileVersion >= 11) placed->visible = d.visible != 0;
        if (d.flags3 & PF3_BACKGROUND) placed->background = true, placed->backgroundColour = d.background;
    }
    swf_ReleasePlacementDetails(&d);
}

void FrameRenderer::RunFrame(Timeline& timeline, int frame, std::set<int>& fresh) {
    timeline.current = frame;
    if (!timeline.frames || size_t(frame) > timeline.frames->tags.size()) return;
    for (Tag* t : timeline.frames->tags[size_t(frame - 1)]) Apply(t, timeline, fresh);
}

// One frame on: the timeline's next frame (back to 1 after its last), then
// every child that was there before it goes one frame on as well.
void FrameRenderer::Advance(Timeline& timeline) {
    std::set<int> fresh;
    const Frames* frames = timeline.frames;
    if (frames && frames->count > 1 && timeline.current < frames->count) {
        RunFrame(timeline, timeline.current + 1, fresh);
    } else if (frames && frames->count > 1) {
        DisplayList before = std::move(timeline.list);
        timeline.list.clear();
        RunFrame(timeline, 1, fresh);
        for (auto& [depth, placed] : timeline.list) {
            auto old = before.find(depth);
            if (old == before.end() || old->second.id != placed.id || !old->second.content || !placed.content) continue;
            placed.content = std::move(old->second.content);
            fresh.erase(depth);
        }
    }
    for (auto& [depth, placed] : timeline.list)
        if (placed.content && !fresh.count(depth)) Advance(*placed.content);
}

const FrameRenderer::Timeline& FrameRenderer::Play(int frame) {
    if (!root_ || frame < rootFrame_) {
        root_ = std::make_unique<Timeline>();
        root_->frames = rootFrames_.get();
        madeThisFrame_ = 0;
        std::set<int> fresh;
        RunFrame(*root_, 1, fresh);
        rootFrame_ = 1;
    }
    for (; rootFrame_ < frame; ++rootFrame_) {
        madeThisFrame_ = 0;
        Advance(*root_);
    }
    return *root_;
}

ParsedShape* FrameRenderer::Shape(int id) {
    auto known = shapes_.find(id);
    if (known != shapes_.end()) return known->second.get();
    ParsedShape* shape = nullptr;
    auto def = definitions_.find(id);
    Tag* t = def == definitions_.end() ? nullptr : def->second;
    if (t && (t->id == ST_DEFINESHAPE || t->id == ST_DEFINESHAPE2 || t->id == ST_DEFINESHAPE3 ||
              t->id == ST_DEFINESHAPE4)) {
        auto parsed = std::make_unique<ParsedShape>();
        parsed->parsed = true;
        if (swf_ParseShapeTag(t, &parsed->outline) == 0) shape = parsed.get();
        else Note(id, "shape " + std::to_string(id) + " is damaged and not drawn");
        shapes_[id] = std::move(parsed);
    } else if (t && t->id == ST_DEFINEVIDEOSTREAM && t->length >= 8) {
        auto video = std::make_unique<ParsedShape>();
        const int32_t w = LittleU16(t, 4) * 20, h = LittleU16(t, 6) * 20;
        video->lines.push_back(LineStyle{20, Rgba{255, 128, 128, 128}, 0, 0, 0, 0, 0, {}});
        const int32_t corners[5][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
        for (int i = 0; i < 5; ++i)
            video->segments.push_back(
                OutlineSegment{i ? SEG_LINE : SEG_MOVE, corners[i][0], corners[i][1], 0, 0, 0, 0, 1, nullptr});
        for (size_t i = 0; i + 1 < video->segments.size(); ++i) video->segments[i].next = &video->segments[i + 1];
        video->outline.lineStyles = video->lines.data();
        video->outline.lineStyleCount = 1;
        video->outline.segments = video->segments.data();
        Note(id, "video " + std::to_string(id) + " is not decoded; drawn as an empty rectangle");
        shape = video.get();
        shapes_[id] = std::move(video);
    } else {
        const char* kind = t ? swf_TagIdKnownName(t->id) : nullptr;
        Note(id, t ? "character " + std::to_string(id) + " (" + (kind ? kind : "unknown") + ") is not drawn"
                   : "character " + std::to_string(id) + " is placed but never defined");
        shapes_[id] = nullptr;
    }
    return shape;
}

// A morph shape at a ratio. Tweens give every frame a ratio of its own, so
// the outlines kept are bounded; a damaged one is read once.
ParsedShape* FrameRenderer::Morph(int id, int ratio) {
    const uint32_t key = uint32_t(id) << 16 | uint32_t(ratio);
    auto known = morphs_.find(key);
    if (known != morphs_.end()) return known->second.get();
    if (damagedMorphs_.count(id)) return nullptr;
    if (morphs_.size() >= kMostMorphOutlines) morphs_.clear();
    auto parsed = std::make_unique<ParsedShape>();
    parsed->parsed = true;
    // The parser's message names the tag; the note says what is left out.
    if (swf_ParseMorphShape(Definition(id), uint16_t(ratio), &parsed->outline) != 0) {
        Note(id, "morph shape " + std::to_string(id) + " is damaged and not drawn");
        damagedMorphs_.insert(id);
        return nullptr;
    }
    ParsedShape* result = parsed.get();
    morphs_[key] = std::move(parsed);
    return result;
}

LoadedFont* FrameRenderer::FontFor(int textId, int fontId) {
    auto known = fonts_.find(fontId);
    if (known != fonts_.end()) return known->second.get();
    auto def = definitions_.find(fontId);
    Tag* t = def == definitions_.end() ? nullptr : def->second;
    std::unique_ptr<LoadedFont> loaded;
    if (t && (t->id == ST_DEFINEFONT || t->id == ST_DEFINEFONT2 || t->id == ST_DEFINEFONT3)) {
        loaded = std::make_unique<LoadedFont>();
        loaded->font = swf_NewFont();
        // DEFINEFONT3 is laid out as DEFINEFONT2.
        const int got = t->id == ST_DEFINEFONT ? swf_ReadDefineFont(fontId, loaded->font, t)
                                               : swf_ReadDefineFont2(fontId, loaded->font, t);
        // Success shows as the font's id both returned and stored in the font. Otherwise reset()
        // runs the destructor, which frees the font.
        if (got != fontId || loaded->font->id != fontId) loaded.reset();
        else {
            if (t->id == ST_DEFINEFONT3) loaded->unitsPerEm = 1024 * 20;
            loaded->outlines.assign(loaded->font->glyphCount, nullptr);
            loaded->tried.assign(loaded->font->glyphCount, false);
        }
    }
    if (!loaded)
        Note(kFontNote + fontId, "font " + std::to_string(fontId) + " of text " + std::to_string(textId) +
                                     (t ? " cannot be read" : " is not in the movie") + "; its glyphs are not drawn");
    LoadedFont* result = loaded.get();
    fonts_[fontId] = std::move(loaded);
    return result;
}

// The id must be defined, since at() throws for an unknown one; Render calls this only after
// finding a text tag under it.
TextGlyphs* FrameRenderer::Text(int id) {
    auto known = texts_.find(id);
    if (known != texts_.end()) return known->second.get();
    Tag* t = definitions_.at(id);
    auto text = std::make_unique<TextGlyphs>();
    Rect bounds{};
    Matrix textMatrix{0x10000, 0, 0, 0, 0x10000, 0};
    // Skips the character id. The fields are read in file order, so the bounds have to be read,
    // though nothing uses them, to reach the matrix and then the records.
    SetTagPos(t, 2);
    swf_GetRect(t, &bounds);
    swf_GetMatrix(t, &textMatrix);
    // The callback is a lambda without captures, so that it converts to a plain function pointer;
    // all it needs travels through the user pointer in this struct.
    struct Walk {
        FrameRenderer* self;
        int id;
        Matrix textMatrix;
        TextGlyphs* text;
        bool skipped = false;
    } walk{this, id, textMatrix, text.get()};
    // Glyph i of a record starts at x advances[i] (the walk sums them up).
    swf_TextRecordsToCallback(
        t,
        [](void* user, const int* glyphs, const int* advances, int count, int fontId, int fontHeight, int, int startY,
           Rgba color) {
            Walk& w = *static_cast<Walk*>(user);
            LoadedFont* font = count > 0 ? w.self->FontFor(w.id, fontId) : nullptr;
            if (!font) return;
            // Font units to text units: a height of 240 with 1024 units per em gives 0.234375, or
            // 15360 in 16.16. A DEFINEFONT3 font divides by 20480 instead.
            const double k = fontHeight / font->unitsPerEm;
            const int32_t scale = int32_t(std::lround(k * 65536));
            for (int i = 0; i < count; ++i) {
                const ShapeOutline* outline = font->Glyph(glyphs[i]);
                if (!outline) {
                    const bool beyond = glyphs[i] >= font->font->glyphCount;
                    // Only an index past the font's end leads to the note; a space has no outline
                    // either and is passed over silently.
                    w.skipped |= beyond;
                    continue;  // a space, or a glyph without outline
                }
                // Scales the glyph and moves it to its start on the line; the text's own matrix is
                // applied after that.
                const Matrix glyph{scale, 0, advances[i], 0, scale, startY};
                w.text->glyphs.push_back(TextGlyph{outline, Compose(glyph, w.textMatrix), color});
            }
        },
        &walk);
    if (walk.skipped)
        Note(kGlyphNote + id, "text " + std::to_string(id) + " uses glyphs its font does not have; they are not drawn");
    TextGlyphs* result = text.get();
    texts_[id] = std::move(text);
    return result;
}

// Bitmaps are decoded as players decode them (lossless.h), PNG and GIF data
// in the JPEG tags here (bitmapdata.h). DEFINEBITS takes the movie's first
// JPEGTABLES that holds anything, as players keep the first. A fill of a
// bitmap players do not have fills with nothing, so such a bitmap is one
// transparent texel: id 65535 (when nothing defines it), the id writers give
// a bitmap fill that has no bitmap, without a note; a bitmap that is not
// defined or does not decode with one note naming it and the reason, and
// the rest of the frame is drawn.
DecodedBitmap* FrameRenderer::Bitmap(int id) {
    auto known = bitmaps_.find(id);
    if (known != bitmaps_.end()) return known->second.get();
    auto b = std::make_unique<DecodedBitmap>();
    std::string reason = "it is not defined";
    auto def = definitions_.find(id);
    const bool noBitmap = id == 65535 && def == definitions_.end();
    bool decoded = false;
    if (def != definitions_.end()) {
        Tag* t = def->second;
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        const int kind = swf_BitmapDataKind(t, &data, &size);
        int rc = 0;
        if (kind == SWF_BITMAP_PNG) rc = DecodePngData(data, size, &b->pixels, &b->width, &b->height, &reason);
        else if (kind == SWF_BITMAP_GIF) rc = DecodeGifData(data, size, &b->pixels, &b->width, &b->height, &reason);
        else {
            Tag* tables = nullptr;
            for (Tag* j = movie_->firstTag; j && !tables; j = j->next)
                if (j->id == ST_JPEGTABLES && j->length > 0) tables = j;
            // The library's messages (libjpeg's among them): when the bitmap
            // is refused, the last one is the reason and those before it
            // (warnings) go out as they came; when it decodes, all of them.
            // stillreel's thread has no message stream of its own to keep.
            char* text = nullptr;
            size_t length = 0;
            FILE* held = open_memstream(&text, &length);
            if (held) swf_SetThreadMessages(held, nullptr);
            rc = swf_DecodeBitmapWithTables(t, tables, &b->pixels, &b->width, &b->height);
            reason.clear();
            if (held) {
                swf_SetThreadMessages(nullptr, nullptr);
                fclose(held);
                std::string said(text, length);
                free(text);
                if (rc < 0) {
                    while (!said.empty() && said.back() == '\n') said.pop_back();
                    const size_t last = said.rfind('\n');
                    reason = said.substr(last == std::string::npos ? 0 : last + 1);
                    said.erase(last == std::string::npos ? 0 : last + 1);
                    if (reason.rfind("tagwright: ", 0) == 0) reason.erase(0, 11);
                }
                fputs(said.c_str(), stderr);
            }
            if (reason.empty()) reason = swf_ResultText(rc);
        }
        decoded = rc == 0 && b->pixels;
    }
    if (!decoded && !noBitmap && !quiet_ && noted_.insert(id).second)
        fprintf(stderr, "stillreel: note: %s: bitmap %d cannot be decoded: %s\n", name_.c_str(), id, reason.c_str());
    if (!decoded) {
        swf_Free(b->pixels);
        b->pixels = static_cast<Rgba*>(swf_AllocZero(sizeof(Rgba)));
        b->width = b->height = 1;
    }
    DecodedBitmap* result = b.get();
    bitmaps_[id] = std::move(b);
    return result;
}

bool FrameRenderer::Size(double scale, int* width, int* height) const {
    const Rect& r = movie_->movieSize;
    // The stage is in twips: 11000 twips are 550 pixels, or 275 at scale 0.5. Converting to double
    // before subtracting keeps extreme coordinates from overflowing.
    const double w = std::round((double(r.xmax) - r.xmin) / 20.0 * scale);
    const double h = std::round((double(r.ymax) - r.ymin) / 20.0 * scale);
    const double most = double(SWF_RENDER_MAX_SIDE);
    // Written as a negated conjunction so that a NaN, for which every comparison is false, is
    // refused too. The outputs are left untouched on failure.
    if (!(w >= 1 && h >= 1 && w <= most && h <= most)) return false;
    *width = int(w), *height = int(h);
    return true;
}

// Draws in the renderer's paint order, registering the bitmaps a shape
// uses before it is drawn. Without a buffer it only decodes them.
class FrameRenderer::Painter {
public:
    Painter(FrameRenderer& owner, RenderBuffer* buf, std::set<int>& registered)
        : owner_(owner), buf_(buf), registered_(registered) {}
    void DrawShape(const ShapeOutline& outline, const Matrix& m, const ColorTransform& cx) {
        for (int i = 0; i < outline.fillStyleCount; ++i) Register(outline.fillStyles[i]);
        // Strokes painted with a bitmap need it as much as fills do.
        for (int i = 0; i < outline.lineStyleCount; ++i)
            if (outline.lineStyles[i].flags & SWF_LINE_HASFILL) Register(outline.lineStyles[i].fill);
        if (!buf_) return;
        if (owner_.grid_) return DrawGridded(outline, m, cx, *owner_.grid_);
        swf_RenderDrawShape(buf_, &outline, &m, &cx);
    }
    void Register(const FillStyle& f) {
        if (!UsesBitmap(f) || !registered_.insert(f.bitmapId).second) return;
        DecodedBitmap* b = owner_.Bitmap(f.bitmapId);
        if (b && buf_) swf_RenderAddBitmap(buf_, f.bitmapId, b->pixels, b->width, b->height);
    }
    void BeginMask() {
        if (buf_) swf_RenderBeginMask(buf_);
    }
    void EndMask() {
        if (buf_) swf_RenderEndMask(buf_);
    }
    void PopMask() {
        if (buf_) swf_RenderPopMask(buf_);
    }
    void PushLayer() {
        if (buf_) swf_RenderPushLayer(buf_);
    }
    // False when the renderer draws the blend mode as normal.
    bool PopLayer(int blendMode, const ColorTransform& cx) {
        return !buf_ || swf_RenderPopLayer(buf_, blendMode, &cx) >= 0;
    }
    // The layer with its filters (sizes scaled by the parents' matrix), then
    // its colour transform and blend mode.
    bool PopLayerFiltered(int blendMode, const ColorTransform& cx, const SwfFilterList& filters, const Matrix& parent) {
        return !buf_ || swf_RenderPopLayerFiltered(buf_, blendMode, &cx, &filters, &parent) >= 0;
    }
    // Cached content (cacheAsBitmap, filters) sits on whole pixels.
    void Snap(Matrix* m) const {
        if (buf_) swf_RenderSnapMatrix(buf_, m);
    }
    // The picture a video stream shows at the movie frame; false when the
    // stream cannot be decoded (it is then drawn as its rectangle).
    bool DrawVideo(VideoFrames& video, bool quiet, int id, int frame, const Matrix& m, const ColorTransform& cx) {
        return DrawVideoFrame(video, quiet, buf_, id, frame, m, cx);
    }

private:
    // A copy of the outline moved into the gridded character's coordinates
    // (its points and its fills' mappings), mapped by the grid and drawn by
    // the character's matrix.
    void DrawGridded(const ShapeOutline& outline, const Matrix& m, const ColorTransform& cx, const GridScope& g) {
        const Matrix local = Compose(m, Inverse(g.placed));
        ShapeOutline* copy = swf_OutlineClone(&outline);
        if (!copy) return;
        for (OutlineSegment* s = copy->segments; s; s = s->next) {
            Transform(local, &s->x, &s->y);
            if (s->kind == SEG_CURVE) Transform(local, &s->cx, &s->cy);
        }
        for (int i = 0; i < copy->fillStyleCount; ++i)
            if (copy->fillStyles[i].kind != FILL_SOLID) copy->fillStyles[i].matrix = Compose(copy->fillStyles[i].matrix, local);
        swf_ScalingGridOutline(copy, &g.grid, &g.bounds, &g.placed);
        if (copy->bounds) swf_OutlineBounds(copy->bounds, copy);
        swf_RenderDrawShape(buf_, copy, &g.placed, &cx);
        swf_OutlineRelease(copy);
        swf_Free(copy);
    }

    FrameRenderer& owner_;
    RenderBuffer* buf_;
    std::set<int>& registered_;  // the bitmaps the buffer holds
};

// One level of a display list in depth order: a clip layer masks the depths
// after it up to its clip depth, popped where the next depth passes it.
void FrameRenderer::Draw(Painter& painter, const DisplayList& list, const Matrix& parent,
                         const ColorTransform& parentCx, bool inMask) {
    std::vector<int> clips;
    for (const auto& [depth, placed] : list) {
        while (!clips.empty() && clips.back() < depth) {
            painter.PopMask();
            clips.pop_back();
        }
        const Matrix m = Compose(placed.matrix, parent);
        const ColorTransform cx = ComposeColour(placed.cxform, parentCx);
        if (!placed.clipDepth) DrawInstance(painter, placed, parent, m, cx, inMask);
        else if (!inMask) {
            painter.BeginMask();
            DrawInstance(painter, placed, parent, m, cx, true);
            painter.EndMask();
            clips.push_back(placed.clipDepth);
        }
    }
    for (; !clips.empty(); clips.pop_back()) painter.PopMask();
}

void FrameRenderer::DrawInstance(Painter& painter, const Instance& placed, const Matrix& parent, const Matrix& m,
                                 const ColorTransform& cx, bool inMask) {
    if (!placed.visible) return;
    // Blend modes from 2 (layer) on and filters draw the object into a layer
    // of its own, which takes its colour transform as a whole (a half
    // transparent group shows no overlaps), its filters, and is blended
    // onto what is below. Inside a mask only the shape counts.
    SwfFilterList filters{};
    const bool filtered = !inMask && !placed.filters.empty() &&
                          swf_ReadFilterList(placed.filters.data(), placed.filters.size(), &filters) > 0 && filters.count;
    if (!inMask) DrawBackground(painter, placed, m);
    if (inMask || (placed.blendMode < 2 && !filtered)) {
        if (!placed.cached || inMask) return DrawContent(painter, placed, m, cx, inMask);
        Matrix snapped = m;
        SnapCached(painter, placed, &snapped);
        return DrawContent(painter, placed, snapped, cx, inMask);
    }
    Matrix drawn = m;
    if (filtered || placed.cached) SnapCached(painter, placed, &drawn);
    painter.PushLayer();
    DrawContent(painter, placed, drawn, ColorTransform{256, 0, 256, 0, 256, 0, 256, 0}, inMask);
    const bool blended = filtered ? painter.PopLayerFiltered(placed.blendMode, cx, filters, parent)
                                  : painter.PopLayer(placed.blendMode, cx);
    unshown_.blends += !blended;
    swf_ReleaseFilterList(&filters);
}

void FrameRenderer::DrawContent(Painter& painter, const Instance& placed, const Matrix& m, const ColorTransform& cx,
                                bool inMask) {
    if (placed.content) {
        auto grid = grids_.find(placed.id);
        Rect bounds{};
        bool any = false;
        if (grid != grids_.end()) Extent(placed.content->list, Matrix{0x10000, 0, 0, 0, 0x10000, 0}, &bounds, &any);
        if (!any) return Draw(painter, placed.content->list, m, cx, inMask);
        const GridScope scope{grid->second, bounds, m};
        const GridScope* outer = grid_;
        grid_ = &scope;
        Draw(painter, placed.content->list, m, cx, inMask);
        grid_ = outer;
        return;
    }
    Tag* t = Definition(placed.id);
    // Only shapes and morph shapes follow a grid.
    struct Ungridded {
        const GridScope*& scope;
        const GridScope* kept;
        ~Ungridded() { scope = kept; }
    } ungridded{grid_, grid_};
    if (t && SwapKind(t) != 1 && SwapKind(t) != 2) grid_ = nullptr;
    if (t && (t->id == ST_DEFINESPRITE || t->id == ST_DEFINEBUTTON || t->id == ST_DEFINEBUTTON2)) return;  // noted
    if (t && (t->id == ST_DEFINETEXT || t->id == ST_DEFINETEXT2)) {
        for (const TextGlyph& g : Text(placed.id)->glyphs) {
            FillStyle fill{};
            fill.kind = FILL_SOLID;
            fill.color = g.color;
            ShapeOutline outline = *g.outline;
            outline.fillStyles = &fill;
            outline.fillStyleCount = 1;
            outline.lineStyleCount = 0;
            painter.DrawShape(outline, Compose(g.matrix, m), cx);
        }
    } else if (t && t->id == ST_DEFINEEDITTEXT) {
        DrawEditText(painter, placed.id, m, cx, inMask);
    } else if (t && t->id == ST_DEFINEVIDEOSTREAM && painter.DrawVideo(*video_, quiet_, placed.id, frame_, m, cx)) {
    } else if (t && (t->id == ST_DEFINEMORPHSHAPE || t->id == ST_DEFINEMORPHSHAPE2)) {
        if (ParsedShape* shape = Morph(placed.id, placed.ratio)) painter.DrawShape(shape->outline, m, cx);
    } else if (ParsedShape* shape = Shape(placed.id)) {
        painter.DrawShape(shape->outline, m, cx);
    }
}

// A rectangle of twips filled with one colour, by m.
void FrameRenderer::DrawBox(Painter& painter, const Rect& r, Rgba colour, const Matrix& m, const ColorTransform& cx) {
    // Right-hand fill, clockwise on the screen.
    FillStyle fill{};
    fill.kind = FILL_SOLID;
    fill.color = colour;
    OutlineSegment edges[5] = {};
    const int32_t xs[5] = {r.xmin, r.xmax, r.xmax, r.xmin, r.xmin}, ys[5] = {r.ymin, r.ymin, r.ymax, r.ymax, r.ymin};
    for (int i = 0; i < 5; ++i) {
        edges[i].kind = i ? SEG_LINE : SEG_MOVE;
        edges[i].x = xs[i];
        edges[i].y = ys[i];
        edges[i].fill1 = 1;
        edges[i].next = i < 4 ? &edges[i + 1] : nullptr;
    }
    ShapeOutline box{};
    box.fillStyles = &fill;
    box.fillStyleCount = 1;
    box.segments = edges;
    painter.DrawShape(box, m, cx);
}

// An opaque background: the box of the object's bounds on the stage filled
// under it with the colour made opaque, as Ruffle draws it (neither the
// colour's alpha nor the object's colour transform apply).
void FrameRenderer::DrawBackground(Painter& painter, const Instance& placed, const Matrix& m) {
    if (!placed.background) return;
    Rect r{};
    bool any = false;
    InstanceExtent(placed, m, &r, &any);
    Rgba colour = placed.backgroundColour;
    colour.a = 255;
    if (any) DrawBox(painter, r, colour, Matrix{0x10000, 0, 0, 0, 0x10000, 0}, ColorTransform{256, 0, 256, 0, 256, 0, 256, 0});
}

// Cached content is drawn with the top left corner of its bounds (the
// shapes' it draws) on a pixel corner, as Ruffle draws its cached bitmaps;
// content without shapes with its origin there.
void FrameRenderer::SnapCached(Painter& painter, const Instance& placed, Matrix* m) {
    Rect r{};
    bool any = false;
    InstanceExtent(placed, *m, &r, &any);
    Matrix corner{0x10000, 0, any ? r.xmin : m->tx, 0, 0x10000, any ? r.ymin : m->ty};
    const int32_t x = corner.tx, y = corner.ty;
    painter.Snap(&corner);
    // Kept within 32 bits, as the snap itself is, at the coordinates' ends.
    auto moved = [](int32_t v, int64_t by) { return int32_t(std::clamp<int64_t>(v + by, INT32_MIN, INT32_MAX)); };
    m->tx = moved(m->tx, int64_t(corner.tx) - x);
    m->ty = moved(m->ty, int64_t(corner.ty) - y);
}

// The bounds of what a display list's shapes and morph shapes cover, by m.
void FrameRenderer::Extent(const DisplayList& list, const Matrix& m, Rect* into, bool* any) {
    for (const auto& [depth, placed] : list) InstanceExtent(placed, Compose(placed.matrix, m), into, any);
}

// The same for one instance placed by inner.
void FrameRenderer::InstanceExtent(const Instance& placed, const Matrix& inner, Rect* into, bool* any) {
    if (placed.content) return Extent(placed.content->list, inner, into, any);
    const Tag* t = Definition(placed.id);
    if (!t) return;
    ParsedShape* shape = nullptr;
    if (t->id == ST_DEFINEMORPHSHAPE || t->id == ST_DEFINEMORPHSHAPE2) shape = Morph(placed.id, placed.ratio);
    else if (SwapKind(t) == 1) shape = Shape(placed.id);
    if (!shape) return;
    Rect r{};
    if (shape->outline.bounds) r = *shape->outline.bounds;
    else swf_OutlineBounds(&r, &shape->outline);
    const int32_t xs[2] = {r.xmin, r.xmax}, ys[2] = {r.ymin, r.ymax};
    for (int32_t x0 : xs)
        for (int32_t y0 : ys) {
            int32_t x = x0, y = y0;
            Transform(inner, &x, &y);
            if (!*any) *into = Rect{x, y, x, y};
            into->xmin = std::min(into->xmin, x), into->xmax = std::max(into->xmax, x);
            into->ymin = std::min(into->ymin, y), into->ymax = std::max(into->ymax, y);
            *any = true;
        }
}

// An edit text field laid out once (no script changes it here): its
// outlines in its own twips, and the rectangle players mask them with.
struct EditTextPicture {
    std::vector<ShapeOutline> outlines;
    Rect clip{};
    EditTextPicture() = default;
    EditTextPicture(const EditTextPicture&) = delete;
    EditTextPicture& operator=(const EditTextPicture&) = delete;
    ~EditTextPicture() {
        for (ShapeOutline& o : outlines) swf_OutlineRelease(&o);
    }
};

// The field's content masked by its bounds; inside a mask only the content
// counts (a mask draws no masks of its own).
void FrameRenderer::DrawEditText(Painter& painter, int id, const Matrix& m, const ColorTransform& cx, bool inMask) {
    auto known = editTexts_.find(id);
    if (known == editTexts_.end()) {
        auto picture = std::make_unique<EditTextPicture>();
        std::string note;
        LayoutEditText(
            Definition(id), [this](int character) { return Definition(character); }, &picture->outlines, &note,
            &picture->clip);
        if (!note.empty()) Note(id, "edit text " + std::to_string(id) + ": " + note);
        known = editTexts_.emplace(id, std::move(picture)).first;
    }
    const EditTextPicture& picture = *known->second;
    if (picture.outlines.empty()) return;
    const Rect& r = picture.clip;
    const bool masked = !inMask && r.xmax > r.xmin && r.ymax > r.ymin;
    if (masked) {
        painter.BeginMask();
        DrawBox(painter, r, Rgba{255, 255, 255, 255}, m, cx);
        painter.EndMask();
    }
    for (const ShapeOutline& outline : picture.outlines) painter.DrawShape(outline, m, cx);
    if (masked) painter.PopMask();
}

void FrameRenderer::NoteCounts() {
    auto note = [&](MovieNote key, int count, const std::string& what, const std::string& unit) {
        if (count) Note(kMovieNote + key, what + " (" + std::to_string(count) + " " + unit + (count > 1 ? "s)" : ")"));
    };
    if (scripted_)
        Note(kMovieNote + kScripted,
             "the movie's ActionScript 3 code is not run: only its timeline is drawn, not what the code would build");
    note(kBlends, unshown_.blends, "blend modes are not drawn", "placement");
    note(kDamaged, unshown_.damaged, "placement tags that cannot be read are left out", "tag");
    note(kTooDeep, unshown_.tooDeep,
         "sprites nested more than " + std::to_string(SWF_MAX_SPRITE_NESTING) + " deep are not drawn", "instance");
    note(kTooMany, unshown_.tooMany,
         "more than " + std::to_string(kMostMadePerFrame) + " instances are made in one frame; the rest are not drawn",
         "instance");
    unshown_ = Unshown{};
}

void FrameRenderer::DecodeBitmaps(int frame) {
    std::set<int> decoded;
    Painter painter(*this, nullptr, decoded);
    const Matrix identity{0x10000, 0, 0, 0, 0x10000, 0};
    Draw(painter, Play(frame).list, identity, ColorTransform{256, 0, 256, 0, 256, 0, 256, 0}, false);
    unshown_ = Unshown{};  // noted by Render
}

// One buffer serves every frame of a size: cleared between frames, it keeps
// its image's memory and its bitmaps.
Rgba* FrameRenderer::Render(int frame, double scale, bool antialias, int* width, int* height) {
    if (!Size(scale, width, height)) return nullptr;
    if (buffer_.state && buffer_.width == *width && buffer_.height == *height && bufferAntialias_ == antialias) {
        swf_RenderClear(&buffer_);
    } else {
        if (buffer_.state) swf_RenderDelete(&buffer_);
        buffer_ = RenderBuffer{};
        swf_RenderInit(&buffer_, 0, 0, *width, *height, antialias, 1);
        swf_RenderSetBackgroundColour(&buffer_, background_);
        bufferAntialias_ = antialias;
        registered_.clear();
    }
    const Rect& r = movie_->movieSize;
    const int32_t s = int32_t(std::lround(scale * 65536));
    const Matrix root{s, 0, int32_t(std::lround(-r.xmin * scale)), 0, s, int32_t(std::lround(-r.ymin * scale))};
    Painter painter(*this, &buffer_, registered_);
    frame_ = frame;
    Draw(painter, Play(frame).list, root, ColorTransform{256, 0, 256, 0, 256, 0, 256, 0}, false);
    NoteCounts();
    return swf_RenderTakeImage(&buffer_);
}
