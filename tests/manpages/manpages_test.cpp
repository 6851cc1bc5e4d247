// Each program's manual page against its usage text: the page renders
// without warnings, every option of the usage text is described in the
// page's OPTIONS section, and the page describes no option the program lacks.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::ScratchDir;

struct Program {
    const char* name;
    const char* binary;
};
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

const Program kPrograms[] = {
    {"photoreel", PHOTOREEL_BIN},
    {"pixelreel", PIXELREEL_BIN},
    {"indexreel", INDEXREEL_BIN},
    {"scanreel", SCANREEL_BIN},
    {"stillreel", STILLREEL_BIN},
    {"clickreel", CLICKREEL_BIN},
    {"letterreel", LETTERREEL_BIN},
};

// The options of lines such as "-o , --output <file>   ..." and of the lines
// of long names alone ("     --width <width>   Same as -X"): the usage text
// shows every row of the program's option table and every long name of it.
std::set<std::string> UsageOptions(const std::string& usage) {
    static const std::regex kLine(R"(^(?:(-\w) , |     )(--[\w-]+))");
    std::set<std::string> options;
    std::istringstream in(usage);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, kLine)) continue;
        if (m[1].matched) options.insert(m[1]);
        options.insert(m[2]);
    }
    return options;
}

// The options named in the tag lines of the rendered OPTIONS section, such as
// "       -o, --output filename" or "       -Y height".
std::set<std::string> PageOptions(const std::string& page) {
    static const std::regex kOption(R"((^|[ ,])(--?\w[\w-]*))");
    std::set<std::string> options;
    std::istringstream in(page);
    bool inOptions = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != ' ') inOptions = line == "OPTIONS";
        if (!inOptions || line.rfind("       -", 0) != 0) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), kOption), end; it != end; ++it)
            options.insert((*it)[2]);
    }
    return options;
}

class ManualPage : public testing::TestWithParam<Program> {};

TEST_P(ManualPage, RendersCleanAndAgreesWithTheUsageText) {
    const Program& p = GetParam();
    ScratchDir dir;
    RunResult help = testutil::Run(std::string(p.binary) + " --help", dir);
    ASSERT_EQ(help.status, 1);
    std::set<std::string> usage = UsageOptions(help.out);
    ASSERT_GE(usage.size(), 8u) << help.out;

    const std::string source = std::string(SOURCE_DIR) + "/src/" + p.name + "/" + p.name + ".1";
    RunResult page = testutil::Run("groff -man -ww -Tascii -P-cbou " + source, dir);
    ASSERT_EQ(page.status, 0);
    EXPECT_EQ(page.err, "");
    EXPECT_NE(page.out.find(std::string(p.name) + " - "), std::string::npos) << "NAME line";

    std::set<std::string> described = PageOptions(page.out);
    for (const std::string& option : usage) EXPECT_TRUE(described.count(option)) << "not in the page: " << option;
    // The help words and the end of the options are the option reader's,
    // not in any option table.
    described.erase("-h");
    described.erase("--help");
    for (const std::string& option : described) EXPECT_TRUE(usage.count(option)) << "not in --help: " << option;
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPage, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
