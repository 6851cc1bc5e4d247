// Script text compiled at level 4 to 7 (the first byte's two low bits: 4 +
// their value); with bit 2 as a script of handlers, a button's or (bit 3)
// a placed sprite's, each handler's list checked as a script's.
// A compile ends in a message "line N: ..." or in a list that ends with End,
// reads back from its bytes as the same records, branches only to the starts
// of actions and holds nothing newer than the level's players run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tagwright/modules/action.h>
#include <tagwright/movie.h>
#include <tagwright/result.h>
#include <tagwright/tag.h>

namespace {

int Size(const Action* a) { return a->op < 0x80 ? 1 : a->len + 3; }

void Check(Action* list, int level) {
    std::vector<long> starts;
    long at = 0;
    Action* last = nullptr;
    for (Action* a = list; a; a = a->next) {
        starts.push_back(at);
        at += Size(a);
        last = a;
        const ActionInfo* info = swf_ActionInfo(a->op);
        if (!info || info->version > level) abort();
        if (a->op == 0x96 && level == 4 && a->data[0] > 1) abort();
    }
    if (last->op != 0) abort();
    starts.push_back(at);
    at = 0;
    for (Action* a = list; a; a = a->next) {
        at += Size(a);
        if (a->op != 0x99 && a->op != 0x9D) continue;
        long target = at + int16_t(a->data[0] | a->data[1] << 8);
        bool found = false;
        for (long s : starts) found |= s == target;
        if (!found) abort();
    }
    Tag t{};
    t.id = ST_DOACTION;
    swf_ActionWriteTag(&t, list);
    if (long(t.length) != at) abort();
    SetTagPos(&t, 0);
    Action* again = swf_ActionReadTag(&t);
    Tag back{};
    swf_ActionWriteTag(&back, again);
    if (back.length != t.length || memcmp(back.data, t.data, t.length) != 0) abort();
    swf_ActionFree(again);
    swf_ClearTag(&back);
    swf_ClearTag(&t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int level = 4 + (data[0] & 3);
    // The compiler reads a zero-terminated text; a zero byte in the input ends it.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    char message[256];
    if (data[0] & 4) {
        ScriptHandler* handlers = nullptr;
        int count = 0;
        int result = swf_ActionCompileHandlers(text.c_str(), level, data[0] & 8, &handlers, &count, message, sizeof message);
        if (result == SWF_OK && *message) abort();
        if (result != SWF_OK && (count || handlers || strncmp(message, "line ", 5) != 0)) abort();
        for (int i = 0; i < count; i++) Check(handlers[i].actions, level);
        swf_ScriptHandlersFree(handlers, count);
        return 0;
    }
    Action* list = swf_ActionCompileMessage(text.c_str(), level, message, sizeof message);
    if (list) {
        if (*message) abort();
        Check(list, level);
        swf_ActionFree(list);
    } else if (*message && strncmp(message, "line ", 5) != 0) {
        abort();
    }
    return 0;
}
