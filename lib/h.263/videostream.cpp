// Stream initialisation and release.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tagwright/h.263/swfvideo.h>
#include <tagwright/mem.h>
#include <tagwright/result.h>

int swf_BeginVideoStream(Tag* tag, VideoStream* stream, int frames, unsigned width, unsigned height) {
    std::memset(stream, 0, sizeof *stream);
    // Beyond 65520 the padded size wraps in its 16 bits and every buffer
    // would be sized wrongly; no caller can mean that.
    if (width > 65520 || height > 65520) {
        std::fprintf(swf_MessageStream(), "tagwright: video size %ux%u is above 65520\n", width, height);
        return SWF_ELIMIT;
    }
    stream->srcwidth = stream->srcstride = static_cast<int32_t>(width);
    stream->srcheight = static_cast<int32_t>(height);
    stream->width = stream->stride = static_cast<int32_t>((width + 15) & 0xFFF0);
    stream->height = static_cast<int32_t>((height + 15) & 0xFFF0);
    stream->bbx = stream->width / 16;
    stream->bby = stream->height / 16;
    const size_t planeBytes = static_cast<size_t>(stream->width) * stream->height * 3;
    stream->curpic = static_cast<uint8_t*>(swf_AllocZero(planeBytes));
    stream->refpic = static_cast<uint8_t*>(swf_AllocZero(planeBytes));
    const size_t vectorBytes = static_cast<size_t>(stream->bbx) * stream->bby * sizeof(int32_t);
    stream->mvx = static_cast<int32_t*>(swf_Alloc(vectorBytes));
    stream->mvy = static_cast<int32_t*>(swf_Alloc(vectorBytes));
    SetU16(tag, static_cast<uint16_t>(frames));
    // The image's size, not the coded one: players size the video from it.
    SetU16(tag, static_cast<uint16_t>(stream->srcwidth));
    SetU16(tag, static_cast<uint16_t>(stream->srcheight));
    SetU8(tag, 0);  // no deblocking, no smoothing
    SetU8(tag, 2);  // H.263
    return SWF_OK;
}

void swf_FreeVideoStream(VideoStream* stream) {
    swf_Free(stream->refpic);
    swf_Free(stream->curpic);
    swf_Free(stream->mvx);
    swf_Free(stream->mvy);
    swf_Free(stream->motion);
    stream->motion = nullptr;
    stream->refpic = stream->curpic = nullptr;
    stream->mvx = stream->mvy = nullptr;
}
