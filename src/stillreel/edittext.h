// Edit text fields (DEFINEEDITTEXT) laid out as players show them before any
// script runs: the initial text in the field's bounds, in its embedded font
// (DEFINEFONT, DEFINEFONT2, DEFINEFONT3 with outlines) or in a device font
// found through fontconfig and read through FreeType.
//
// Decisions:
// - A gutter of 2 pixels stays free inside the bounds on every side; the
//   margins and the first line's indent come inside it.
// - Lines are as tall as their tallest run's ascent plus its descent, and
//   the field's (or paragraph's) leading comes between them. Kerning pairs
//   are not applied: fields carry no kerning setting, and players leave
//   kerning off unless a format asks for it.
// - Line feeds and carriage returns end a paragraph, in single-line fields
//   too; word wrap breaks after spaces, and inside a word only when the word
//   alone is wider than the line.
// - The border flag draws both the black border (1 pixel inside the bounds)
//   and the white background, as players do.
// - Auto-size keeps the field's top left corner and fits its height to the
//   lines and, unless it wraps words, its width to the widest line (the
//   gutters and margins around them).
// - Glyphs wholly outside the bounds are left out; glyphs that cross them
//   are drawn whole: players mask the field's content with its bounds, which
//   the caller does with *clip (a clip layer of that rectangle).
// - HTML: <p align>, <br>, <b>, <i>, <u>, <font color size face> (a size of
//   +n or -n is relative), <textformat leftmargin rightmargin indent
//   leading>, the entities &lt; &gt; &amp; &quot; &apos; &nbsp; and numeric
//   ones; other tags are skipped. Bold and italic in an embedded font take
//   the movie's font of the same name with that style, else the field's
//   font (noted); for device fonts they ask fontconfig for that style.
// - Device fonts: "_sans", "_serif" and "_typewriter" are fontconfig's
//   sans-serif, serif and monospace; other names are asked for by family,
//   and fontconfig's best match stands in when the family is missing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <tagwright/modules/shapeparse.h>
#include <tagwright/tag.h>

// Appends the field's outlines to *outlines, in drawing order: background
// and border first, then one outline per glyph and per underline, each with
// one solid fill in its text colour, in the field's own coordinates
// (twips; the caller applies the placement). Each outline owns its arrays
// (swf_OutlineRelease). definition(id) gives the movie's definition tag of a
// character id, or none. *note (may be none) receives what cannot be drawn,
// in a line a user can read, or stays empty. *clip (may be none) receives
// the rectangle players mask the field's content with: its bounds, as
// auto-size leaves them. False, with a note and no outlines, for a tag that
// is no edit text or too short to read.
bool LayoutEditText(Tag* editText, const std::function<Tag*(int id)>& definition, std::vector<ShapeOutline>* outlines,
                    std::string* note, Rect* clip = nullptr);
