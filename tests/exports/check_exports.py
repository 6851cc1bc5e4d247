"""Checks what the built libraries offer against what the public headers
declare: the shared library exports exactly the functions and data the
headers declare and no C++ symbol; the static archive defines no other
unprefixed C name (one that could clash with a name of its caller).

The declared functions come from the C compiler itself (-aux-info over a
file that includes every public header), the declared data from the headers'
extern lines, so a new header or function is picked up without a list."""
import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

parser = argparse.ArgumentParser()
parser.add_argument("--include", required=True, help="the folder that holds tagwright/")
parser.add_argument("--cc", required=True)
parser.add_argument("--shared", help="libtagwright.so, when built")
parser.add_argument("--static", required=True, help="libtagwright.a")
args = parser.parse_args()

include = pathlib.Path(args.include)
headers = sorted(p.relative_to(include).as_posix() for p in (include / "tagwright").rglob("*.h"))
assert headers, "no public headers under " + str(include)


def declared_functions():
    with tempfile.TemporaryDirectory() as work:
        source = pathlib.Path(work, "all.c")
        source.write_text("".join(f"#include <{h}>\n" for h in headers))
        info = pathlib.Path(work, "all.aux")
        subprocess.run([args.cc, "-std=c11", "-fsyntax-only", "-I", str(include), "-aux-info", str(info),
                        str(source)], check=True)
        lines = info.read_text().splitlines()
    names = set()
    # /* include/tagwright/tag.h:35:NC */ extern Tag *GetNext (const Tag *);
    pattern = re.compile(r"^/\* (\S+):\d+:N?C \*/ extern (?:[^(]*[ *])?(\w+) \(")
    for line in lines:
        m = pattern.match(line)
        if m and "/tagwright/" in m.group(1):
            names.add(m.group(2))
    return names


def declared_data():
    names = set()
    pattern = re.compile(r"^extern\s+(?!\"C\")[^(;]*?(\w+)\s*(?:\[[^\]]*\])?\s*;", re.M)
    for h in headers:
        names.update(pattern.findall((include / h).read_text()))
    return names


def defined_symbols(command):
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    symbols = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3:
            symbols[fields[2]] = fields[1]
    return symbols


declared = declared_functions() | declared_data()
assert "swf_ResultText" in declared and "GetU8" in declared and "action_table" in declared, sorted(declared)[:20]
failures = []

if args.shared:
    exported = defined_symbols(["nm", "-D", "--defined-only", args.shared])
    cxx = sorted(n for n in exported if n.startswith("_Z"))
    if cxx:
        failures.append(f"{len(cxx)} C++ symbols exported, first {cxx[:5]}")
    extra = sorted(n for n in exported if n not in declared and not n.startswith("_Z"))
    if extra:
        failures.append(f"exported but declared in no public header: {extra}")
    missing = sorted(declared - set(exported))
    if missing:
        failures.append(f"declared in a public header but not exported: {missing}")

# Strong definitions with a C name; C++ names, the compiler's own
# (underscore) and weak ones cannot clash with a caller's C names.
archive = defined_symbols(["nm", "-g", "--defined-only", args.static])
clashing = sorted(n for n, kind in archive.items()
                  if kind in "TDRB" and not n.startswith("_") and n not in declared)
if clashing:
    failures.append(f"the static library defines unprefixed names no public header declares: {clashing}")

for f in failures:
    print("FAIL:", f)
print(f"{len(declared)} public names in {len(headers)} headers")
sys.exit(1 if failures else 0)
