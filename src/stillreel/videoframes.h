// The pictures of a movie's embedded video streams, decoded through
// libavcodec: for a stream and a movie frame, the picture of the last
// VIDEOFRAME of that stream up to the frame, decoded from the last key frame
// before it (or from the stream's start). Decoders and the last picture are
// kept per stream, so drawing the frames in order decodes each video frame
// once; going back, or jumping past a key frame, starts again from the key.
//
// Codecs by the DEFINEVIDEOSTREAM codec id: 2 Sorenson H.263, 3 screen video,
// 4 VP6, 5 VP6 with alpha, 6 screen video 2, 7 H.264 (packets as in FLV: a
// packet type, a composition time, then an AVC configuration or NAL units).
// A codec that the build cannot decode, or a build without the decoder
// (TAGWRIGHT_VIDEO off), is noted once per movie and its streams show
// nothing. Only the movie's own level is read: VIDEOFRAMEs inside sprites
// are not shown, and a stream without frames on that level counts as one
// that cannot be decoded.
//
// Pictures are converted as players convert them: studio-range BT.601 to
// RGB, VP6's alpha kept (the pixels premultiplied, as the renderer wants
// them). The stream owns them; they stay valid until the next Picture call
// for the same stream.
//
// Bounds: a picture of more than kMaxVideoPixels pixels is not decoded;
// packets are bounded by their tags, and sizes and counts read from them are
// checked before they are used.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include <tagwright/movie.h>

// 4096 x 4096: as large as the stream definition's sizes are ever met, and
// small enough that a damaged header cannot make the decoder allocate much.
constexpr long kMaxVideoPixels = 4096L * 4096L;

struct VideoPicture {
    const Rgba* pixels = nullptr;  // width x height, premultiplied, rows from the top
    int width = 0, height = 0;     // the decoded picture's own size
    int streamWidth = 0, streamHeight = 0;  // the size it is drawn at, in pixels
    bool smoothing = false;         // the stream asks for smoothing when scaled
};

enum class VideoShown {
    kPicture,      // *picture is set
    kNothing,      // the stream has no decoded frame up to this movie frame
    kUndecodable,  // the stream cannot be drawn here (a codec that does not decode is noted once)
};

struct VideoStreamState;

class VideoFrames {
public:
    // The movie stays the caller's and must outlive this; name is for notes.
    VideoFrames(Movie* movie, const char* name);
    ~VideoFrames();
    VideoFrames(const VideoFrames&) = delete;
    VideoFrames& operator=(const VideoFrames&) = delete;

    // The picture stream `id` (a DEFINEVIDEOSTREAM's character) shows at movie
    // frame 1..n. kUndecodable also for an id that is no video stream.
    VideoShown Picture(int id, int frame, VideoPicture* picture);
    void SetQuiet(bool quiet) { quiet_ = quiet; }

private:
    VideoStreamState* Stream(int id);
    void Note(const std::string& key, const std::string& what);

    Movie* movie_;
    std::string name_;
    bool quiet_ = false;
    bool indexed_ = false;
    std::map<int, std::unique_ptr<VideoStreamState>> streams_;
    std::set<std::string> noted_;
};

struct RenderBuffer;

// Draws the picture stream `id` shows at the movie frame, in paint order, as
// a rectangle of the stream's stated size filled with it, placed by m.
// Nothing is drawn while the stream has no picture yet, nor without a
// buffer (the picture is decoded all the same). False, with nothing drawn,
// when the stream cannot be decoded.
bool DrawVideoFrame(VideoFrames& video, bool quiet, RenderBuffer* buf, int id, int frame, const Matrix& m,
                    const ColorTransform& cx);
