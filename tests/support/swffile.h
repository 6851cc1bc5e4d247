// Reads a movie file back for the tests: header fields and the tag list,
// each tag a library Tag so the library's own readers can inspect it.
// Compressed bodies are inflated with zlib directly.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tagwright/movie.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>
#include "testutil.h"

namespace swftest {

struct SwfFile {
    bool ok = false;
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

inline bool Inflate(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    uint8_t buf[65536];
    int r;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (r == Z_OK);
    inflateEnd(&z);
    return r == Z_STREAM_END;
}

// Fills `f` from the bytes of a movie file; f.ok tells whether every tag
// header and length fitted the file exactly.
inline void Parse(const std::vector<uint8_t>& file, SwfFile& f) {
    if (file.size() < 8) return;
    std::string sig(file.begin(), file.begin() + 3);
    if (sig != "FWS" && sig != "CWS") return;
    f.compressed = sig == "CWS";
    f.version = file[3];
    f.fileLength = file[4] | file[5] << 8 | file[6] << 16 | static_cast<uint32_t>(file[7]) << 24;
    f.plain.assign(file.begin(), file.begin() + 8);
    f.plain[0] = 'F';
    if (f.compressed) {
        if (!Inflate(file.data() + 8, file.size() - 8, f.plain)) return;
    } else {
        f.plain.insert(f.plain.end(), file.begin() + 8, file.end());
    }
    // Header tail: read the Rect through a scratch tag.
    Tag head{};
    SetBlock(&head, f.plain.data() + 8, static_cast<int>(std::min<size_t>(f.plain.size() - 8, 40)));
    swf_GetRect(&head, &f.size);
    size_t pos = 8 + head.position + (head.readBit ? 1 : 0);  // rate and count start on the next byte
    swf_ClearTag(&head);
    if (pos + 4 > f.plain.size()) return;
    f.frameRate = f.plain[pos] | f.plain[pos + 1] << 8;
    f.frameCount = f.plain[pos + 2] | f.plain[pos + 3] << 8;
    pos += 4;
    Tag* last = nullptr;
    while (pos + 2 <= f.plain.size()) {
        uint16_t code = f.plain[pos] | f.plain[pos + 1] << 8;
        pos += 2;
        uint32_t len = code & 63;
        if (len == 63) {
            if (pos + 4 > f.plain.size()) return;
            len = f.plain[pos] | f.plain[pos + 1] << 8 | f.plain[pos + 2] << 16 |
                  static_cast<uint32_t>(f.plain[pos + 3]) << 24;
            pos += 4;
        }
        if (pos + len > f.plain.size()) return;
        last = swf_AddTag(last, code >> 6);
        if (!f.movie.firstTag) f.movie.firstTag = last;
        if (len) SetBlock(last, f.plain.data() + pos, static_cast<int>(len));
        f.tags.push_back(last);
        pos += len;
        if ((code >> 6) == ST_END) break;
    }
    f.ok = pos == f.plain.size() && f.plain.size() == f.fileLength && !f.tags.empty() && f.tags.back()->id == ST_END;
}

inline void Load(const std::string& path, SwfFile& f) { Parse(testutil::ReadFile(path), f); }

// Writes the uncompressed form, for readers that want a plain movie.
inline void SavePlain(const SwfFile& f, const std::string& path) { testutil::WriteFile(path, f.plain); }

}  // namespace swftest
