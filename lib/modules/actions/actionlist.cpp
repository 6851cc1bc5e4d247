// The action listing: one line per record, bodies of function definitions
// and With blocks indented between braces, constant lookups resolved.
//
// Damaged records (a text without its zero, a constant count larger than
// the data, a function header cut short) are listed up to the item that
// does not fit; then " [stopped at byte N: reason]" and the bytes left as a
// remainder, and the listing goes on with the next record. A block that
// would end past the block enclosing it is not opened ("Error: block runs
// past its enclosing block"), so the enclosing block still closes where it
// says.
#include <tagwright/modules/action.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxBlocks = 15;
constexpr size_t kMaxConstants = 1024;

struct Listing {
    const char* prefix;
    std::string indent;
    std::vector<int> blocks;  // bytes still to come in each open block
    std::vector<std::string> constants;
};

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
const char* Text(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

void OpenBlock(Listing& l, const std::string& lineIndent, int codeSize, const Action* a) {
    printf("\n%s                       %s{", l.prefix, lineIndent.c_str());
    if (int(l.blocks.size()) >= kMaxBlocks) {
        printf("\nError: nested too deep");
        return;
    }
    // A block longer than the one around it stays open too: the overrun
    // shows when an action passes the outer block's end (the Oplength error).
    l.blocks.push_back(codeSize + a->len + 3);
    l.indent += "    ";
}

// Prints one pushed value of `size` bytes at p.
void PrintPush(Listing& l, const uint8_t* p) {
    switch (p[0]) {
        case 0: printf(" String:\"%s\"", Text(p + 1)); break;
        case 1: {
            uint32_t bits = U32(p + 1);
            float f;
            memcpy(&f, &bits, 4);
            printf(" Float:%f", double(f));
            break;
        }
        case 2: printf(" NULL"); break;
        case 3: printf(" Undefined"); break;
        case 4: printf(" register:%d", p[1]); break;
        case 5: printf(" bool:%s", p[1] ? "true" : "false"); break;
        case 6: {
            uint64_t bits = uint64_t(U32(p + 1)) << 32 | U32(p + 5);
            double d;
            memcpy(&d, &bits, 8);
            printf(" double:%f", d);
            break;
        }
        case 7: printf(" int:%d", int32_t(U32(p + 1))); break;
        case 8:
        case 9: {
            unsigned index = p[0] == 8 ? p[1] : U16(p + 1);
            printf(p[0] == 8 ? " Lookup:%d" : " Lookup16:%d", int(index));
            if (index < l.constants.size()) printf(" (\"%s\")", l.constants[index].c_str());
            break;
        }
        default: printf(" UNKNOWN[%02x]", p[0]); break;
    }
}

// Prints one item of `size` bytes at p; false ends the walk (the item took
// the rest of the data).
void PrintItem(Listing& l, const std::string& lineIndent, char letter, const uint8_t* p, int size, const Action* a) {
    switch (letter) {
        case 'f': printf(" %d", U16(p)); break;
        case 'b': printf(" %d", int16_t(U16(p))); break;
        case 'm': case 'r': printf(" %d", p[0]); break;
        case 's': printf(" +%d", p[0]); break;
        case 'u': printf(" URL:\"%s\"", Text(p)); break;
        case 't': printf(" Target:\"%s\"", Text(p)); break;
        case 'l': printf(" Label:\"%s\"", Text(p)); break;
        case 'C':
            printf("(%d entries)", U16(p));
            l.constants.clear();
            break;
        case 'c':
            printf(" String:\"%s\"", Text(p));
            if (l.constants.size() < kMaxConstants) l.constants.emplace_back(Text(p));
            break;
        case 'p': PrintPush(l, p); break;
        case 'o': {
            printf(" codesize:%d ", U16(p));
            for (int i = 2; i < size; i++) printf("[%02x]", p[i]);
            OpenBlock(l, lineIndent, U16(p), a);
            break;
        }
        case '{': {
            int pos = int(strlen(Text(p))) + 1;
            printf(" %s(", Text(p));
            int count = U16(p + pos);
            pos += 2;
            for (int i = 0; i < count; i++) {
                printf(i ? ", %s" : "%s", Text(p + pos));
                pos += int(strlen(Text(p + pos))) + 1;
            }
            int codeSize = U16(p + pos);
            printf(") codesize:%d ", codeSize);
            OpenBlock(l, lineIndent, codeSize, a);
            break;
        }
        case 'F': {
            // name(register:parameter, ...) registers:N flags:0xNNNN codesize:N
            int pos = int(strlen(Text(p))) + 1;
            printf(" %s(", Text(p));
            int count = U16(p + pos);
            int registers = p[pos + 2];
            int flags = U16(p + pos + 3);
            pos += 5;
            for (int i = 0; i < count; i++) {
                printf(i ? ", %d:%s" : "%d:%s", p[pos], Text(p + pos + 1));
                pos += 1 + int(strlen(Text(p + pos + 1))) + 1;
            }
            int codeSize = U16(p + pos);
            printf(") registers:%d flags:0x%04x codesize:%d ", registers, flags, codeSize);
            OpenBlock(l, lineIndent, codeSize, a);
            break;
        }
        case 'T': {
            // The three blocks follow one another: listed as one.
            int sizes[3] = {U16(p + 1), U16(p + 3), U16(p + 5)};
            printf(" try:%d catch:%d finally:%d", sizes[0], sizes[1], sizes[2]);
            if (p[0] & 4) {
                printf(" register:%d ", p[7]);
            } else {
                printf(" name:\"%s\" ", Text(p + 7));
            }
            OpenBlock(l, lineIndent, sizes[0] + sizes[1] + sizes[2], a);
            break;
        }
        default: break;
    }
}

const char* Damage(char letter) {
    switch (letter) {
        case 'u': case 'l': case 't': return "text without its terminating zero";
        case 'c': return "more constants than the data holds";
        case 'p': return "pushed value past the end of the data";
        case '{': case 'F': return "function header past the end of the data";
        case 'T': return "try header past the end of the data";
        default: return "parameter past the end of the data";
    }
}

// Walks the parameters of a known record; the offset reached.
int PrintParams(Listing& l, const std::string& lineIndent, const ActionInfo* info, const Action* a) {
    int pos = 0, k = 0;
    for (const char* p = info->params; *p; p++) {
        bool repeat = *p == 'p';
        int items = *p == 'c' ? k : 1;
        for (int i = 0; repeat ? pos < a->len : i < items; i++) {
            int avail = a->len - pos;
            int size = ActionParamSize(*p, a->data + pos, avail);
            if (size < 0) {
                printf(" [stopped at byte %d: %s]", pos, Damage(*p));
                return pos;
            }
            if (*p == 'C') k = U16(a->data + pos);
            // With takes every byte after its size, printed as it goes.
            if (*p == 'o') size = avail;
            PrintItem(l, lineIndent, *p, a->data + pos, size, a);
            pos += size;
        }
    }
    return pos;
}

}  // namespace

extern "C" void swf_PrintActions(Action* action, const char* prefix) {
    Listing l;
    l.prefix = prefix ? prefix : "";
    for (const Action* a = action; a; a = a->next) {
        const ActionInfo* info = swf_ActionInfo(a->op);
        const std::string lineIndent = l.indent;
        if (info) {
            printf("%s (%5d bytes) action:%s %s", l.prefix, a->len, lineIndent.c_str(), info->name);
        } else {
            printf("%s (%5d bytes) action:%s unknown[%02x]", l.prefix, a->len, lineIndent.c_str(), a->op);
        }
        int len = a->data ? a->len : 0;
        int pos = info && len ? PrintParams(l, lineIndent, info, a) : 0;
        if (pos < len) {
            printf(" (remainder of %d bytes:\"", len - pos);
            for (int i = pos; i < len; i++) {
                if (a->data[i] > 31) {
                    putchar(a->data[i]);
                } else {
                    printf("\\%d", a->data[i]);
                }
            }
            printf("\")");
        }
        printf("\n");
        int size = a->op < 0x80 ? 1 : a->len + 3;
        bool broken = false;
        for (int& left : l.blocks) {
            left -= size;
            if (left < 0) broken = true;
        }
        if (broken) {
            printf("===== Error: Oplength errors =====\n");
            l.blocks.clear();
            l.indent.clear();
        }
        while (!l.blocks.empty() && l.blocks.back() == 0) {
            printf("%s                   %s%s\n", l.prefix, l.indent.c_str(), "}");
            l.indent.resize(l.indent.size() - 4);
            l.blocks.pop_back();
        }
    }
}
