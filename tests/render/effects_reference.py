#!/usr/bin/python3
"""Box blurs and blend modes computed by the renderer (effects_probe)
against this file's own reading of them, in floating point with numpy.

The reading:
- A box blur of width w covers w / 2 either side of a pixel's centre: the
  pixels wholly inside weigh 1, the two it cuts weigh the part inside; the
  sum is divided by w. Beyond the image counts as 0. Each pass blurs along
  x, then along y, and is rounded to bytes (as the renderer stores passes).
- Blend modes on premultiplied colour in 0..1: for the separable modes the
  result is B + s (1 - da) + d (1 - sa), alpha sa + da - sa da, with B the
  mode's blend of the straight colours times sa da (multiply cs cd, screen
  cs + cd - cs cd, lighten max, darken min, difference |cs - cd|, hard light
  2 cs cd for cs <= 1/2, else 1 - 2 (1 - cs)(1 - cd); overlay is hard light
  with the two exchanged). Add sums colours and alphas, clamped; subtract
  takes the top's colour from the one below, alpha as the separable modes;
  invert turns the colour below to its complement by the top's alpha;
  alpha and erase scale what is below by the top's alpha or by its
  complement; normal and layer are top over below.

Tolerance: blurs within 1 level (the renderer's weights of the end pixels
are kept in 256ths); blends within 2 (the renderer's integer products).

Usage: effects_reference.py PROBE
"""

import subprocess
import sys

import numpy as np

rng = np.random.default_rng(26)


def blur_axis(a, box, axis):
    half = max(box, 1.0) / 2
    n = int(np.floor(half - 0.5))
    frac = half - 0.5 - n
    if n == 0 and frac < 1 / 512:
        return a
    a = np.moveaxis(a.astype(np.float64), axis, 0)
    padded = np.concatenate([np.zeros((n + 1,) + a.shape[1:]), a, np.zeros((n + 1,) + a.shape[1:])])
    out = np.zeros_like(a)
    length = a.shape[0]
    for k in range(-n, n + 1):
        out += padded[n + 1 + k:n + 1 + k + length]
    out += frac * (padded[0:length] + padded[2 * n + 2:2 * n + 2 + length])
    out /= 2 * n + 1 + 2 * frac
    return np.moveaxis(np.clip(np.floor(out + 0.5), 0, 255), 0, axis)


def blur(image, bx, by, passes):
    a = image.astype(np.float64)
    for _ in range(passes):
        a = blur_axis(a, bx, 1)
        a = blur_axis(a, by, 0)
    return a


def hardlight(cs, cd):
    return np.where(cs <= 0.5, 2 * cs * cd, 1 - 2 * (1 - cs) * (1 - cd))


def straight(c, a):
    return np.divide(c, a, out=np.zeros_like(c), where=a > 0)


def blend(mode, d, s):
    """d, s: arrays (n, 4) of premultiplied a, r, g, b in 0..1."""
    da, sa = d[:, :1], s[:, :1]
    dc, sc = d[:, 1:], s[:, 1:]
    over_a = sa + da - sa * da
    cs, cd = straight(sc, sa), straight(dc, da)
    separable = {
        3: lambda: cs * cd,
        4: lambda: cs + cd - cs * cd,
        5: lambda: np.maximum(cs, cd),
        6: lambda: np.minimum(cs, cd),
        7: lambda: np.abs(cs - cd),
        13: lambda: hardlight(cd, cs),
        14: lambda: hardlight(cs, cd),
    }
    if mode in separable:
        colour = separable[mode]() * sa * da + sc * (1 - da) + dc * (1 - sa)
        out = np.hstack([over_a, colour])
    elif mode == 8:
        out = np.minimum(1, d + s)
    elif mode == 9:
        out = np.hstack([over_a, np.clip(dc - sc, 0, None)])
    elif mode == 10:
        out = np.hstack([da, dc * (1 - sa) + (da - dc) * sa])
    elif mode == 11:
        out = d * sa
    elif mode == 12:
        out = d * (1 - sa)
    else:
        out = np.hstack([sa + da * (1 - sa), sc + dc * (1 - sa)])
    # A transparent top leaves what is below.
    empty = np.all(s == 0, axis=1, keepdims=True)
    return np.where(empty, d, out)


def random_premultiplied(n):
    a = rng.integers(0, 256, n)
    a[: n // 8] = 255
    a[n // 8: n // 4] = 0
    c = (rng.integers(0, 256, (n, 3)) * a[:, None] + 127) // 255
    return np.hstack([a[:, None], c]).astype(np.int64)


def pack(p):
    return (p[:, 0] << 24) | (p[:, 1] << 16) | (p[:, 2] << 8) | p[:, 3]


def unpack(v):
    v = np.asarray(v, dtype=np.int64)
    return np.stack([(v >> 24) & 255, (v >> 16) & 255, (v >> 8) & 255, v & 255], axis=1)


def main():
    probe = sys.argv[1]
    requests, checks = [], []
    for (w, h, c, bx, by, passes) in [(40, 30, 1, 3, 3, 1), (40, 30, 4, 2, 5.5, 2), (64, 20, 1, 7.3, 1, 3),
                                      (33, 47, 4, 10, 10, 3), (50, 50, 1, 20.75, 4.25, 2), (9, 7, 4, 30, 30, 1)]:
        shape = (h, w, c) if c > 1 else (h, w)
        image = rng.integers(0, 256, shape)
        image[h // 3: h // 2] = 0  # a band of nothing to spread into
        requests.append(f"blur {w} {h} {c} {bx} {by} {passes} " + " ".join(map(str, image.flatten())))
        checks.append(("blur", f"{w}x{h}x{c} box {bx} x {by}, {passes} passes", blur(image, bx, by, passes), 1))
    n = 400
    below, top = random_premultiplied(n), random_premultiplied(n)
    for mode in range(15):
        pairs = " ".join(f"{d} {s}" for d, s in zip(pack(below), pack(top)))
        requests.append(f"blend {mode} {n} {pairs}")
        want = np.clip(np.floor(blend(mode, below / 255.0, top / 255.0) * 255 + 0.5), 0, 255)
        checks.append(("blend", f"mode {mode}", want, 2))
    out = subprocess.run([probe], input="\n".join(requests) + "\n", capture_output=True, text=True, check=True)
    lines = out.stdout.splitlines()
    assert len(lines) == len(checks), f"{len(lines)} answers to {len(checks)} requests"
    failed = 0
    for line, (kind, what, want, tolerance) in zip(lines, checks):
        got = np.array(list(map(int, line.split())), dtype=np.int64)
        got = got.reshape(want.shape) if kind == "blur" else unpack(got)
        worst = int(np.max(np.abs(got - want)))
        print(f"{kind} {what}: largest difference {worst}")
        if worst > tolerance:
            failed += 1
            at = np.unravel_index(np.argmax(np.abs(got - want)), want.shape)
            print(f"  beyond {tolerance} at {at}: renderer {got[at]}, reference {want[at]}")
    if failed:
        sys.exit(f"{failed} of {len(checks)} checks beyond their tolerance")


main()
