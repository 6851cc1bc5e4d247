// Action lists written compactly for the script tests: one word per action,
// its parameters after it, actions joined by "; ". Pushes show their value
// by type: "text" (string), 1 (int), 2.5d (double), true, null, undef, r0,
// c0 (constant 0). DefineFunction2 shows its register count, flags in hex
// and the register of each parameter (r:name); Try its three block sizes
// and the catch variable; ConstantPool its texts.
#pragma once

#include <tagwright/modules/action.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace scripttest {

// Reads two bytes, low one first, as 0 to 65535: 34 12 gives 0x1234. Callers that need a signed
// value cast the result to int16_t.
inline int U16(const uint8_t* p) { return p[0] | p[1] << 8; }

inline std::string Push(const Action* a) {
    std::string out = "Push";
    // One push holds several values packed end to end, each a type byte and its value. The size
    // covers both and is asked for before the value is read; a negative one ends the text with
    // what was shown so far.
    for (int pos = 0; pos < a->len;) {
        const uint8_t* p = a->data + pos;
        int size = ActionParamSize('p', p, a->len - pos);
        if (size < 0) return out + " <damaged>";
        char b[64];
        switch (p[0]) {
            case 0: out += " \"" + std::string(reinterpret_cast<const char*>(p + 1)) + "\""; break;
            case 2: out += " null"; break;
            case 3: out += " undef"; break;
            case 4: snprintf(b, sizeof b, " r%d", p[1]); out += b; break;
            case 5: out += p[1] ? " true" : " false"; break;
            case 6: {
                // A double is stored as two 32-bit words, the high one first, each with its low
                // byte first. 2.5 is 0x4004000000000000 and stands as 00 00 04 40 00 00 00 00.
                uint64_t bits = uint64_t(uint32_t(p[1] | p[2] << 8 | p[3] << 16 | uint32_t(p[4]) << 24)) << 32 |
                                uint32_t(p[5] | p[6] << 8 | p[7] << 16 | uint32_t(p[8]) << 24);
                double v;
                memcpy(&v, &bits, 8);
                snprintf(b, sizeof b, " %gd", v);
                out += b;
                break;
            }
            case 7: snprintf(b, sizeof b, " %d", int32_t(p[1] | p[2] << 8 | p[3] << 16 | uint32_t(p[4]) << 24)); out += b; break;
            // Types 8 and 9 differ only in a one-byte or two-byte index, so both print alike.
            case 8: snprintf(b, sizeof b, " c%d", p[1]); out += b; break;
            case 9: snprintf(b, sizeof b, " c%d", U16(p + 1)); out += b; break;
            default: snprintf(b, sizeof b, " type%d", p[0]); out += b; break;
        }
        pos += size;
    }
    return out;
}

inline std::string Compact(const Action* list) {
    std::string out;
    for (const Action* a = list; a; a = a->next) {
        if (!out.empty()) out += "; ";
        const ActionInfo* info = swf_ActionInfo(a->op);
        std::string name = info ? info->name : "unknown";
        const uint8_t* d = a->data;
        const char* text = reinterpret_cast<const char*>(d);
        char b[96];
        // Short parameters are formatted into b and joined to the name after the switch. Cases
        // with texts of variable number build a string, add it to out themselves and continue,
        // which skips that last step.
        switch (a->op) {
            case 0x96: out += Push(a); continue;
            case 0x81: snprintf(b, sizeof b, " %d", U16(d)); break;
            // Branch distances are signed, since a jump may go backwards: FE FF prints as -2.
            case 0x99: case 0x9D: snprintf(b, sizeof b, " %d", int16_t(U16(d))); break;
            case 0x87: case 0x9F: case 0x9A: case 0x8D: snprintf(b, sizeof b, " %d", d[0]); break;
            case 0x8A: snprintf(b, sizeof b, " %d %d", U16(d), d[2]); break;
            case 0x94: snprintf(b, sizeof b, " %d", U16(d)); break;
            case 0x8B: case 0x8C: snprintf(b, sizeof b, " \"%s\"", text); break;
            case 0x83: snprintf(b, sizeof b, " \"%s\" \"%s\"", text, text + strlen(text) + 1); break;
            case 0x9B: {
                std::string f = " " + std::string(text) + "(";
                int pos = int(strlen(text)) + 1;
                int count = U16(d + pos);
                pos += 2;
                for (int i = 0; i < count; i++) {
                    if (i) f += ",";
                    f += text + pos;
                    pos += int(strlen(text + pos)) + 1;
                }
                out += name + f + ") " + std::to_string(U16(d + pos));
                continue;
            }
            // After the name come a two-byte parameter count, a one-byte register count and two
            // bytes of flags, then a register byte and a name per parameter, and the body's length
            // last. One parameter a in register 1 prints as f(1:a) 4 0x2a 10.
            case 0x8E: {
                std::string f = " " + std::string(text) + "(";
                int pos = int(strlen(text)) + 1;
                int count = U16(d + pos);
                snprintf(b, sizeof b, " %d 0x%x", d[pos + 2], U16(d + pos + 3));
                std::string regs = b;
                pos += 5;
                for (int i = 0; i < count; i++) {
                    if (i) f += ",";
                    f += std::to_string(d[pos]) + ":" + (text + pos + 1);
                    pos += 1 + int(strlen(text + pos + 1)) + 1;
                }
                out += name + f + ")" + regs + " " + std::to_string(U16(d + pos));
                continue;
            }
            case 0x8F:
                // The sizes start at byte 1; byte 0 holds flags and is not shown.
                snprintf(b, sizeof b, " %d %d %d \"%s\"", U16(d + 1), U16(d + 3), U16(d + 5), text + 7);
                break;
            case 0x88: {
                out += name;
                int pos = 2;
                for (int i = 0; i < U16(d); i++) {
                    out += " \"" + std::string(text + pos) + "\"";
                    pos += int(strlen(text + pos)) + 1;
                }
                continue;
            }
            // Actions without a case print their name alone; b must be emptied, as it is added
            // below either way.
            default: b[0] = 0; break;
        }
        out += name + b;
    }
    return out;
}

}  // namespace scripttest
