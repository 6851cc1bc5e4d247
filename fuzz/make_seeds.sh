#!/bin/sh
# Regenerates the seed corpus: PNG and GIF files from ImageMagick plus damaged
# copies, tag bodies from the library's writers. Usage: make_seeds.sh <build dir>
# (configured; fuzz_make_seeds is built there). The results are committed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$1
cmake --build "$build" --target fuzz_make_seeds >/dev/null
gen="$build/fuzz/fuzz_make_seeds"
for kind in lossless placement shape tagrefs jpeg morph; do
  rm -rf "$here/corpus/$kind" && mkdir -p "$here/corpus/$kind"
  "$gen" "$kind" "$here/corpus/$kind"
done

# Beside the committed pixelreel bodies.
"$gen" shapeparse "$here/corpus/shapeparse"

# A copy of $1 with the byte at offset $2 replaced by $3 (octal), written to $4.
poke() {
  cp "$1" "$4"
  printf "\\$3" | dd of="$4" bs=1 seek="$2" conv=notrunc status=none
}

png="$here/corpus/png"
rm -rf "$png" && mkdir -p "$png"
cd "$png"
# -strip leaves out the date chunks, so the files come out the same every time.
im() { out=$1; shift; convert "$@" -strip "$out"; }
im grey1.png -size 7x5 gradient:black-white -define png:color-type=0 -define png:bit-depth=1
im grey2.png -size 7x5 gradient:black-white -define png:color-type=0 -define png:bit-depth=2
im grey4.png -size 7x5 gradient:black-white -define png:color-type=0 -define png:bit-depth=4
im grey8.png -size 9x4 gradient:black-white -define png:color-type=0 -define png:bit-depth=8
im grey16.png -size 9x4 gradient:black-white -depth 16 -define png:color-type=0 -define png:bit-depth=16
im rgb.png -size 6x6 gradient:red-blue -depth 8 -define png:color-type=2
im rgba.png -size 6x6 gradient:red-none -depth 8 -define png:color-type=6
im palette2.png -size 5x5 xc:red -fill blue -draw "point 2,2" -define png:color-type=3 -define png:bit-depth=2
im palette-trns.png -size 8x3 gradient:yellow-none -colors 6 -define png:color-type=3
im wide-filters.png -seed 1 -size 300x2 plasma:fractal -depth 8 -define png:color-type=2 -define png:compression-filter=5
# Chunks the decoder skips (gAMA, cHRM, bKGD), without the dated ones.
convert -size 4x4 xc:gray50 -define png:exclude-chunk=date,time,tEXt,zTXt extra-chunks.png
head -c 60 rgb.png > truncated.png
# Ends right after its IDAT: no IEND, still a whole image.
head -c $(($(wc -c < rgb.png) - 12)) rgb.png > no-iend.png
idat=$(grep -obUa IDAT rgb.png | head -1 | cut -d: -f1)
poke rgb.png $((idat + 6)) 377 idat-corrupt.png
# 1x1 RGB whose only row has filter type 7: IHDR, an IDAT holding the zlib
# stream of "07 00 00 00" as one stored block, IEND (CRCs are not checked).
printf '\211PNG\r\n\032\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\10\2\0\0\0\220wS\336' > bad-filter.png
printf '\0\0\0\17IDAT\170\1\1\4\0\373\377\7\0\0\0\0\40\0\10\0\0\0\0' >> bad-filter.png
printf '\0\0\0\0IEND\256B`\202' >> bad-filter.png
# Palette image without PLTE: the program ends, the decoder's core returns a
# code.
poke grey8.png 25 3 no-palette.png
# The kinds cameras and ImageMagick write: grey with alpha, 16 bits per
# channel, Adam7 passes, a colour key.
im grey-alpha.png -size 7x5 gradient:white-none -colorspace gray -define png:color-type=4 -define png:bit-depth=8
im rgba16.png -seed 4 -size 6x5 plasma: \( -size 6x5 gradient:white-black \) -compose copy_opacity -composite -depth 16 -define png:color-type=6 -define png:bit-depth=16
im interlaced.png -seed 5 -size 11x9 plasma: -interlace PNG -depth 8 -define png:color-type=2
im rgb-key.png -seed 6 -size 6x4 plasma: -colors 4 -fill red -draw "point 1,1" -transparent red -define png:color-type=2 -define png:bit-depth=8

gif="$here/corpus/gif"
rm -rf "$gif" && mkdir -p "$gif"
cd "$gif"
convert -size 6x4 gradient:red-blue still.gif
convert -size 8x8 xc:none -fill red -draw "rectangle 2,2 5,5" transparent.gif
convert -seed 2 -size 16x9 plasma:fractal -interlace GIF interlaced.gif
convert -delay 10 -dispose Background -size 10x10 xc:white \
  \( -size 4x4 xc:red -repage +1+1 \) \( -size 4x4 xc:blue -repage +5+5 \) -loop 0 disposal-background.gif
convert -delay 10 -dispose Previous -size 10x10 xc:green \
  \( -size 3x6 xc:yellow -repage +6+2 \) \( -size 12x2 xc:black -repage -1+8 \) offscreen-previous.gif
convert -size 5x5 xc:red \( -size 5x5 xc:blue \) +map global-map.gif
# Two images of 256 colours each in local maps: the second frame shows both
# and needs 32-bit pixels.
convert -dispose None -seed 3 -size 32x32 plasma:fractal -colors 256 \
  \( -seed 4 -size 32x16 plasma:fractal -colors 256 -repage +0+16 \) local-maps-truecolour.gif
head -c 40 interlaced.gif > truncated.gif
poke still.gif 6 0 zero-width.gif

# JPEG files behind the jpeg target's selector byte 1 (the tag bodies come
# from fuzz_make_seeds above).
jpeg="$here/corpus/jpeg"
cd "$jpeg"
tmp=$(mktemp -d)
convert -seed 7 -size 24x16 plasma:fractal -quality 90 "$tmp/rgb.jpg"
convert -size 16x16 gradient:white-black -colorspace gray -quality 90 "$tmp/grey.jpg"
convert -seed 8 -size 24x16 plasma:fractal -interlace JPEG -quality 90 "$tmp/progressive.jpg"
convert -seed 9 -size 16x8 plasma:fractal -colorspace cmyk -quality 90 "$tmp/cmyk.jpg"
for f in rgb grey progressive cmyk; do { printf '\1'; cat "$tmp/$f.jpg"; } > "file-$f"; done
n=$(wc -c < "$tmp/rgb.jpg")
{ printf '\1'; head -c $((n - 60)) "$tmp/rgb.jpg"; } > file-truncated
{ printf '\1'; head -c $((n - 40)) "$tmp/rgb.jpg"; printf '\377\002'; tail -c 40 "$tmp/rgb.jpg"; } > file-bad-marker
rm -r "$tmp"

# The bitmap targets: DEFINEBITS behind its tables (length, tables, body),
# DEFINEBITSJPEG3/4 bodies with alpha planes (whole, cut, none, PNG data),
# and the PNG and GIF data stillreel decodes itself.
tmp=$(mktemp -d)
convert -seed 7 -size 13x9 plasma:fractal -quality 85 "$tmp/rgb.jpg"
convert -size 6x4 xc:none -fill red -draw "rectangle 0,0 2,3" -strip "PNG32:$tmp/alpha.png"
python3 - "$here/corpus" "$tmp" <<'PY'
import os, struct, sys, zlib
corpus, tmp = sys.argv[1], sys.argv[2]
jpeg = open(os.path.join(tmp, "rgb.jpg"), "rb").read()
png = open(os.path.join(tmp, "alpha.png"), "rb").read()
tables, image, p = b"\xff\xd8", b"\xff\xd8", 2
while jpeg[p + 1] != 0xDA:
    end = p + 2 + (jpeg[p + 2] << 8 | jpeg[p + 3])
    if jpeg[p + 1] in (0xDB, 0xC4): tables += jpeg[p:end]
    else: image += jpeg[p:end]
    p = end
tables += b"\xff\xd9"
image += jpeg[p:]
def put(kind, name, data):
    os.makedirs(os.path.join(corpus, kind), exist_ok=True)
    open(os.path.join(corpus, kind, name), "wb").write(data)
cid = b"\x01\x00"
put("jpegtables", "split", struct.pack("<H", len(tables)) + tables + cid + image)
put("jpegtables", "stray-joint", struct.pack("<H", len(tables)) + tables + cid + b"\xff\xd9\xff\xd8" + image)
put("jpegtables", "empty-tables", b"\0\0" + cid + jpeg)
put("jpegtables", "no-tables-needed", struct.pack("<H", len(tables)) + tables + cid + jpeg)
alpha = zlib.compress(bytes(range(0, 13 * 9 * 2, 2)) , 9)
body = cid + struct.pack("<I", len(jpeg)) + jpeg
put("jpegalpha", "jpeg3", b"\0" + body + alpha)
put("jpegalpha", "jpeg3-cut-alpha", b"\0" + body + alpha[:-5])
put("jpegalpha", "jpeg3-no-alpha", b"\0" + body)
put("jpegalpha", "jpeg3-short-alpha", b"\0" + body + zlib.compress(b"\x80" * 50))
put("jpegalpha", "jpeg4", b"\1" + cid + struct.pack("<I", len(jpeg)) + b"\0\1" + jpeg + alpha)
put("jpegalpha", "jpeg3-png", b"\0" + cid + struct.pack("<I", len(png)) + png)
put("jpegalpha", "jpeg3-joined", b"\0" + cid + struct.pack("<I", len(tables + image)) + tables + image + alpha)
PY
mkdir -p "$here/corpus/bitmapdata"
cd "$here/corpus/bitmapdata"
{ printf '\0'; cat "$tmp/alpha.png"; } > png-alpha
for f in still transparent interlaced; do { printf '\1'; cat "$gif/$f.gif"; } > "gif-$f"; done
for f in grey2 rgba16 palette-trns interlaced truncated; do { printf '\0'; cat "$png/$f.png"; } > "png-$f"; done
rm -r "$tmp"

# The LZMA target's movies: the reader's seeds packed by Python's lzma, from
# their fifth byte on, and a cut, a damaged and a badly stated copy.
lzma="$here/corpus/lzma"
rm -rf "$lzma" && mkdir -p "$lzma"
cd "$lzma"
tmp=$(mktemp -d)
for f in plain compressed sprites-nested sprites-unfolded; do
  python3 "$here/../tests/support/zws.py" pack "$here/corpus/reader/$f.swf" "$tmp/$f.zws"
  tail -c +5 "$tmp/$f.zws" > "$f"
done
rm -r "$tmp"
n=$(wc -c < plain)
head -c $((n / 2)) plain > cut
cp plain damaged
printf '\377\377\377\377\377\377\377\377' | dd of=damaged bs=1 seek=20 conv=notrunc status=none
poke plain 8 377 bad-properties

# Edit text: the font and field tags of the player test's edit text movies,
# each case as one input (the font's kind, its length, its body, the field).
seeds="$here/corpus/edittext"
rm -rf "$seeds" && mkdir -p "$seeds"
movies=$(mktemp -d)
cmake --build "$build" --target player_edittext_movies >/dev/null
"$build/tests/player/player_edittext_movies" "$movies" >/dev/null 2>&1
python3 - "$movies" "$seeds" <<'PY'
import os, struct, sys
src, dst = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(src)):
    if not name.endswith('.swf'):
        continue
    data = open(os.path.join(src, name), 'rb').read()
    nbits = data[8] >> 3
    at = 8 + (5 + 4 * nbits + 7) // 8 + 4
    font = field = None
    while at + 2 <= len(data):
        code, = struct.unpack_from('<H', data, at)
        kind, length = code >> 6, code & 0x3F
        at += 2
        if length == 0x3F:
            length, = struct.unpack_from('<I', data, at)
            at += 4
        body = data[at:at + length]
        at += length
        if kind in (10, 48, 75) and font is None:
            font = ({10: 0, 48: 1, 75: 2}[kind], body)
        if kind == 37:
            field = body
    if font and field:
        with open(os.path.join(dst, name[:-4]), 'wb') as out:
            out.write(bytes([font[0]]) + struct.pack('<H', len(font[1])) + font[1] + field)
PY
rm -rf "$movies"
# The video target's streams: ffmpeg's encoders on a small test picture, the
# FLV packets' bodies (after their frame type and codec byte) as VIDEOFRAME
# bodies behind the codec, flags and size bytes.
video="$here/corpus/video"
rm -rf "$video" && mkdir -p "$video"
tmp=$(mktemp -d)
for spec in "2 flv -c:v,flv,-g,3" "3 flashsv -c:v,flashsv,-g,3" "6 flashsv2 -c:v,flashsv2,-g,3" \
            "7 h264 -c:v,libx264,-preset,ultrafast,-bf,0,-g,3,-pix_fmt,yuv420p"; do
  set -- $spec
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=32x32:rate=12 -frames:v 5 $(echo "$3" | tr , ' ') \
    -fflags +bitexact -y "$tmp/$2.flv"
  python3 - "$1" "$tmp/$2.flv" "$video/$2" <<'PY'
import struct, sys
codec, flv, out = int(sys.argv[1]), open(sys.argv[2], "rb").read(), sys.argv[3]
seed, at = bytes([codec, 0, 32, 32]), 13
while at + 11 <= len(flv):
    size = int.from_bytes(flv[at + 1:at + 4], "big")
    if flv[at] == 9 and size > 1:
        body = flv[at + 12:at + 11 + size]
        seed += struct.pack("<H", len(body)) + body
    at += 15 + size
open(out, "wb").write(seed)
PY
done
rm -r "$tmp"
