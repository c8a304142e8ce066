#!/usr/bin/env python3
"""Builds the goldfish as POV-Ray mesh2 objects for one tail position.

    fish.py PHASE OUT.inc      PHASE in [0, 1): position in the wag cycle

The fish is 1 unit long from snout to the root of the tail fin, head towards +x,
back towards +y; the camera looks along +z, so the near flank faces -z.
A travelling wave bends the rear of the body and the tail fin sideways; the
head yaws a little against it.
"""
import math
import sys

SL = 1.0          # snout to tail root
TL = 0.58         # tail fin length
WAVE = 0.75       # body waves per fish length
SWING = 38.0      # heading swing at the tail root, degrees (the fin adds to it)
HEAD_YAW = 3.0    # counter yaw of the head, degrees


def smooth(a, b, x):
    t = min(1.0, max(0.0, (x - a) / (b - a)))
    return t * t * (3 - 2 * t)


def lerp_table(table, s):
    """Catmull-Rom through (s, value) rows."""
    xs = [r[0] for r in table]
    if s <= xs[0]:
        return table[0][1]
    if s >= xs[-1]:
        return table[-1][1]
    i = max(j for j in range(len(xs) - 1) if xs[j] <= s)
    p0 = table[max(0, i - 1)][1]
    p1 = table[i][1]
    p2 = table[i + 1][1]
    p3 = table[min(len(xs) - 1, i + 2)][1]
    t = (s - xs[i]) / (xs[i + 1] - xs[i])
    return 0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t
                  + (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t)


# body outline: position along the body, back, belly, half width
TOP = [(0.0, 0.02), (0.06, 0.085), (0.14, 0.14), (0.25, 0.185), (0.36, 0.205), (0.46, 0.198),
       (0.56, 0.172), (0.66, 0.135), (0.76, 0.102), (0.86, 0.080), (0.94, 0.072), (1.0, 0.074)]
BOT = [(0.0, -0.01), (0.06, -0.07), (0.14, -0.115), (0.25, -0.155), (0.36, -0.172), (0.46, -0.168),
       (0.56, -0.15), (0.66, -0.118), (0.76, -0.090), (0.86, -0.068), (0.94, -0.060), (1.0, -0.063)]
WID = [(0.0, 0.02), (0.06, 0.065), (0.14, 0.095), (0.25, 0.112), (0.36, 0.118), (0.46, 0.112),
       (0.56, 0.097), (0.66, 0.076), (0.76, 0.056), (0.86, 0.040), (0.94, 0.031), (1.0, 0.027)]


def section(s):
    cap, flat = 1.0, 1.0
    if s < 0.09:      # round the snout
        q = 1 - s / 0.09
        cap = math.sqrt(max(0.0, 1 - q * q))
    elif s > SL - 0.18:  # the root of the tail flattens sideways into the fin
        q = min(1.0, (s - (SL - 0.18)) / 0.195)
        flat = max(0.04, 1 - q * q)
        cap = 1 - 0.12 * q
    top, bot, wid = lerp_table(TOP, s), lerp_table(BOT, s), lerp_table(WID, s)
    mid = 0.5 * (top + bot)
    return mid, 0.5 * (top - bot) * cap, wid * cap * flat


class Spine:
    """Centre line of the bent fish, sampled by arc length."""

    def __init__(self, phase):
        self.n = 600
        self.length = SL + TL + 0.05
        self.ds = self.length / self.n
        ph = 2 * math.pi * phase
        heads = []
        for k in range(self.n + 1):
            s = k * self.ds
            env = smooth(0.22, 1.0, s) * (1.0 + 0.5 * smooth(1.0, SL + TL, s))
            ang = math.radians(SWING) * env * math.sin(ph - 2 * math.pi * WAVE * s)
            ang += math.radians(HEAD_YAW) * math.sin(ph + 0.6) * (1 - smooth(0.15, 0.6, s))
            heads.append(ang)
        # integrate from the fixed point at s = 0.3
        k0 = int(round(0.3 / self.ds))
        pos = [None] * (self.n + 1)
        pos[k0] = (0.5 - 0.3, 0.0)
        for k in range(k0 + 1, self.n + 1):
            a = heads[k - 1]
            x, z = pos[k - 1]
            pos[k] = (x - math.cos(a) * self.ds, z + math.sin(a) * self.ds)
        for k in range(k0 - 1, -1, -1):
            a = heads[k]
            x, z = pos[k + 1]
            pos[k] = (x + math.cos(a) * self.ds, z - math.sin(a) * self.ds)
        self.heads, self.pos = heads, pos

    def at(self, s):
        """(x, z) on the centre line, and the side normal (pointing to the far flank)."""
        f = min(self.n - 1e-9, max(0.0, s / self.ds))
        k = int(f)
        t = f - k
        x = self.pos[k][0] * (1 - t) + self.pos[k + 1][0] * t
        z = self.pos[k][1] * (1 - t) + self.pos[k + 1][1] * t
        a = self.heads[k] * (1 - t) + self.heads[k + 1] * t
        return (x, z), (math.sin(a), math.cos(a))


def vsub(a, b): return (a[0] - b[0], a[1] - b[1], a[2] - b[2])
def vcross(a, b): return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def vnorm(a):
    l = math.sqrt(a[0] ** 2 + a[1] ** 2 + a[2] ** 2) or 1.0
    return (a[0] / l, a[1] / l, a[2] / l)


def grid_mesh(name, pts, uvs, rows, cols, wrap=False, texture=""):
    """mesh2 over a rows x cols grid of points with smooth normals."""
    tris = []
    cc = cols if wrap else cols - 1
    for i in range(rows - 1):
        for j in range(cc):
            a = i * cols + j
            b = i * cols + (j + 1) % cols
            c = (i + 1) * cols + j
            d = (i + 1) * cols + (j + 1) % cols
            tris.append((a, b, d))
            tris.append((a, d, c))
    nrm = [(0.0, 0.0, 0.0)] * len(pts)
    for (a, b, c) in tris:
        n = vcross(vsub(pts[b], pts[a]), vsub(pts[c], pts[a]))
        for k in (a, b, c):
            m = nrm[k]
            nrm[k] = (m[0] + n[0], m[1] + n[1], m[2] + n[2])
    nrm = [vnorm(n) if any(n) else (0.0, 0.0, -1.0) for n in nrm]
    out = ["#declare %s = mesh2 {" % name, "  vertex_vectors { %d," % len(pts)]
    out += ["    <%.5f, %.5f, %.5f>," % p for p in pts]
    out.append("  }")
    out.append("  normal_vectors { %d," % len(nrm))
    out += ["    <%.5f, %.5f, %.5f>," % n for n in nrm]
    out.append("  }")
    out.append("  uv_vectors { %d," % len(uvs))
    out += ["    <%.5f, %.5f>," % u for u in uvs]
    out.append("  }")
    out.append("  face_indices { %d," % len(tris))
    out += ["    <%d, %d, %d>," % t for t in tris]
    out.append("  }")
    out.append("  uv_mapping %s" % texture)
    out.append("}")
    return "\n".join(out)


def body(sp):
    rows, cols = 120, 64
    pts, uvs = [], []
    for i in range(rows):
        q = i / (rows - 1)
        s = (SL + 0.015) * q ** 1.35   # denser near the snout
        (x, z), (nx, nz) = sp.at(s)
        mid, hh, w = section(s)
        for j in range(cols):
            b = 2 * math.pi * j / cols
            yy = mid + hh * math.sin(b)
            side = w * math.cos(b) * (1 - 0.18 * math.sin(b))
            pts.append((x + nx * side, yy, z + nz * side))
            uvs.append((s, j / cols))
    return grid_mesh("FishBody", pts, uvs, rows, cols, wrap=True, texture="texture { T_Body }")


def fin_sheet(name, sp, rows, cols, place, texture):
    pts, uvs = [], []
    for i in range(rows):
        for j in range(cols):
            a, r = i / (rows - 1), j / (cols - 1)
            pts.append(place(a, r))
            uvs.append((a, r))
    return grid_mesh(name, pts, uvs, rows, cols, texture=texture)


def caudal(sp, phase):
    s0 = SL - 0.07
    ph = 2 * math.pi * phase

    def place(a, r):
        al = 2 * a - 1                                  # -1 lower lobe .. +1 upper lobe
        spread = math.radians(36) * al
        reach = TL * (0.78 + 0.30 * abs(al) ** 1.6 - 0.34 * math.exp(-(al / 0.34) ** 2))
        along = r * reach * math.cos(spread) - 0.01
        up = 0.068 * al * (1 - r) + r * reach * math.sin(spread)
        (x, z), (nx, nz) = sp.at(s0 + along)
        # soft ruffle in the membrane, lagging behind the stroke
        ruf = 0.018 * r * r * math.sin(5.0 * al + ph * 1.0 - 2.0 * r)
        return (x + nx * ruf, up - 0.004, z + nz * ruf)
    return fin_sheet("FishTail", sp, 41, 16, place, "texture { T_Fin }")


def dorsal(sp):
    s_a, s_b = 0.30, 0.66

    def place(a, r):
        s = s_a + (s_b - s_a) * a
        h = 0.24 * (1 - a) ** 0.55 * smooth(0.0, 0.12, a) + 0.012
        top = lerp_table(TOP, s) - 0.012
        (x, z), _ = sp.at(s + r * h * 0.55)
        return (x, top + r * h, z)
    return fin_sheet("FishDorsal", sp, 30, 10, place, "texture { T_Fin }")


def anal(sp):
    s_a, s_b = 0.70, 0.84

    def place(a, r):
        s = s_a + (s_b - s_a) * a
        h = 0.14 * (1 - a) ** 0.6 * smooth(0.0, 0.2, a) + 0.01
        bot = lerp_table(BOT, s) + 0.01
        (x, z), _ = sp.at(s + r * h * 0.7)
        return (x, bot - r * h, z)
    return fin_sheet("FishAnal", sp, 16, 8, place, "texture { T_Fin }")


def paired(sp, name, s_root, y_of, length, droop, splay, side, phase, beat):
    """A pectoral or pelvic fin: a fan rooted on the flank, swept back, down and out."""
    ph = 2 * math.pi * phase

    def place(a, r):
        al = 2 * a - 1
        reach = length * (0.75 + 0.25 * math.cos(al * 1.3)) * r
        s = s_root + 0.02 * al + reach * 0.85
        mid, hh, w = section(s_root)
        (x, z), (nx, nz) = sp.at(s)
        (x0, z0), (nx0, nz0) = sp.at(s_root)
        out = side * (w * 0.8 + reach * (splay + 0.06 * math.sin(ph + beat)))
        y = y_of(mid, hh) - reach * droop + 0.02 * al * (1 - 0.4 * r) + al * reach * 0.25
        return (x + nx0 * out, y, z + nz0 * out)
    return fin_sheet(name, sp, 14, 8, place, "texture { T_Fin }")


def eye(sp):
    s = 0.095
    mid, hh, w = section(s)
    (x, z), (nx, nz) = sp.at(s)
    y = mid + 0.30 * hh
    out = []
    for side, nm in ((-1, "FishEyeNear"), (1, "FishEyeFar")):
        c = (x + nx * side * w * 0.80, y, z + nz * side * w * 0.80)
        d = vnorm((nx * side + 0.25, 0.1, nz * side))
        out.append("#declare %s = object { Eye(<%.5f, %.5f, %.5f>, <%.5f, %.5f, %.5f>) }" % (nm, c[0], c[1], c[2], d[0], d[1], d[2]))
    return "\n".join(out)


def main():
    phase = float(sys.argv[1]) % 1.0
    sp = Spine(phase)
    parts = [
        "// generated by fish.py for wag phase %.4f; do not edit" % phase,
        body(sp),
        caudal(sp, phase),
        dorsal(sp),
        anal(sp),
        paired(sp, "FishPecNear", 0.25, lambda m, h: m - 0.45 * h, 0.19, 0.55, 0.55, -1, phase, 0.0),
        paired(sp, "FishPecFar", 0.25, lambda m, h: m - 0.45 * h, 0.19, 0.55, 0.55, 1, phase, 0.0),
        paired(sp, "FishPelNear", 0.47, lambda m, h: m - 0.85 * h, 0.16, 0.80, 0.30, -1, phase, 1.5),
        paired(sp, "FishPelFar", 0.47, lambda m, h: m - 0.85 * h, 0.16, 0.80, 0.30, 1, phase, 1.5),
        eye(sp),
    ]
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
