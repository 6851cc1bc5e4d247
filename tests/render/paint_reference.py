#!/usr/bin/python3
"""Gradient and smoothed bitmap fills drawn by the renderer (paint_probe)
against this file's own reading of the fills, with numpy.

The reading, from the file format's definition of the fills:
- A pixel is sampled at its centre, (x + 0.5, y + 0.5) pixels = 20 times
  that in twips, and mapped back through the placement, then through the
  fill matrix.
- Gradients: the fill matrix maps the gradient square, -16384..16384 twips
  each way, onto the shape. Linear: t = (x + 16384) / 32768. Radial: t is the
  distance from the centre over 16384. Focal: the focal point lies at
  (focal / 256, 0) of the unit circle, and t is how far a point lies from
  the focal point towards the circle along the ray through it. Spread: pad
  clamps t to 0..1, repeat takes its fraction, reflect runs it back and forth.
  The colour at t is interpolated between the stops around ratio t * 255
  (exactly, not through a table), unpremultiplied, in sRGB or, for linear
  RGB interpolation, in linear light; a colour transform then applies to
  the colour (c * mul / 256 + add, clamped); the pixel is premultiplied.
- Smoothed bitmaps: the fill matrix maps texels (one texel = 1 unit) to
  twips; the colour is the bilinear mix of the four texel centres around the
  sample point (texel centres at i + 0.5), in premultiplied colours; clipped
  fills repeat their edge texels, tiled fills wrap.

Tolerance: each channel within 2 levels (the renderer keeps a ramp of 1024
colours a gradient and 8-bit filter weights); at most 0.5 % of the pixels
beyond that, for the pixels where a repeating gradient wraps from its last
colour to its first between two samples of the ramp.

Usage: paint_reference.py PROBE
"""

import math
import subprocess
import sys

import numpy as np

TOLERANCE = 2
OUTLIERS = 0.005
W, H = 64, 48


def matrix(scale_x, scale_y=None, angle=0.0, tx=0, ty=0):
    """Fill or placement matrix: scale, then rotate (degrees), then shift (twips)."""
    if scale_y is None:
        scale_y = scale_x
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    fix = lambda v: int(round(v * 65536))
    # x' = sx*x + r1*y + tx, y' = r0*x + sy*y + ty
    return [fix(c * scale_x), fix(-s * scale_y), tx, fix(s * scale_x), fix(c * scale_y), ty]


def as_affine(m):
    sx, r1, tx, r0, sy, ty = m
    return np.array([[sx / 65536, r1 / 65536, tx], [r0 / 65536, sy / 65536, ty], [0, 0, 1]], dtype=float)


def fill_points(case):
    """Fill coordinates of every pixel centre, shape (2, H, W)."""
    ys, xs = np.mgrid[0:H, 0:W]
    pts = np.stack([(xs + 0.5) * 20, (ys + 0.5) * 20, np.ones_like(xs, dtype=float)]).reshape(3, -1)
    back = np.linalg.inv(as_affine(case['fill'])) @ np.linalg.inv(as_affine(case['place']))
    return (back @ pts)[:2].reshape(2, H, W)


def spread(t, mode):
    if mode == 1:
        return 1 - np.abs(np.mod(t, 2) - 1)
    if mode == 2:
        return t - np.floor(t)
    return np.clip(t, 0, 1)


def to_linear(v):
    v = v / 255
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def from_linear(v):
    return 255 * np.where(v <= 0.0031308, v * 12.92, 1.055 * np.power(np.maximum(v, 0), 1 / 2.4) - 0.055)


def stop_colours(t, stops, linear_rgb):
    """Unpremultiplied (a, r, g, b) at ratio t * 255 of each pixel."""
    ratios = np.array([s[0] for s in stops], dtype=float)
    colours = np.array([s[1:] for s in stops], dtype=float)
    r = t * 255
    j = np.clip(np.searchsorted(ratios, r, side='left'), 1, len(stops) - 1)
    r0, r1 = ratios[j - 1], ratios[j]
    f = np.clip(np.where(r1 > r0, (r - r0) / np.where(r1 > r0, r1 - r0, 1), 1), 0, 1)
    c0, c1 = colours[j - 1], colours[j]
    out = np.empty(t.shape + (4,))
    out[..., 0] = c0[..., 0] + (c1[..., 0] - c0[..., 0]) * f
    for ch in (1, 2, 3):
        if linear_rgb:
            out[..., ch] = from_linear(to_linear(c0[..., ch]) + (to_linear(c1[..., ch]) - to_linear(c0[..., ch])) * f)
        else:
            out[..., ch] = c0[..., ch] + (c1[..., ch] - c0[..., ch]) * f
    if len(stops) == 1:
        out[:] = colours[0]
    out[r <= ratios[0]] = colours[0]
    out[r >= ratios[-1]] = colours[-1]
    return out


def colour_transform(c, cx):
    a_mul, a_add, r_mul, r_add, g_mul, g_add, b_mul, b_add = cx
    out = np.empty_like(c)
    for ch, (mul, add) in enumerate([(a_mul, a_add), (r_mul, r_add), (g_mul, g_add), (b_mul, b_add)]):
        out[..., ch] = np.clip(c[..., ch] * mul / 256 + add, 0, 255)
    return out


def premultiply(c):
    out = c.copy()
    for ch in (1, 2, 3):
        out[..., ch] = c[..., ch] * c[..., 0] / 255
    return out


def gradient_reference(case):
    gx, gy = fill_points(case)
    px, py = gx / 16384, gy / 16384
    kind = case['kind']
    if kind == 0x10:
        t = (px + 1) / 2
    elif kind == 0x12:
        t = np.hypot(px, py)
    else:
        f = case['focal'] / 256
        ex = px - f
        t = (f * ex + np.sqrt(f * f * ex * ex + (1 - f * f) * (ex * ex + py * py))) / (1 - f * f)
    c = stop_colours(spread(t, case['spread']), case['stops'], case['interpolation'] == 1)
    return premultiply(colour_transform(c, case['cx']))


def bitmap_reference(case):
    u, v = fill_points(case)
    texels = np.array(case['texels'], dtype=float).reshape(case['height'], case['width'], 4)
    u, v = u - 0.5, v - 0.5
    u0, v0 = np.floor(u), np.floor(v)
    fu, fv = (u - u0)[..., None], (v - v0)[..., None]
    tiled = case['kind'] in (0x40, 0x42)

    def index(i, n):
        i = i.astype(int)
        return np.mod(i, n) if tiled else np.clip(i, 0, n - 1)

    w, h = case['width'], case['height']
    at = lambda uu, vv: texels[index(vv, h), index(uu, w)]
    c = ((1 - fu) * (1 - fv) * at(u0, v0) + fu * (1 - fv) * at(u0 + 1, v0) + (1 - fu) * fv * at(u0, v0 + 1) +
         fu * fv * at(u0 + 1, v0 + 1))
    # Opaque texels only here: the transform applies to the filtered colour.
    return colour_transform(c, case['cx'])


IDENTITY = [256, 0, 256, 0, 256, 0, 256, 0]
SQUARE_40PX = 40 * 20 / 32768  # the gradient square 40 pixels a side

GRADIENTS = [
    dict(name='linear, pad, rotated', kind=0x10, spread=0, interpolation=0, focal=0,
         fill=matrix(SQUARE_40PX, angle=30, tx=640, ty=480), place=matrix(1),
         stops=[(0, 255, 255, 0, 0), (255, 255, 0, 0, 255)]),
    dict(name='linear, reflect, translucent stops', kind=0x10, spread=1, interpolation=0, focal=0,
         fill=matrix(SQUARE_40PX / 2, angle=-50, tx=300, ty=200), place=matrix(1),
         stops=[(0, 255, 255, 255, 0), (128, 64, 0, 128, 255), (255, 200, 20, 200, 20)]),
    dict(name='linear, repeat, 15 stops, placement scaled', kind=0x10, spread=2, interpolation=0, focal=0,
         fill=matrix(SQUARE_40PX, tx=400, ty=0), place=matrix(0.8, 1.3, angle=10),
         stops=[(i * 18, 255, (i * 67) % 256, (i * 131) % 256, (i * 29) % 256) for i in range(15)]),
    dict(name='linear RGB interpolation', kind=0x10, spread=0, interpolation=1, focal=0,
         fill=matrix(SQUARE_40PX * 1.5, angle=90, tx=640, ty=480), place=matrix(1),
         stops=[(20, 255, 255, 0, 0), (240, 255, 0, 0, 255)]),
    dict(name='radial, pad, squashed', kind=0x12, spread=0, interpolation=0, focal=0,
         fill=matrix(SQUARE_40PX, SQUARE_40PX / 2, angle=20, tx=640, ty=480), place=matrix(1),
         stops=[(0, 255, 255, 255, 255), (100, 255, 255, 128, 0), (180, 128, 0, 128, 0), (255, 255, 0, 0, 0)]),
    dict(name='radial, repeat', kind=0x12, spread=2, interpolation=0, focal=0,
         fill=matrix(SQUARE_40PX / 3, tx=200, ty=300), place=matrix(1),
         stops=[(0, 255, 0, 0, 0), (255, 255, 255, 255, 255)]),
    dict(name='focal 0.75, pad', kind=0x13, spread=0, interpolation=0, focal=192,
         fill=matrix(SQUARE_40PX, angle=45, tx=640, ty=480), place=matrix(1),
         stops=[(0, 255, 255, 255, 0), (255, 255, 0, 0, 160)]),
    dict(name='focal -0.5, reflect, linear RGB', kind=0x13, spread=1, interpolation=1, focal=-128,
         fill=matrix(SQUARE_40PX / 2, tx=640, ty=480), place=matrix(1),
         stops=[(0, 255, 0, 255, 0), (128, 255, 255, 0, 255), (255, 255, 0, 0, 0)]),
    dict(name='colour transform on a gradient', kind=0x10, spread=0, interpolation=0, focal=0,
         fill=matrix(SQUARE_40PX, tx=640, ty=480), place=matrix(1), cx=[200, 10, 128, -40, 300, 20, 256, 0],
         stops=[(0, 255, 255, 0, 0), (255, 180, 0, 200, 255)]),
]

# A 3 x 2 opaque bitmap of distinct colours.
TEXELS = [(255, 255, 0, 0), (255, 0, 255, 0), (255, 0, 0, 255), (255, 255, 255, 0), (255, 0, 255, 255),
          (255, 40, 40, 40)]
BITMAPS = [
    dict(name='smoothed clipped, scaled and rotated', kind=0x41, fill=matrix(20 * 7.3, angle=20, tx=100, ty=60),
         place=matrix(1)),
    dict(name='smoothed tiled, scaled', kind=0x40, fill=matrix(20 * 5.5, 20 * 3.25, tx=-37, ty=11), place=matrix(1)),
    dict(name='smoothed tiled, placement rotated, colour transform', kind=0x40, fill=matrix(20 * 4.5, tx=0, ty=0),
         place=matrix(1.1, angle=-35, tx=300, ty=400), cx=[256, 0, 128, 30, 200, -10, 256, 0]),
]


def probe_input(case):
    cx = case.get('cx', IDENTITY)
    words = [W, H, 0, case['kind'], *case['fill'], *case['place'], *cx]
    if case['kind'] in (0x10, 0x12, 0x13):
        words += [len(case['stops']), case['spread'], case['interpolation'], case['focal']]
        for stop in case['stops']:
            words += list(stop)
    else:
        words += [case['width'], case['height']]
        for texel in case['texels']:
            words += list(texel)
    return ' '.join(str(w) for w in words).encode()


def main():
    probe = sys.argv[1]
    failures = 0
    for case in GRADIENTS + [dict(b, width=3, height=2, texels=TEXELS) for b in BITMAPS]:
        case.setdefault('cx', IDENTITY)
        run = subprocess.run([probe], input=probe_input(case), capture_output=True, check=True)
        got = np.frombuffer(run.stdout, dtype=np.uint8).reshape(H, W, 4).astype(float)
        want = gradient_reference(case) if case['kind'] < 0x40 else bitmap_reference(case)
        diff = np.abs(got - want).max(axis=2)
        beyond = float((diff > TOLERANCE).mean())
        ok = beyond <= OUTLIERS
        print(f"{'ok' if ok else 'FAILED'}: {case['name']}: largest difference {diff.max():.1f}, "
              f"{beyond * 100:.2f} % of pixels beyond {TOLERANCE}")
        if not ok:
            y, x = np.unravel_index(np.argmax(diff), diff.shape)
            print(f"  at ({x}, {y}): got {got[y, x]}, want {np.round(want[y, x], 1)}")
            failures += 1
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
