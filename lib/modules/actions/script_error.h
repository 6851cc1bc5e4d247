// The one error of a compile: thrown by the scanner, parser and code
// generator, caught by script::Compile.
#pragma once

#include <string>

namespace script {

struct CompileError {
    int line;
    std::string reason;
};

[[noreturn]] inline void Fail(int line, std::string reason) { throw CompileError{line, std::move(reason)}; }

}  // namespace script
