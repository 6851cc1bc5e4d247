"""Doxygen input filter for the public headers, which use plain // comments:
the opening paragraph becomes the file's description, a comment block right
above a declaration or member its documentation, a comment behind a member
or enum value that member's. Comments cut off from what follows by a blank
line (headings of a group) stay plain comments.

Text is escaped for doxygen outside `code spans` and "quoted texts", which
doxygen shows as they are, so that the messages the comments quote
("... %d\\n", "<id>") and the words around them read as written."""
import re
import sys

ESCAPES = {c: "\\" + c for c in "\\@%<>&#$"}


class Escaper:
    """Escapes one comment line after another; a quoted text may run on to
    the next line."""

    def __init__(self):
        self.quoted = False

    def __call__(self, text):
        out = []
        code = False
        for c in text:
            if c == "`" and not self.quoted:
                code = not code
            elif c == '"' and not code:
                self.quoted = not self.quoted
            elif not code and not self.quoted:
                c = ESCAPES.get(c, c)
            out.append(c)
        return "".join(out)


def comment_text(line):
    return line.split("//", 1)[1][1:] if "// " in line else line.split("//", 1)[1]


lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
out = []
i = 0
# The opening paragraph: every comment line up to the first other line.
head = []
escape = Escaper()
while i < len(lines) and lines[i].startswith("//"):
    head.append(escape(comment_text(lines[i])))
    i += 1
if head:
    out.append("/** @file")
    out.extend(" * " + h if h else " *" for h in head)
    out.append(" */")
while i < len(lines):
    line = lines[i]
    if line.lstrip().startswith("//"):
        block = []
        escape = Escaper()
        while i < len(lines) and lines[i].lstrip().startswith("//"):
            block.append(lines[i])
            i += 1
        documents = i < len(lines) and lines[i].strip() != "" and not lines[i].lstrip().startswith("#")
        for b in block:
            indent = b[: len(b) - len(b.lstrip())]
            out.append(indent + ("/// " + escape(comment_text(b)) if documents else b.lstrip()))
        continue
    m = re.match(r"^(\s*[^/\s].*?[;,{])(\s*)//\s?(.*)$", line)
    if m and '"' not in m.group(1):
        line = f"{m.group(1)}{m.group(2)}///< {Escaper()(m.group(3))}"
    out.append(line)
    i += 1
sys.stdout.write("\n".join(out))
