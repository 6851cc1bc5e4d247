#include <tagwright/modules/cgiparams.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <tagwright/mem.h>
#include "testutil.h"

extern char** environ;

namespace {

using testutil::ScratchDir;

void ClearCgi() {
    for (const char* v : {"QUERY_STRING", "REQUEST_METHOD", "CONTENT_TYPE", "CONTENT_LENGTH"}) unsetenv(v);
    for (bool again = true; again;) {
        again = false;
        for (char** e = environ; *e; e++) {
            if (std::string(*e).rfind("WWW_", 0) == 0) {
                std::string name(*e, std::string(*e).find('='));
                unsetenv(name.c_str());
                again = true;
                break;
            }
        }
    }
}

std::string Var(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "<unset>";
}

TEST(CgiParams, QueryTextsAsSpecified) {
    struct Case {
        const char* query;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"a=1&b.c=x+y%21", "WWW_a", "1"},
        {"a=1&b.c=x+y%21", "WWW_b_c", "x y!"},
        {"n=1&n=2", "WWW_n", "2#1"},
        {"_t=%20%20hi%0D%0Athere%0D%20", "WWW_t", "hi\nthere"},
        {"_t=a%0Db", "WWW_t", "a\nb"},
        {"flag", "WWW_flag", ""},
        {"p=50%2", "WWW_p", "50%2"},
        {"p=%zz%4", "WWW_p", "%zz%4"},
        {"p=%C3%A9%FF", "WWW_p", "\xC3\xA9\xFF"},
        {"_p=%A0%FFx%85", "WWW_p", "\xA0\xFFx\x85"},  // high bytes are no white space
        {"a%3Db=c", "WWW_a", "b=c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        ClearCgi();
        setenv("QUERY_STRING", c.query, 1);
        swf_ParseCgiParameters();
        EXPECT_EQ(Var(c.name), c.value);
    }
    ClearCgi();
}

TEST(CgiParams, HexPairs) {
    EXPECT_EQ(swf_HexPairValue("fF"), 255);
    EXPECT_EQ(swf_HexPairValue("0a"), 10);
    EXPECT_EQ(swf_HexPairValue("A0"), 160);
}

// POST bodies through a child process with the CGI environment set and the
// body on standard input, as a web server starts a CGI program.
struct Post {
    const char* type;
    const char* length;
    std::string body;
    const char* expectB;  // WWW_b afterwards
    const char* message;  // part of standard error, or ""
};

TEST(CgiParams, PostBodies) {
    std::string big(2 << 20, 'x');
    const Post posts[] = {
        {"application/x-www-form-urlencoded", "7", "b=2&c=3", "2", ""},
        // Input that ends before the length: the body may be cut inside a
        // value, so none of it counts (the query still does).
        {"application/x-www-form-urlencoded", "30", "b=short", "<unset>", "cut short: 7 of 30 bytes arrived"},
        {"application/x-www-form-urlencoded", "8", "b=2&c=3", "<unset>", "cut short: 7 of 8 bytes"},
        {"application/x-www-form-urlencoded", "1", "", "<unset>", "cut short: 0 of 1 bytes"},
        {"application/x-www-form-urlencoded", "3", "b=2&c=3", "2", ""},
        {"application/x-www-form-urlencoded; charset=utf-8", "3", "b=2", "<unset>", ""},
        {"application/x-www-form-urlencoded", "-1", "b=2", "<unset>", "not a number"},
        {"application/x-www-form-urlencoded", "12abc", "b=2", "<unset>", "not a number"},
        {"application/x-www-form-urlencoded", "99999999999999999999999", "b=2", "<unset>", "refused"},
        {"application/x-www-form-urlencoded", "1048577", "b=2", "<unset>", "refused"},
        {"application/x-www-form-urlencoded", "2097152", big, "<unset>", "refused"},
    };
    for (const Post& p : posts) {
        SCOPED_TRACE(std::string(p.type) + " " + p.length);
        ScratchDir dir;
        testutil::WriteFile(dir / "body", std::vector<unsigned char>(p.body.begin(), p.body.end()));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child parses with its standard input on the body and
            // reports WWW_b as its standard output.
            freopen((dir / "body").c_str(), "rb", stdin);
            freopen((dir / "err").c_str(), "w", stderr);
            ClearCgi();
            setenv("QUERY_STRING", "q=1", 1);
            setenv("REQUEST_METHOD", "POST", 1);
            setenv("CONTENT_TYPE", p.type, 1);
            setenv("CONTENT_LENGTH", p.length, 1);
            const int result = swf_ParseCgiRequest();
            FILE* out = std::fopen((dir / "out").c_str(), "w");
            std::fprintf(out, "%s|%s", Var("WWW_b").c_str(), Var("WWW_q").c_str());
            std::fclose(out);
            std::fflush(stderr);
            _exit(-result);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        // A program answers 413 for a body refused for its size, 400 for a
        // length that is no number or a body cut short.
        const std::string message = p.message;
        const int expected = message == "refused"                  ? SWF_ELIMIT
                             : message == "not a number"           ? SWF_EDATA
                             : message.rfind("cut short", 0) == 0 ? SWF_ETRUNCATED
                                                                   : SWF_OK;
        EXPECT_EQ(WEXITSTATUS(status), -expected);
        EXPECT_EQ(testutil::ReadText(dir / "out"), std::string(p.expectB) + "|1");
        std::string err = testutil::ReadText(dir / "err");
        if (*p.message) {
            EXPECT_NE(err.find(p.message), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

}  // namespace
