// A bash completion script made from an option table: the options' short
// and long names, file names after the options whose value is a file, and
// file names for the other words.
#include <cstdio>
#include <cstring>
#include <string>

#include "options/table.h"

namespace {

// A value shown as a file ("<filename>", "<movie.swf>", "<file>") completes
// as one; other values (numbers, colours, corners) have nothing to offer.
bool TakesFileName(const OptionRow& row) {
    const char* shown = row.shown;
    return row.takesValue && shown && (strstr(shown, "file") || strstr(shown, ".swf")) && !strchr(shown, ':');
}

}  // namespace

void PrintBashCompletion(const OptionTable& table) {
    std::string words, fileValued, otherValued;
    auto add = [](std::string& list, const std::string& word) { list += (list.empty() ? "" : "|") + word; };
    for (size_t i = 0; i < table.count; ++i) {
        const OptionRow& row = table.rows[i];
        std::string& valued = TakesFileName(row) ? fileValued : otherValued;
        if (row.letter) {
            const std::string shortName = std::string("-") + row.letter;
            words += shortName + " ";
            if (row.takesValue) add(valued, shortName);
        }
        for (const char* name : row.names) {
            if (!name) continue;
            // pixelreel's -X and -Y share --pixel: it is offered once.
            if (words.find(std::string("--") + name + " ") == std::string::npos) words += std::string("--") + name + " ";
            if (row.takesValue) add(valued, std::string("--") + name);
        }
    }
    words += "-h --help";
    const std::string function = std::string("_mottlekit_") + table.program;
    printf("# bash completion for %s, made from its option table (%s --bash-completion)\n", table.program,
           table.program);
    printf("%s() {\n", function.c_str());
    printf("    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n");
    printf("    COMPREPLY=()\n");
    printf("    case $prev in\n");
    if (!fileValued.empty()) printf("        %s) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n", fileValued.c_str());
    if (!otherValued.empty()) printf("        %s) return ;;\n", otherValued.c_str());
    printf("    esac\n");
    printf("    if [[ $cur == -* ]]; then\n");
    printf("        COMPREPLY=($(compgen -W '%s' -- \"$cur\"))\n", words.c_str());
    printf("    else\n");
    printf("        COMPREPLY=($(compgen -f -- \"$cur\"))\n");
    printf("    fi\n");
    printf("}\n");
    printf("complete -o filenames -F %s %s\n", function.c_str(), table.program);
}
