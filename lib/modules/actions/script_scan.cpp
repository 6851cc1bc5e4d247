// The script scanner.
#include "script_scan.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace script {

namespace {

// Cuts zero-terminated script text into tokens, one for each call of Next. Next skips blanks and
// comments, then chooses by the first character what to read; ScanNumber and ScanString take the
// token already begun, with its line set, and return it filled. All of them share p_, the next
// unread character, and line_, which must be raised wherever a line break is passed. The closing
// zero is never stepped over, so calls at the end keep giving an End token. Errors leave through
// Fail, which does not return.
bool IdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool IdentPart(char c) { return IdentStart(c) || Digit(c); }

// The closing zero also gives -1, so loops over hexadecimal digits stop at the end of the text.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Longest first, so that ">>>=" is not read as ">>" then ">=".
constexpr std::array<std::string_view, 48> kPuncts = {
    ">>>=", "===", "!==", ">>>", "<<=", ">>=", "==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=", "-=",
    "*=", "/=", "%=", "&=", "|=", "^=", "<<", ">>", "{", "}", "(", ")", "[", "]", ";", ",",
    ".", "?", ":", "=", "<", ">", "+", "-", "*", "/", "%", "&", "|", "^", "!", "~",
};

// Three bytes are enough, because an escape has at most four hexadecimal digits. For example, 0xE9
// becomes C3 A9.
void PutUtf8(std::string* out, unsigned c) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | c >> 6));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xE0 | c >> 12));
        out->push_back(char(0x80 | (c >> 6 & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

}  // namespace

void Scanner::SkipSpace(bool* newline) {
    for (;;) {
        char c = *p_;
        if (c == '\n') {
            line_++;
            *newline = true;
            p_++;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            p_++;
        } else if (c == '/' && p_[1] == '/') {
            while (*p_ && *p_ != '\n') p_++;
        } else if (c == '/' && p_[1] == '*') {
            int start = line_;
            p_ += 2;
            while (*p_ && !(*p_ == '*' && p_[1] == '/')) {
                if (*p_ == '\n') {
                    line_++;
                    *newline = true;
                }
                p_++;
            }
            if (!*p_) Fail(start, "comment not closed with */");
            p_ += 2;
        } else {
            return;
        }
    }
}

Token Scanner::Next() {
    Token t;
    SkipSpace(&t.newlineBefore);
    // Taken after the skipping, so it is the line the token starts on.
    t.line = line_;
    char c = *p_;
    if (!c) return t;
    if (IdentStart(c)) {
        const char* start = p_;
        while (IdentPart(*p_)) p_++;
        t.kind = Tok::Ident;
        t.text.assign(start, p_);
        return t;
    }
    // The '#' keeps this text distinct from any name a script can spell. A longer word such as
    // "#includes" is not taken and ends as an unexpected character.
    if (c == '#' && !strncmp(p_, "#include", 8) && !IdentPart(p_[8])) {
        p_ += 8;
        t.kind = Tok::Ident;
        t.text = "#include";
        return t;
    }
    // Must come before the operators, or ".5" would be read as "." and then 5.
    if (Digit(c) || (c == '.' && Digit(p_[1]))) return ScanNumber(t);
    if (c == '"' || c == '\'') return ScanString(t);
    for (std::string_view punct : kPuncts) {
        if (punct[0] == c && !strncmp(p_, punct.data(), punct.size())) {
            p_ += punct.size();
            t.kind = Tok::Punct;
            t.text = punct;
            return t;
        }
    }
    unsigned char u = static_cast<unsigned char>(c);
    char reason[64];
    if (u >= 0x20 && u < 0x7F) {
        snprintf(reason, sizeof reason, "unexpected character '%c'", c);
    } else {
        snprintf(reason, sizeof reason, "unexpected character (byte 0x%02x)", u);
    }
    Fail(line_, reason);
}

Token Scanner::ScanNumber(Token t) {
    t.kind = Tok::Number;
    const char* start = p_;
    if (*p_ == '0' && (p_[1] == 'x' || p_[1] == 'X')) {
        p_ += 2;
        // Summed as a double, so long literals lose low digits instead of wrapping round; 0x1F
        // gives 1 * 16 + 15 = 31.
        double v = 0;
        if (HexValue(*p_) < 0) Fail(line_, "hexadecimal digits expected after 0x");
        while (HexValue(*p_) >= 0) v = v * 16 + HexValue(*p_++);
        t.number = v;
    } else {
        while (Digit(*p_)) p_++;
        if (*p_ == '.') {
            p_++;
            while (Digit(*p_)) p_++;
        }
        if (*p_ == 'e' || *p_ == 'E') {
            const char* e = p_ + 1;
            if (*e == '+' || *e == '-') e++;
            if (!Digit(*e)) Fail(line_, "digits expected in the exponent of a number");
            p_ = e;
            while (Digit(*p_)) p_++;
        }
        // strtod sees just the characters accepted above. It reads decimal even after a leading
        // zero, so 010 is ten.
        std::string digits(start, p_);
        t.number = strtod(digits.c_str(), nullptr);
    }
    // Refuses texts like "3px" or "0x1G" instead of splitting them into two tokens.
    if (IdentPart(*p_)) Fail(line_, "a number runs into a name; put a space or an operator between them");
    t.text.assign(start, p_);
    return t;
}

void Scanner::Escape(std::string* out) {
    char c = *p_++;
    // Level 4 knows only the escapes that put a quote or a backslash in.
    if (level_ < 5 && c != '\\' && c != '"' && c != '\'') {
        Fail(line_, std::string("the escape \\") + (c >= 0x20 && c < 0x7F ? std::string(1, c) : "") +
                        " needs level 5 (level 4 escapes only \\\\, \\\" and \\')");
    }
    switch (c) {
        case 'n': out->push_back('\n'); return;
        case 't': out->push_back('\t'); return;
        case 'r': out->push_back('\r'); return;
        case 'b': out->push_back('\b'); return;
        case 'f': out->push_back('\f'); return;
        case 'x': case 'u': {
            int digits = c == 'x' ? 2 : 4;
            unsigned v = 0;
            // Takes exactly this many digits, so "\x412" is "A" followed by "2". p_ moves only
            // past a valid digit and thus never past the closing zero.
            for (int i = 0; i < digits; i++) {
                int h = HexValue(*p_);
                if (h < 0) Fail(line_, std::string("\\") + c + " needs " + std::to_string(digits) + " hexadecimal digits");
                v = v * 16 + unsigned(h);
                p_++;
            }
            // A zero would end the text in the action's data.
            if (v == 0) Fail(line_, "a string cannot hold a zero character");
            PutUtf8(out, v);
            return;
        }
        // Adds nothing to the text, but the line still counts. At level 4 the check above has
        // already refused it.
        case '\n': line_++; return;  // a line continued
        case '\r':
            // CR LF ends a line as LF does; a lone CR stays in the text.
            if (*p_ == '\n') {
                p_++;
                line_++;
                return;
            }
            break;
        case '0':
            if (!Digit(*p_)) Fail(line_, "a string cannot hold a zero character");
            [[fallthrough]];
        default: break;
    }
    // Quotes, backslashes and letters without a meaning of their own stand for themselves: \q
    // gives q.
    out->push_back(c);
}

Token Scanner::ScanString(Token t) {
    t.kind = Tok::String;
    char quote = *p_++;
    for (;;) {
        char c = *p_;
        // Reports the line where the string began, since continued lines may have moved line_ on.
        if (!c || c == '\n') Fail(t.line, "string not closed before the end of the line");
        p_++;
        if (c == quote) break;
        if (c == '\\') {
            // Escape steps over its first character unchecked, so the end of the text has to be
            // caught here.
            if (!*p_) Fail(t.line, "string not closed before the end of the line");
            Escape(&t.text);
        } else {
            t.text.push_back(c);
        }
    }
    return t;
}

}  // namespace script
