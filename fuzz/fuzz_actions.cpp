// Action byte code from a DOACTION body: read, listed, rewritten, branch
// fixed and written back; the records read must write back as the bytes they
// came from (a damaged record that stopped the reading is not among them).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tagwright/modules/action.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

namespace {

const char* Grow(const char* text) { return strlen(text) < 8 ? "replaced text" : nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The listing goes to standard output; nobody reads it here.
    static FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    Tag t{};
    t.id = ST_DOACTION;
    SetBlock(&t, data, int(size));
    Action* list = swf_ActionReadTag(&t);
    if (list) {
        uint32_t consumed = GetTagPos(&t);
        Tag back{};
        swf_ActionWriteTag(&back, list);
        if (back.length > consumed || (back.length && memcmp(back.data, data, back.length) != 0)) abort();
        swf_ClearTag(&back);
        swf_PrintActions(list, "> ");
        action_fixjump(list, swf_ActionLast(list));
        action_fixjump(swf_ActionLast(list), list);
        swf_ActionRewrite(list, Grow, 7);
        swf_PrintActions(list, nullptr);
        swf_ActionFree(list);
    }
    swf_ClearTag(&t);
    return 0;
}
