#include <tagwright/modules/cgiparams.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <tagwright/mem.h>

namespace {

constexpr size_t kReadPiece = 64 * 1024;

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

char* CopyText(const char* s) {
    size_t n = std::strlen(s);
    char* out = static_cast<char*>(swf_Alloc(n + 1));
    std::memcpy(out, s, n + 1);
    return out;
}

// A plain decimal length: digits only (no sign, no blanks, no suffix), at
// most the body cap. -1 when absent or malformed, -2 when too large.
long ParseLength(const char* text) {
    if (!text || !*text) return -1;
    long value = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        if (value > SWF_CGI_MAX_BODY) return -2;
    }
    return value;
}

// Text parameters: leading and trailing white space dropped, CR LF and
// lone CR turned into LF.
std::string CleanText(const char* value) {
    while (*value && IsSpace(*value)) value++;
    std::string out;
    for (const char* p = value; *p; p++) {
        if (*p != '\r') {
            out += *p;
            continue;
        }
        if (p[1] == '\n') p++;
        out += '\n';
    }
    while (!out.empty() && IsSpace(out.back())) out.pop_back();
    return out;
}

}  // namespace

int swf_HexPairValue(const char* pair) {
    int value = 0;
    for (int i = 0; i < 2; i++) {
        int c = std::tolower(static_cast<unsigned char>(pair[i]));
        value = value * 16 + (c >= '0' && c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value;
}

void swf_UrlDecode(char* text) {
    if (!text) return;
    char* out = text;
    for (const char* p = text; *p;) {
        if (*p == '+') {
            *out++ = ' ';
            p++;
        } else if (*p == '%' && IsHex(p[1]) && IsHex(p[2])) {
            *out++ = static_cast<char>(swf_HexPairValue(p + 1));
            p += 3;
        } else {
            *out++ = *p++;
        }
    }
    *out = '\0';
}

void swf_ExportQueryPair(char* pair) {
    if (!pair) return;
    swf_UrlDecode(pair);
    const char* body = pair[0] == '_' ? pair + 1 : pair;
    bool text = pair[0] == '_';
    const char* eq = std::strchr(body, '=');
    std::string name = "WWW_" + std::string(body, eq ? static_cast<size_t>(eq - body) : std::strlen(body));
    for (char& c : name) {
        if (c == '.') c = '_';
    }
    std::string value = eq ? eq + 1 : "";
    if (text && !value.empty()) value = CleanText(value.c_str());
    // setenv copies: nothing of ours is handed to the environment, so no
    // entry ever needs freeing here.
    if (const char* old = std::getenv(name.c_str())) value = value + "#" + old;
    setenv(name.c_str(), value.c_str(), 1);
}

void swf_ExportQueryPairs(char* text) {
    if (!text) return;
    for (char* piece = text;;) {
        char* amp = std::strchr(piece, '&');
        if (!amp) {
            swf_ExportQueryPair(piece);
            return;
        }
        *amp = '\0';
        // The pair is decoded in place and may shrink: the separator goes
        // back where it was, after the decoded text's end.
        swf_ExportQueryPair(piece);
        *amp = '&';
        piece = amp + 1;
    }
}

namespace {

// The body of a form-encoded POST, or none with why: SWF_OK for a request
// without one. A body that ends before its length is given as it arrived
// (*arrived bytes), with SWF_ETRUNCATED.
char* ReadPostBody(int* status, size_t* arrived) {
    *status = SWF_OK;
    *arrived = 0;
    const char* type = std::getenv("CONTENT_TYPE");
    if (!type || std::strcmp(type, "application/x-www-form-urlencoded") != 0) return nullptr;
    const char* lengthText = std::getenv("CONTENT_LENGTH");
    if (!lengthText) return nullptr;
    long length = ParseLength(lengthText);
    if (length == -2) {
        std::fprintf(swf_MessageStream(), "tagwright: request body of %s bytes refused: at most %d bytes are read\n", lengthText,
                     SWF_CGI_MAX_BODY);
        *status = SWF_ELIMIT;
        return nullptr;
    }
    if (length < 0) {
        std::fprintf(swf_MessageStream(), "tagwright: request body length \"%s\" is not a number of bytes\n", lengthText);
        *status = SWF_EDATA;
        return nullptr;
    }
    char* body = static_cast<char*>(swf_Alloc(static_cast<size_t>(length) + 1));
    size_t got = 0;
    while (got < static_cast<size_t>(length)) {
        size_t want = static_cast<size_t>(length) - got;
        ssize_t r = read(STDIN_FILENO, body + got, want < kReadPiece ? want : kReadPiece);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    body[got] = '\0';
    *arrived = got;
    if (got < static_cast<size_t>(length)) *status = SWF_ETRUNCATED;
    return body;
}

}  // namespace

char* swf_ReadPostBody(void) {
    int status;
    size_t arrived;
    return ReadPostBody(&status, &arrived);
}

void swf_ParseCgiParameters(void) { swf_ParseCgiRequest(); }

int swf_ParseCgiRequest(void) {
    const char* query = std::getenv("QUERY_STRING");
    if (query && *query) {
        char* copy = CopyText(query);
        swf_ExportQueryPairs(copy);
        swf_Free(copy);
    }
    int status = SWF_OK;
    const char* method = std::getenv("REQUEST_METHOD");
    if (method && std::strcmp(method, "POST") == 0) {
        size_t arrived;
        char* body = ReadPostBody(&status, &arrived);
        // A body cut short may end inside a value: none of it is taken.
        if (status == SWF_ETRUNCATED)
            std::fprintf(swf_MessageStream(), "tagwright: request body cut short: %zu of %s bytes arrived\n",
                         arrived, std::getenv("CONTENT_LENGTH"));
        else if (body && *body)
            swf_ExportQueryPairs(body);
        swf_Free(body);
    }
    return status;
}
