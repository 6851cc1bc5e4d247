// Runs the option module over its own command line with the probe callbacks,
// then reprints every option text it kept, which must still be intact.
#include <cstdio>

#include "options/args.h"
#include "probe.h"

int main(int argc, char** argv) {
    ProcessArgs(argc, argv);
    std::printf("done");
    for (const char* option : keptOptions) std::printf(" %s", option);
    std::printf("\n");
    return 0;
}
