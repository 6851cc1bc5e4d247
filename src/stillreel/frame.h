// One frame of a movie as pixels: the timeline played from frame 1 to the
// frame (placements, removals, sprites playing their own timelines, buttons
// in their up state, no scripts), shapes parsed and bitmaps decoded on first
// use, static text drawn glyph by glyph from the movie's fonts, everything
// painted by the shape renderer in display order, clip layers as masks.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/swfrender.h>
#include <tagwright/movie.h>

struct DecodedBitmap;
struct ParsedShape;
struct LoadedFont;
struct TextGlyphs;
struct EditTextPicture;
class VideoFrames;

class FrameRenderer {
public:
    // The movie stays the caller's and must outlive this; name is for messages.
    FrameRenderer(Movie* movie, const char* name);
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    int FrameCount() const { return frameCount_; }
    // Output size at a scale; false when a side would be 0 or above the
    // renderer's limit.
    bool Size(double scale, int* width, int* height) const;
    // Frame 1..FrameCount() as a new image (swf_Free), none when the size is
    // out of range. Notes about what cannot be drawn go to standard error,
    // once per character or once per movie. Frames asked for in rising
    // order play on from the last one.
    Rgba* Render(int frame, double scale, bool antialias, int* width, int* height);
    // Leaves the notes about what cannot be drawn unprinted.
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    // Paints the frames over this 0xAARRGGBB pixel instead of the movie's
    // background colour (0: transparent).
    void SetBackground(uint32_t pixel) { background_ = pixel; }
    // Decodes every bitmap the frame's shapes use without rendering, for
    // measuring the decoding alone.
    void DecodeBitmaps(int frame);

private:
    struct Instance;
    struct Timeline;
    struct Frames;
    class Painter;
    using DisplayList = std::map<int, Instance>;
    Tag* Definition(int id) const;
    const Frames* SpriteFrames(int id, Tag* sprite);
    Instance Create(int id, int nesting);
    void Apply(Tag* t, Timeline& timeline, std::set<int>& fresh);
    void RunFrame(Timeline& timeline, int frame, std::set<int>& fresh);
    void Advance(Timeline& timeline);
    const Timeline& Play(int frame);
    void Draw(Painter& painter, const DisplayList& list, const Matrix& parent, const ColorTransform& parentCx,
              bool inMask);
    void DrawInstance(Painter& painter, const Instance& placed, const Matrix& parent, const Matrix& m,
                      const ColorTransform& cx,
                      bool inMask);
    void DrawContent(Painter& painter, const Instance& placed, const Matrix& m, const ColorTransform& cx,
                     bool inMask);
    void DrawEditText(Painter& painter, int id, const Matrix& m, const ColorTransform& cx, bool inMask);
    void NoteCounts();
    void Extent(const DisplayList& list, const Matrix& m, Rect* into, bool* any);
    void InstanceExtent(const Instance& placed, const Matrix& inner, Rect* into, bool* any);
    void SnapCached(Painter& painter, const Instance& placed, Matrix* m);
    void DrawBox(Painter& painter, const Rect& r, Rgba colour, const Matrix& m, const ColorTransform& cx);
    void DrawBackground(Painter& painter, const Instance& placed, const Matrix& m);
    ParsedShape* Shape(int id);
    ParsedShape* Morph(int id, int ratio);
    DecodedBitmap* Bitmap(int id);
    TextGlyphs* Text(int id);
    LoadedFont* FontFor(int textId, int fontId);
    void Note(int id, const std::string& what);

    Movie* movie_;
    std::string name_;
    int frameCount_ = 0;
    uint32_t background_ = 0xFFFFFFFF;
    std::map<int, Tag*> definitions_;
    std::map<int, std::unique_ptr<ParsedShape>> shapes_;
    std::map<uint32_t, std::unique_ptr<ParsedShape>> morphs_;  // id << 16 | ratio
    std::set<int> damagedMorphs_;
    std::map<int, std::unique_ptr<DecodedBitmap>> bitmaps_;
    std::map<int, std::unique_ptr<TextGlyphs>> texts_;
    std::map<int, std::unique_ptr<EditTextPicture>> editTexts_;
    std::map<int, std::unique_ptr<LoadedFont>> fonts_;
    std::set<int> noted_;
    std::map<int, Rect> grids_;  // DEFINESCALINGGRID's, by character
    // The scaling grid the shapes being drawn are mapped by: the gridded
    // character's grid, its bounds and its matrix to the stage.
    struct GridScope {
        Rect grid, bounds;
        Matrix placed;
    };
    const GridScope* grid_ = nullptr;
    std::unique_ptr<VideoFrames> video_;
    int frame_ = 1;  // the movie frame being drawn, for its video pictures
    bool quiet_ = false;
    bool scripted_ = false;  // ActionScript 3, whose code is not run
    // The timeline as last played: the root at frame rootFrame_.
    std::unique_ptr<Frames> rootFrames_;
    std::map<int, std::unique_ptr<Frames>> spriteFrames_;
    std::unique_ptr<Timeline> root_;
    int rootFrame_ = 0;
    RenderBuffer buffer_{};  // the last frame's, state none before the first
    bool bufferAntialias_ = false;
    std::set<int> registered_;  // bitmaps the buffer holds
    size_t madeThisFrame_ = 0;  // instances made while playing one frame, against fan-out
    // What the last frame drew but cannot show, for the notes once per movie.
    struct Unshown {
        int blends = 0, damaged = 0, tooDeep = 0, tooMany = 0;
    } unshown_;
};
