// One frame of a movie as pixels: the display list built up to the frame
// from the placement and removal tags, shapes parsed and bitmaps decoded on
// first use, static text drawn glyph by glyph from the movie's fonts,
// everything painted by the shape renderer.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/movie.h>

struct DecodedBitmap;
struct ParsedShape;
struct LoadedFont;
struct TextGlyphs;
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
    // once per character.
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
    struct Placed;
    using DisplayList = std::map<int, Placed>;
    void Apply(Tag* t, DisplayList& list);
    void Build(int frame, DisplayList& list);
    void BuildSprite(Tag* sprite, DisplayList& list);
    ParsedShape* Shape(int id);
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
    std::map<int, std::unique_ptr<DecodedBitmap>> bitmaps_;
    std::map<int, std::unique_ptr<TextGlyphs>> texts_;
    std::map<int, std::unique_ptr<LoadedFont>> fonts_;
    std::set<int> noted_;
    std::unique_ptr<VideoFrames> video_;
    bool quiet_ = false;
};
