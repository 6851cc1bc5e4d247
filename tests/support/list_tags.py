"""Lists a movie's tag ids as an independent parser reads them, one per line,
the content of every sprite after the sprite and each sprite's END included,
so the list lines up with the library's unfolded tag list up to the movie's
first END (where this parser stops)."""
import sys

from yaswfp import swfparser

IDS = {name: tag for tag, name in swfparser.TAG_NAMES.items()}


def tag_id(tag):
    if tag.name.startswith("UnspecifiedObject(tag="):
        return int(tag.name[len("UnspecifiedObject(tag="):-1])
    return IDS[tag.name]


def walk(tags):
    for tag in tags:
        print(tag_id(tag))
        if tag.name == "DefineSprite" and hasattr(tag, "ControlTags"):
            walk(tag.ControlTags)
    print(0)


movie = swfparser.parsefile(sys.argv[1])
h = movie.header
print("header", h.Version, h.FileLength, h.FrameRate, h.FrameCount)
walk(movie.tags)
