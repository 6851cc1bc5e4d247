#!/usr/bin/env python3
"""Runs the examples of README.md and docs/*.md, so that none can drift.

Fences decide what an example is:
  ```sh       commands: run in order, one folder a page, every block with
              bash -e -o pipefail, the built programs first on PATH, in a
              folder holding the fixture files the examples name;
  ```console  commands about the repository itself (setup, the test suite,
              building): too big to run here, so every repository path they
              name must exist;
  ```c        C: every tagwright header included and every swf_ name used
              must be in include/tagwright;
  anything else is text (usage lines, output, a script file).
Then tools/readme-picture.sh makes the README's picture again, which must
match docs/images/slideshow.png (by size, and within a few levels a pixel).

Usage: run_examples.py SOURCE_DIR BUILD_DIR
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

PROGRAMS = ["photoreel", "pixelreel", "indexreel", "scanreel", "stillreel", "clickreel", "letterreel"]
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def blocks(path):
    """(fence language, first line number, text) of every fenced block."""
    out, lang, start, text = [], None, 0, []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            stripped = line.strip()
            if stripped.startswith("```"):
                if lang is None:
                    lang, start, text = stripped[3:].strip(), number, []
                else:
                    out.append((lang, start, "".join(text)))
                    lang = None
                continue
            if lang is not None:
                # A block inside a list item is indented with the item.
                text.append(line[2:] if line.startswith("  ") and text is not None else line)
    return out


def run(command, cwd, env=None):
    return subprocess.run(command, cwd=cwd, env=env, shell=isinstance(command, str), capture_output=True,
                          text=True, executable="/bin/bash" if isinstance(command, str) else None)


def make_fixtures(folder, bins):
    """The files the examples name, made by ImageMagick and the programs."""
    def im(*args):
        r = run(["convert", *args], folder)
        if r.returncode:
            raise SystemExit("convert %s: %s" % (" ".join(args), r.stderr))
    colours = ["red", "orange", "gold", "green", "teal", "blue", "purple", "pink", "brown", "grey", "navy", "olive"]
    jpegs = ["photo1", "photo2", "cover", "page1", "page2", "frame1", "frame2", "frame3", "pan1", "pan2", "pan3", "a"]
    for name, colour in zip(jpegs, colours):
        im("-size", "320x240", "gradient:%s-white" % colour, name + ".jpg")
    for sub in ["holiday", "albums/spring", "albums/summer"]:
        os.makedirs(os.path.join(folder, sub))
    im("-size", "200x150", "xc:skyblue", "-fill", "yellow", "-draw", "circle 100,75 130,75", "holiday/beach.png")
    im("-size", "200x150", "gradient:green-white", "-alpha", "set", "-channel", "A", "-evaluate", "set", "70%",
       "holiday/hill.png")
    im("-size", "160x120", "xc:white", "intro.png")
    im("-size", "160x120", "xc:black", "title.PNG")
    for album in ["spring", "summer"]:
        im("-size", "64x48", "xc:lime", "albums/%s/one.png" % album)
        im("-size", "64x48", "xc:coral", "albums/%s/two.png" % album)
    for gif in ["banner", "clip", "loop"]:
        im("-delay", "10", "-size", "96x32", "xc:red", "-delay", "30", "xc:blue", "-loop", "0", gif + ".gif")
    im("-size", "96x32", "xc:white", "title.gif")
    shutil.copy(DEJAVU, os.path.join(folder, "DejaVuSans.ttf"))
    for script in ["intro.as", "last.as"]:
        with open(os.path.join(folder, script), "w") as f:
            f.write("stop();\n")
    for command in [[bins["photoreel"], "-o", "slides.swf", "photo1.jpg", "photo2.jpg", "cover.jpg"],
                    [bins["letterreel"], "-F", DEJAVU, "-o", "intro.swf", "Welcome"]]:
        r = run(command, folder)
        if r.returncode:
            raise SystemExit("fixture %s: %s" % (" ".join(command), r.stderr))


def check_console(source, path, start, text):
    faults = []
    for word in re.findall(r"(?<![\w/.-])((?:tools|\.ci|bench|tests|examples|docs)/[\w./*-]*[\w*])", text):
        if not glob.glob(os.path.join(source, word)):
            faults.append("%s:%d: %s names %s, which is not in the repository" % (path, start, text.split("\n")[0], word))
    return faults


def check_c(source, path, start, text):
    faults = []
    headers = os.path.join(source, "include")
    declared = ""
    for h in glob.glob(os.path.join(headers, "tagwright", "**", "*.h"), recursive=True):
        with open(h, encoding="utf-8") as f:
            declared += f.read()
    for header in re.findall(r"#include <(tagwright/[\w./]+)>", text):
        if not os.path.exists(os.path.join(headers, header)):
            faults.append("%s:%d: no header %s" % (path, start, header))
    for name in set(re.findall(r"\b(swf_\w+)\s*\(", text)):
        if not re.search(r"\b%s\s*\(" % name, declared):
            faults.append("%s:%d: %s is declared in no public header" % (path, start, name))
    return faults


def main():
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    bins = {p: os.path.join(build, "src", p, p) for p in PROGRAMS}
    env = dict(os.environ)
    env["PATH"] = ":".join(os.path.dirname(b) for b in bins.values()) + ":" + env["PATH"]
    faults, ran = [], 0
    pages = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    for page in pages:
        shown = os.path.relpath(page, source)
        with tempfile.TemporaryDirectory() as folder:
            fixtures = False
            for lang, start, text in blocks(page):
                if lang == "console":
                    faults += check_console(source, shown, start, text)
                elif lang == "c":
                    faults += check_c(source, shown, start, text)
                elif lang == "sh":
                    if not fixtures:
                        make_fixtures(folder, bins)
                        fixtures = True
                    r = run("set -e -o pipefail\n" + text, folder, env)
                    ran += 1
                    if r.returncode:
                        faults.append("%s:%d: exit status %d\n%s%s" % (shown, start, r.returncode, text, r.stderr))
    with tempfile.TemporaryDirectory() as folder:
        made = os.path.join(folder, "slideshow.png")
        committed = os.path.join(source, "docs", "images", "slideshow.png")
        r = run(["bash", os.path.join(source, "tools", "readme-picture.sh"), build, made], folder)
        if r.returncode:
            faults.append("tools/readme-picture.sh: %s" % r.stderr)
        else:
            size = [run(["identify", "-format", "%wx%h", p], folder).stdout for p in (made, committed)]
            # Mean absolute error over the channels, 0..1; the renderer may
            # round a level differently, not draw another picture.
            error = run(["compare", "-metric", "MAE", made, committed, "null:"], folder).stderr
            match = re.search(r"\(([\d.e+-]+)\)", error)
            if size[0] != size[1] or not match or float(match.group(1)) > 0.01:
                faults.append("docs/images/slideshow.png is not what tools/readme-picture.sh makes (%s vs %s, %s); "
                              "run it to make it again" % (size[0], size[1], error.strip()))
    for fault in faults:
        print(fault)
    print("%d shell examples run, %d faults" % (ran, len(faults)))
    return 1 if faults or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
