// The script scanner: text to tokens, one at a time. Keywords come out as
// identifiers; the parser tells them apart, since which words are reserved
// depends on where they stand.
#pragma once

#include <cstring>
#include <string>

#include "script_error.h"

namespace script {

enum class Tok { End, Ident, Number, String, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;      // identifier, operator or the string's value
    double number = 0;     // Tok::Number
    int line = 1;
    bool newlineBefore = false;  // a line break since the previous token
};

class Scanner {
public:
    // A UTF-8 byte-order mark at the start is skipped: editors write one.
    Scanner(const char* text, int level) : p_(text), level_(level) {
        if (!strncmp(p_, "\xEF\xBB\xBF", 3)) p_ += 3;
    }
    // The next token; throws CompileError for text that forms none.
    Token Next();

private:
    void SkipSpace(bool* newline);
    Token ScanNumber(Token t);
    Token ScanString(Token t);
    void Escape(std::string* out);

    const char* p_;
    int level_;
    int line_ = 1;
};

}  // namespace script
