// Compiling a script of 10,000 lines at each level, from text to the action
// list swf_ActionCompile returns (scanning, parsing, generating, resolving
// branches, and the trip through a DOACTION tag). Level 7 compiles the
// level-5 script, its locals in registers and its texts pooled; the
// counter "bytes" is the size of the actions, to set against level 5's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// 100 class files of 100 lines each in a scratch folder, ten chains of ten
// classes extending one another, and a script that makes one of each:
// compiled with the classes found, read and defined once each.
std::string WriteClasses(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "bench");
    std::string script;
    for (int i = 0; i < 100; i++) {
        std::string name = "C" + std::to_string(i);
        std::string c = "class bench." + name + (i % 10 ? " extends bench.C" + std::to_string(i - 1) : "") + " {\n";
        for (int v = 0; v < 10; v++) c += "  var v" + std::to_string(v) + ":Number = " + std::to_string(v) + ";\n";
        c += "  static var count:Number = 0;\n";
        c += "  function " + name + "(a:Number) {\n    " + (i % 10 ? "super(a);\n    " : "") + "v0 = a;\n    count++;\n  }\n";
        int lines = 17 + (i % 10 ? 1 : 0);
        for (int m = 0; lines + 9 <= 94; m++, lines += 9) {
            std::string k = std::to_string(m);
            c += "  function m" + k + "(x:Number):Number {\n    var t:Number = x * 2 + v" + std::to_string(m % 10) + ";\n";
            c += "    for (var i:Number = 0; i < 3; i++) {\n      t += i * v1;\n    }\n";
            c += "    if (t > 100) {\n      return t - count;\n    }\n    return t + \"" + name + "\".length;\n  }\n";
        }
        c += "  function get p():Number {\n    return v1;\n  }\n  function set p(x:Number):Void {\n    v1 = x;\n  }\n";
        while (lines++ < 99) c += "\n";
        c += "}\n";
        std::ofstream(folder / "bench" / (name + ".as")) << c;
        script += "var o" + std::to_string(i) + " = new bench." + name + "(" + std::to_string(i) + ");\n";
    }
    return script;
}

void BM_CompileClasses(benchmark::State& state) {
    char pattern[] = "/tmp/script-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::filesystem::path folder = pattern;
    const std::string script = WriteClasses(folder);
    double bytes = 0;
    for (auto _ : state) {
        ScriptClass* classes = nullptr;
        int count = 0;
        char message[256];
        Action* list = swf_ActionCompileInFolder(script.c_str(), 7, folder.c_str(), nullptr, 0, &classes, &count,
                                                 message, sizeof message);
        if (!list || count != 100) {
            state.SkipWithError(message);
            break;
        }
        if (bytes == 0) {
            for (int i = 0; i < count; i++) {
                Tag tag{};
                tag.id = ST_DOINITACTION;
                swf_ActionWriteTag(&tag, classes[i].actions);
                bytes += tag.length;
                swf_ClearTag(&tag);
            }
        }
        swf_ScriptClassesFree(classes, count);
        swf_ActionFree(list);
    }
    state.counters["bytes"] = bytes;
    std::filesystem::remove_all(folder);
}

void BM_CompileLevel4(benchmark::State& state) { Compile(state, 4); }
void BM_CompileLevel5(benchmark::State& state) { Compile(state, 5); }
void BM_CompileLevel7(benchmark::State& state) { Compile(state, 7); }

BENCHMARK(BM_CompileLevel4)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CompileLevel5)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CompileLevel7)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CompileClasses)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
