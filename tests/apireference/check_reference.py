"""Checks the generated API reference: a few key functions each have their
documentation, and it says what the comment above their declaration in the
public header says, quoted messages (%d, \\n, <id>) included; the main page
shows the examples.

The expected texts come from the headers, so rewording a comment needs no
edit here."""
import html
import pathlib
import re
import sys

include, reference = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
KEY_FUNCTIONS = ["SetTagPos", "SetS16", "ReadTag", "swf_ReadMovie", "WriteSWF", "swf_PlaceCharacter",
                 "swf_ResultText", "writer_init_fd"]


def squeeze(text):
    # What survives any rendering: letters, digits and the characters that
    # doxygen would take as commands or markup if they were not escaped.
    return re.sub(r'[^A-Za-z0-9%<>\\"@&#]', "", text)


def header_comment(name):
    for header in sorted((include / "tagwright").rglob("*.h")):
        lines = header.read_text().splitlines()
        for i, line in enumerate(lines):
            if re.search(r"[ *]" + name + r"\(", line) and line.rstrip().endswith((";", ",")):
                block = []
                j = i - 1
                while j >= 0 and lines[j].lstrip().startswith("//"):
                    block.insert(0, lines[j].lstrip()[2:])
                    j -= 1
                return header, " ".join(block)
    return None, None


def text_of(fragment):
    return html.unescape(re.sub(r"<[^>]+>", "", fragment))


pages = {p: p.read_text(errors="replace") for p in reference.glob("*.html") if not p.name.endswith("_source.html")}
failures = []
for name in KEY_FUNCTIONS:
    header, comment = header_comment(name)
    if not comment:
        failures.append(f"{name}: no commented declaration in the public headers")
        continue
    title = re.compile(r'<h2 class="memtitle">.*?' + re.escape(name) + r"\(\)</h2>(.*?)(?=<h2 class=\"memtitle\">|$)", re.S)
    found = [(p, m.group(1)) for p, page in pages.items() for m in title.finditer(page)]
    if not found:
        failures.append(f"{name}: no documentation in {reference}")
        continue
    page, section = found[0]
    doc = re.search(r'<div class="memdoc">(.*)', section, re.S)
    rendered = squeeze(text_of(doc.group(1) if doc else ""))
    if squeeze(comment.replace("`", "")) not in rendered:
        failures.append(f"{name} ({page.name}): does not say what {header.name} says:\n  {comment}")

index = text_of(pages.get(reference / "index.html", ""))
for example_call in ("swf_ShapeCreate", "swf_ReadPlacement"):
    if example_call not in index:
        failures.append(f"the main page does not show the example that calls {example_call}")

for f in failures:
    print("FAIL:", f)
print(f"{len(KEY_FUNCTIONS)} functions checked in {len(pages)} pages")
sys.exit(1 if failures else 0)
