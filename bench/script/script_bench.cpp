// Compiling a script of 10,000 lines at each level, from text to the action
// list swf_ActionCompile returns (scanning, parsing, generating, resolving
// branches, and the trip through a DOACTION tag). Level 7 compiles the
// level-5 script, its locals in registers and its texts pooled; the
// counter "bytes" is the size of the actions, to set against level 5's.
#include <benchmark/benchmark.h>

#include <string>

#include <tagwright/modules/action.h>
#include <tagwright/movie.h>

namespace {

constexpr int kLines = 10000;

// Ten-line blocks of the statements each level has: assignments with
// arithmetic and strings, if/else, loops, movie commands; level 5 also
// functions, objects, arrays and method calls.
std::string Script(int level) {
    std::string s;
    for (int i = 0; i < kLines / 10; i++) {
        std::string n = std::to_string(i);
        if (level >= 5) {
            s += "function f" + n + "(a, b) { var t = a * " + n + " + b; return t % 7; }\n";
            s += "var o" + n + " = {x: " + n + ", name: \"item " + n + "\", list: [1, 2, 3]};\n";
            s += "o" + n + ".x += f" + n + "(o" + n + ".list[1], 4);\n";
            s += "for (var i = 0; i < 10; i++) { if (i % 2 == 0) continue; total += o" + n + ".list.length; }\n";
            s += "switch (total & 3) { case 0: trace(\"zero\"); break; default: trace(o" + n + ".name); }\n";
        } else {
            s += "x" + n + " = " + n + " * 2 + y / 3;\n";
            s += "name = \"item \" & x" + n + ";\n";
            s += "for (i = 0; i < 10; i++) { total = total + i; }\n";
            s += "while (total > 100) { total = total - 50; }\n";
            s += "if (name eq \"item 4\") { trace(substring(name, 1, 4)); }\n";
        }
        s += "if (x > " + n + ") {\n  gotoAndStop(2);\n} else {\n  setProperty(\"/clip\", _alpha, getTimer() / 100);\n}\n";
    }
    return s;
}

void Compile(benchmark::State& state, int level) {
    const std::string script = Script(level);
    Action* check = swf_ActionCompile(script.c_str(), level);
    if (!check) {
        state.SkipWithError("the script does not compile");
        return;
    }
    Tag tag{};
    tag.id = ST_DOACTION;
    swf_ActionWriteTag(&tag, check);
    state.counters["bytes"] = double(tag.length);
    swf_ClearTag(&tag);
    swf_ActionFree(check);
    for (auto _ : state) {
        Action* list = swf_ActionCompile(script.c_str(), level);
        benchmark::DoNotOptimize(list);
        swf_ActionFree(list);
    }
    state.counters["lines"] = kLines;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(script.size()));
}

void BM_CompileLevel4(benchmark::State& state) { Compile(state, 4); }
void BM_CompileLevel5(benchmark::State& state) { Compile(state, 5); }
void BM_CompileLevel7(benchmark::State& state) { Compile(state, 7); }

BENCHMARK(BM_CompileLevel4)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CompileLevel5)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CompileLevel7)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
