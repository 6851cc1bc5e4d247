// The one error of a compile: thrown by the scanner, parser and code
// generator, caught by script::Compile.
#pragma once

#include <string>

namespace script {

struct CompileError {
    int line;
    std::string reason;
    std::string file = "";  // a class file's path; "" for the script itself
};

// "line N: reason", after "FILE: " for a class file.
std::string Message(const CompileError& e);

[[noreturn]] inline void Fail(int line, std::string reason) { throw CompileError{line, std::move(reason)}; }

}  // namespace script
