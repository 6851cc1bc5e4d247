// Reads a movie file back for the tests as library Tags, so the library's own
// readers can inspect them: the file is split by the library-free reader of
// swfwalk.h, then every tag's bytes become a Tag of a tag list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tagwright/movie.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>
#include "swfwalk.h"
#include "testutil.h"

namespace swftest {

struct SwfFile {
    bool ok = false;  // as swfw::Movie::ok
    bool compressed = false;
    int version = 0;
    uint32_t fileLength = 0;  // as the header states it
    std::vector<uint8_t> plain;  // the whole file uncompressed ("FWS" header)
    Rect size{};
    uint16_t frameRate = 0, frameCount = 0;
    Movie movie{};  // tags only
    std::vector<Tag*> tags;

    SwfFile() = default;
    SwfFile(const SwfFile&) = delete;
    SwfFile& operator=(const SwfFile&) = delete;
    ~SwfFile() { swf_FreeTags(&movie); }

    std::vector<uint16_t> ids() const {
        std::vector<uint16_t> v;
        for (Tag* t : tags) v.push_back(t->id);
        return v;
    }
};

// Fills `f` from the bytes of a movie file; the tags read before any fault
// are there even when f.ok is false.
inline void Parse(const std::vector<uint8_t>& file, SwfFile& f) {
    const swfw::Movie m = swfw::Parse(file);
    if (m.signature != "FWS" && m.signature != "CWS") return;
    f.ok = m.ok;
    f.compressed = m.signature == "CWS";
    f.version = m.version;
    f.fileLength = m.length;
    f.plain.assign(file.begin(), file.begin() + 8);
    f.plain[0] = 'F';
    f.plain.insert(f.plain.end(), m.body.begin(), m.body.end());
    f.size = Rect{m.xmin, m.ymin, m.xmax, m.ymax};
    f.frameRate = m.rate;
    f.frameCount = m.frames;
    Tag* last = nullptr;
    for (const swfw::TagBytes& t : m.tags) {
        last = swf_AddTag(last, static_cast<uint16_t>(t.id));
        if (!f.movie.firstTag) f.movie.firstTag = last;
        if (!t.data.empty()) SetBlock(last, t.data.data(), static_cast<int>(t.data.size()));
        f.tags.push_back(last);
    }
}

inline void Load(const std::string& path, SwfFile& f) { Parse(testutil::ReadFile(path), f); }

// Writes the uncompressed form, for readers that want a plain movie.
inline void SavePlain(const SwfFile& f, const std::string& path) { testutil::WriteFile(path, f.plain); }

}  // namespace swftest
