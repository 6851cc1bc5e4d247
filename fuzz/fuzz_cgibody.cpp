// A form-encoded request body exported as WWW_ variables, which are removed
// again after each input so the environment does not grow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tagwright/modules/cgiparams.h>

extern char** environ;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    swf_ExportQueryPairs(text.data());
    std::vector<std::string> names;
    for (char** e = environ; *e; e++) {
        if (std::strncmp(*e, "WWW_", 4) == 0) names.emplace_back(*e, std::strcspn(*e, "="));
    }
    for (const std::string& n : names) unsetenv(n.c_str());
    return 0;
}
