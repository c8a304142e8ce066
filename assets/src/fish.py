#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the goldfish as POV-Ray mesh2 objects for one tail position.

    fish.py PHASE OUT.inc      PHASE in [0, 1): position in the wag cycle

The fish is 1 unit long from snout to the root of the tail fin, head towards +x,
back towards +y; the camera looks along +z from a little above, so the near flank
faces -z. The body is one smooth surface swept along a bent spine: elliptical
cross-sections from a rounded snout to a slender tail stalk that widens into the
tail fin and ends inside it as a thin blade. A travelling wave bends the spine sideways with an amplitude that grows
towards the tail; the fins are thin sheets that follow the spine. The whole fish
is kept centred on its centre of mass and turned so that, on average, it faces +x.
"""
import math
import sys

SL = 1.0          # snout to tail root
TL = 0.54         # tail fin length
S_END = SL + 0.05 # the body runs on into the root of the tail fin and ends there as a thin blade (BladeEnd in fish.pov)
S_FIN = SL - 0.05 # where the tail fin's root lies inside the body
WAVE = 0.80       # body waves per fish length
AMP_HEAD = 0.012  # sideways amplitude at the snout, body lengths
AMP_TAIL = 0.140  # sideways amplitude at the tail root
FIN_FLEX = 0.40   # the tail fin bends on beyond the body by this share of its heading
PEC_FLEX = 0.55   # how far the pectoral fins' tips lag and curl behind their roots, in fin lengths
# rays of the fins, as in FinTexture in fish.pov, so that the membrane folds along them
TAIL_RAYS = 14
DORSAL_RAYS = 15
PAIRED_RAYS = 8

# body outline: position along the body, back, belly, half width. Behind the belly the
# body narrows into a slender tail stalk; past the tail root it flares into the tail fin
# (see section()), so the fin grows out of it.
TOP = [(0.0, 0.052), (0.04, 0.098), (0.10, 0.142), (0.18, 0.170), (0.28, 0.203), (0.38, 0.214),
       (0.48, 0.204), (0.58, 0.176), (0.68, 0.136), (0.78, 0.098), (0.86, 0.072), (0.93, 0.058),
       (1.00, 0.054), (S_END, 0.054)]
BOT = [(0.0, -0.064), (0.04, -0.094), (0.10, -0.120), (0.18, -0.140), (0.28, -0.164), (0.38, -0.176),
       (0.48, -0.173), (0.58, -0.155), (0.68, -0.124), (0.78, -0.089), (0.86, -0.064), (0.93, -0.051),
       (1.00, -0.047), (S_END, -0.047)]
# the width runs out to a blade as thin as the fin, meeting it flat so no rim shows
WID = [(0.0, 0.068), (0.04, 0.074), (0.10, 0.091), (0.18, 0.103), (0.28, 0.114), (0.38, 0.113),
       (0.48, 0.104), (0.58, 0.087), (0.68, 0.066), (0.78, 0.046), (0.86, 0.032), (0.93, 0.020),
       (1.00, 0.008), (1.03, 0.0042), (S_END, 0.0034)]
SNOUT = 0.042     # the blunt head is rounded off over this length, like the end of an egg
HEAD0 = 0.011     # where the head's rounded front begins: the lips stand this far in front of it
LIP_R = 0.026     # the soft lips round the mouth at the very front: their radius
LIP_L = 0.010     # and the length over which their front is rounded off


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


def smooth_max(a, b, k=0.005):
    """max(a, b), with the corner rounded where they lie less than k apart."""
    h = max(k - abs(a - b), 0.0) / k
    return max(a, b) + h * h * k / 4


def section(s, flare=True):
    """Centre height, half height and half width of the body at s. Behind the tail fin's
    root the body's outline follows the fin's outer rays just inside them (flare), so the
    stalk widens into the fin with the fin's own curve."""
    cap = 1.0
    if s < HEAD0 + SNOUT:     # a blunt, rounded head: the front is a half ellipsoid
        q = min(1.0, 1 - (s - HEAD0) / SNOUT)
        cap = math.sqrt(max(0.0, 1 - q ** 3))
    top, bot, wid = lerp_table(TOP, s), lerp_table(BOT, s), lerp_table(WID, s)
    if flare and s > S_FIN - 0.05:
        # kept inside the fin's edge by more where the body is thicker, so that seen from
        # above its back never shows past the fin
        inset = 0.003 + 0.4 * wid
        top = smooth_max(top, caudal_edge(1, max(0.0, s - S_FIN)) - inset)
        bot = -smooth_max(-bot, -caudal_edge(0, max(0.0, s - S_FIN)) - inset)
    mid = 0.5 * (top + bot)
    hh, w = 0.5 * (top - bot) * cap, wid * cap
    if 0 < s < HEAD0 + 3 * LIP_L:
        # the lips: the skin of the head's front swells a little round the mouth and is
        # rounded off there, so the lips grow out of the snout instead of sitting on it
        t = max(0.0, LIP_L - s) / LIP_L
        lip = LIP_R * math.sqrt(max(0.0, 1 - t * t))
        hh, w = smooth_max(hh, 0.80 * lip, 0.012), smooth_max(w, lip, 0.012)
    return mid, hh, w


def amplitude(s):
    """Sideways amplitude of the wave along the fish: small at the head, growing to the tail."""
    q = min(s, SL) / SL
    return AMP_HEAD + (AMP_TAIL - AMP_HEAD) * (0.15 * q + 0.85 * q * q * q)


class Spine:
    """Centre line of the bent fish, sampled by arc length."""

    def __init__(self, phase):
        self.n = 800
        self.length = SL + TL + 0.08
        self.ds = self.length / self.n
        ph = 2 * math.pi * phase
        k = 2 * math.pi * WAVE
        heads = []
        for i in range(self.n + 1):
            s = min(i * self.ds, SL)
            # slope of the travelling wave h(s) = A(s) sin(ph - k s), as a heading angle
            eps = 1e-4
            h1 = amplitude(s + eps) * math.sin(ph - k * (s + eps))
            h0 = amplitude(s - eps) * math.sin(ph - k * (s - eps))
            ang = math.atan((h1 - h0) / (2 * eps))
            beyond = i * self.ds - SL
            if beyond > 0:  # the tail fin bends on a little further, lagging the stroke
                ang += FIN_FLEX * ang * smooth(0.0, TL, beyond)
            heads.append(ang)
        pos = [(0.0, 0.0)]
        for i in range(1, self.n + 1):
            a = 0.5 * (heads[i - 1] + heads[i])
            x, z = pos[-1]
            pos.append((x - math.cos(a) * self.ds, z + math.sin(a) * self.ds))
        # centre of mass (weighted by cross-section area) at the origin, mean heading along x
        wsum = cx = cz = 0.0
        for i in range(self.n + 1):
            s = i * self.ds
            if s > S_END:
                break
            _, hh, w = section(s)
            cx += hh * w * pos[i][0]
            cz += hh * w * pos[i][1]
            wsum += hh * w
        cx, cz = cx / wsum, cz / wsum
        sxx = sxz = 0.0
        for i in range(self.n + 1):
            s = i * self.ds
            if s > S_END:
                break
            _, hh, w = section(s)
            dx, dz = pos[i][0] - cx, pos[i][1] - cz
            sxx += hh * w * (dx * dx)
            sxz += hh * w * (dx * dz)
        turn = math.atan2(sxz, sxx)   # slope of the body's least-squares line
        c, sn = math.cos(-turn), math.sin(-turn)
        self.pos = [((x - cx) * c - (z - cz) * sn + 0.31, (x - cx) * sn + (z - cz) * c) for x, z in pos]
        self.heads = [a + turn for a in heads]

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
    """mesh2 over a rows x cols grid of points with smooth (area-weighted) normals."""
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
    nrm = [vnorm(n) if any(n) else (-1.0, 0.0, 0.0) for n in nrm]
    # drop triangles that collapsed to a point (the snout's pole)
    tris = [t for t in tris if len({pts[t[0]], pts[t[1]], pts[t[2]]}) == 3]
    out = ["#declare %s = mesh2 {" % name, "  vertex_vectors { %d," % len(pts)]
    out += ["    <%.6f, %.6f, %.6f>," % p for p in pts]
    out.append("  }")
    out.append("  normal_vectors { %d," % len(nrm))
    out += ["    <%.5f, %.5f, %.5f>," % n for n in nrm]
    out.append("  }")
    out.append("  uv_vectors { %d," % len(uvs))
    out += ["    <%.6f, %.6f>," % u for u in uvs]
    out.append("  }")
    out.append("  face_indices { %d," % len(tris))
    out += ["    <%d, %d, %d>," % t for t in tris]
    out.append("  }")
    out.append("  uv_mapping %s" % texture)
    out.append("}")
    return "\n".join(out)


def body(sp):
    """One closed surface from the snout to the flat end inside the tail fin.
    uv: u = position along the body (0 snout .. 1 tail root), v = angle around it / 2 pi
    (0 far flank, 0.25 back, 0.5 near flank, 0.75 belly)."""
    rows, cols = 300, 112
    pts, uvs = [], []
    for i in range(rows):
        q = i / (rows - 1)
        s = S_END * (0.55 * q + 0.45 * q * q)   # denser near the snout
        (x, z), (nx, nz) = sp.at(s)
        mid, hh, w = section(s)
        for j in range(cols):
            b = 2 * math.pi * j / cols
            sb, cb = math.sin(b), math.cos(b)
            # a rounded oval, a little narrower along the back than at the belly
            yy = mid + hh * sb
            side = w * math.copysign(abs(cb) ** 0.85, cb) * (1 - 0.16 * sb)
            pts.append((x + nx * side, yy, z + nz * side))
            uvs.append((s, j / cols))
    return grid_mesh("FishBody", pts, uvs, rows, cols, wrap=True, texture="texture { T_Body }")


def fin_sheet(name, rows, cols, place, texture):
    pts, uvs = [], []
    for i in range(rows):
        for j in range(cols):
            a, r = i / (rows - 1), j / (cols - 1)
            pts.append(place(a, r))
            uvs.append((a, r))
    return grid_mesh(name, pts, uvs, rows, cols, texture=texture)


def ray_warp(a):
    """Where across a fin (0..1) its rays lie, in rays: they are not evenly spaced. The same
    warp as F_RayW in fish.pov, always forwards, so the texture's rays and the sheet's
    creases and scallops stay together."""
    return (a + 0.010 * math.sin(2 * math.pi * 3 * a) + 0.006 * math.sin(2 * math.pi * 7 * a)
            + 0.004 * math.sin(2 * math.pi * 13 * a))


def fin_edge(a, rays, scallop, spread, seed):
    """The length of a fin's ray at a as a share of the fin's outline: each ray is a little
    longer or shorter than its neighbours (spread), the membrane between two ray tips dips
    back in a soft scallop, a shallower one between the branches of a forked ray, and the
    margin is a little ragged."""
    k = ray_warp(a) * rays
    t = k - math.floor(k) - 0.5                     # 0 on a ray, +-0.5 half way to the next
    own = spread * (0.45 * math.sin(2.3 * k + seed) + 0.55 * math.sin(0.61 * k + 2.1 * seed))
    notch = (0.5 - 0.5 * math.cos(2 * math.pi * t)) ** 2 + 0.2 * math.exp(-(t / 0.12) ** 2)
    rag = 0.003 * math.sin(53 * a + seed) * math.sin(31 * a + 2 * seed)
    return 1 + own - scallop * notch + rag


def pleat(a, r, rays, depth):
    """How far a fin's membrane folds out of its plane at (a, r): it creases along the rays,
    which stand as ridges, towards the free edge and unevenly from ray to ray; at the root it
    lies flat, so it stays inside the body and the tail stalk's blade it grows out of."""
    k = ray_warp(a) * rays
    uneven = 0.6 + 0.4 * math.sin(2.3 * math.floor(k) + 1.1)
    return depth * r ** 1.3 * smooth(0.25, 0.55, r) * uneven * math.cos(2 * math.pi * k)


def caudal_reach(al):
    """Length of the tail fin's ray at al (-1 lower lobe .. +1 upper lobe): long in the lobes, short in the fork."""
    return TL * (0.80 + 0.24 * abs(al) ** 1.6 - 0.40 * math.exp(-(al / 0.36) ** 2))


def caudal_place(a, r):
    """A point of the tail fin before it is bent: (distance behind its root, height).
    a runs across the fin from the lower lobe's edge (0) to the upper's (1), r from the root
    (0, inside the tail stalk) to the free edge (1). Each ray runs from the root towards its
    tip; the outer rays leave the stalk flat, as its outline runs, and curve out into the
    lobes, so the stalk widens into the fin without a kink."""
    al = 2 * a - 1                                  # -1 lower lobe .. +1 upper lobe
    mid, hh, _ = section(S_FIN, flare=False)
    spread = math.radians(35) * al
    reach = caudal_reach(al)
    along = r * reach * math.cos(spread)
    root_up = mid + 0.97 * hh * al
    tip_up = mid + reach * math.sin(spread)
    up = root_up + (tip_up - root_up) * r ** (1 + 0.7 * al * al)
    return along, up


def caudal_edge(a, along):
    """Height of the tail fin's outer ray a (0 or 1) at a distance along behind the fin's root."""
    return caudal_place(a, along / (caudal_reach(2 * a - 1) * math.cos(math.radians(35))))[1]


def caudal(sp, phase):
    """Forked tail fin, rooted inside the tail stalk; it follows the spine's bend."""
    ph = 2 * math.pi * phase

    def place(a, r):
        al = 2 * a - 1
        # the rays reach unevenly, and the edge dips between their tips; near the root, where
        # the tail stalk's outline follows the outer rays, the fin keeps its plain shape
        edge = fin_edge(a, TAIL_RAYS, 0.003, 0.015, 0.7)
        # the lobes' long outer rays keep their length, so the fin's reach is as before
        edge = 1 + (edge - 1) * (1 - smooth(0.30, 0.46, abs(a - 0.5)))
        along, up = caudal_place(a, r * (1 + (edge - 1) * r * r))
        (x, z), (nx, nz) = sp.at(S_FIN + along)
        # the membrane cups and ripples a little behind the stroke, and folds gently in a
        # couple of broad, uneven waves across the fin
        ruf = r * r * (0.016 * math.sin(4.5 * al + ph - 2.2 * r) + 0.012 * math.cos(ph - 1.0) * al * al)
        ruf += r ** 2.5 * 0.016 * math.sin(2 * math.pi * (1.7 * a + 0.3 * a * a) + 1.2 + 0.6 * math.sin(ph))
        ruf += pleat(a, r, TAIL_RAYS, 0.004)
        # inside the tail stalk's blade the fin lies in the blade's middle, so it never
        # breaks through the blade's skin there
        ruf *= smooth(0.10, 0.32, r)
        return (x + nx * ruf, up, z + nz * ruf)
    return fin_sheet("FishTail", 4 * TAIL_RAYS * 2 + 1, 40, place, "texture { T_Tail }")


def dorsal(sp, phase):
    s_a, s_b = 0.33, 0.70
    ph = 2 * math.pi * phase

    def place(a, r):
        s = s_a + (s_b - s_a) * a
        h = 0.185 * (1 - a) ** 0.7 * smooth(0.0, 0.10, a) + 0.010
        top = lerp_table(TOP, s) - 0.014
        back = r * h * (0.55 + 0.35 * a)
        (x, z), (nx, nz) = sp.at(s + back)
        lean = 0.012 * r * r * math.sin(ph - 2.0 * s - 1.0) + pleat(a, r, DORSAL_RAYS, 0.005)
        return (x + nx * lean, top + r * h, z + nz * lean)
    return fin_sheet("FishDorsal", 8 * DORSAL_RAYS + 1, 20, place, "texture { T_Dorsal }")


def anal(sp, phase):
    s_a, s_b = 0.71, 0.85
    ph = 2 * math.pi * phase

    def place(a, r):
        s = s_a + (s_b - s_a) * a
        h = 0.125 * (1 - a) ** 0.6 * smooth(0.0, 0.2, a) + 0.008
        bot = lerp_table(BOT, s) + 0.010
        (x, z), (nx, nz) = sp.at(s + r * h * 0.75)
        lean = 0.010 * r * r * math.sin(ph - 2.0 * s - 1.0) + pleat(a, r, PAIRED_RAYS, 0.004)
        return (x + nx * lean, bot - r * h, z + nz * lean)
    return fin_sheet("FishAnal", 8 * PAIRED_RAYS + 1, 14, place, "texture { T_Paired }")


def half_width(s, y):
    """Half width of the body at s at the height y, as body() shapes its cross-section."""
    mid, hh, w = section(s)
    sb = max(-1.0, min(1.0, (y - mid) / hh))
    return w * math.sqrt(1 - sb * sb) ** 0.85 * (1 - 0.16 * sb)


def paired(sp, name, s_root, y_of, length, aim, spread, splay, side, phase, beat, seed):
    """A pectoral or pelvic fin: a fan of rays from a short base lying close against the flank,
    spreading back and down (aim, degrees below the body's axis, the fan's middle) over
    spread degrees either side to a broad, rounded edge, the middle rays the longest; the
    membrane cups between its rays and bends where its trailing rays give way."""
    ph = 2 * math.pi * phase
    mid, hh, w = section(s_root)
    y_root = y_of(mid, hh)
    th0 = math.radians(aim)
    base = 0.07 * length          # half the length of the base, across the middle ray

    def place(a, r):
        al = 2 * a - 1            # -1 trailing (lowest) ray .. +1 leading ray
        # the middle rays are the longest, the outer ones shorter, so the edge is rounded;
        # each ray reaches a little further or shorter than its neighbours, and the membrane
        # dips back softly between their tips
        ray = length * (0.58 + 0.42 * (1 - al * al) ** 0.8) * fin_edge(a, PAIRED_RAYS, 0.022, 0.035, seed)
        reach = r * ray
        # each ray leaves the base at an angle of its own, so they spread out from it; they
        # curve gently back along their length, the leading ones a little less
        th = th0 - math.radians(spread) * al - (0.22 - 0.06 * al) * r
        # the fin rows and flexes: its tip lags the root's stroke, its trailing rays more
        flex = PEC_FLEX * length * r * r * (0.75 - 0.25 * al) * math.sin(ph + beat - 1.6 * r)
        s0 = s_root + base * al * math.sin(th0)
        y0 = y_root + base * al * math.cos(th0)
        s = s0 + reach * math.cos(th) - 0.12 * abs(flex)
        y = y0 - reach * math.sin(th)
        (x, z), _ = sp.at(s)
        _, (nx0, nz0) = sp.at(s_root)
        # the base lies just under the skin, so the fin grows out of the flank along a short
        # line and hugs the body there before it stands out
        root = 0.97 * half_width(s0, y0)
        lift = 0.45 + 0.55 * smooth(0.0, 0.5, r)
        # the membrane is not flat: it cups across the fan, and past the middle of the fin the
        # trailing rays, the softer ones, bend out of the leading rays' plane
        cup = length * r ** 1.5 * 0.16 * (al * al - 0.35)
        fold = length * 0.26 * smooth(0.30, 1.0, r) * r * smooth(0.1, -1.0, al)
        out = side * (root + reach * (splay + 0.07 * math.sin(ph + beat)) * lift + 0.35 * flex
                      + cup + fold + pleat(a, r, PAIRED_RAYS, 0.005))
        return (x + nx0 * out, y, z + nz0 * out)
    return fin_sheet(name, 8 * PAIRED_RAYS + 1, 22, place, "texture { T_Paired }")


def eye(sp):
    s = 0.092
    mid, hh, w = section(s)
    (x, z), (nx, nz) = sp.at(s)
    y = mid + 0.24 * hh
    out = []
    for side, nm in ((-1, "FishEyeNear"), (1, "FishEyeFar")):
        c = (x + nx * side * w * 0.70, y, z + nz * side * w * 0.70)
        d = vnorm((nx * side * 0.9 + 0.34, 0.10, nz * side * 0.9))
        out.append("#declare %s = object { Eye(<%.6f, %.6f, %.6f>, <%.5f, %.5f, %.5f>) }"
                   % (nm, c[0], c[1], c[2], d[0], d[1], d[2]))
    return "\n".join(out)


def main():
    phase = float(sys.argv[1]) % 1.0
    sp = Spine(phase)
    parts = [
        "// generated by fish.py for wag phase %.4f; do not edit" % phase,
        body(sp),
        caudal(sp, phase),
        dorsal(sp, phase),
        anal(sp, phase),
        paired(sp, "FishPecNear", 0.235, lambda m, h: m - 0.50 * h, 0.16, 32, 36, 0.55, -1, phase, 0.0, 0.4),
        paired(sp, "FishPecFar", 0.235, lambda m, h: m - 0.50 * h, 0.16, 32, 36, 0.55, 1, phase, 0.0, 2.9),
        paired(sp, "FishPelNear", 0.46, lambda m, h: m - 0.86 * h, 0.155, 50, 32, 0.28, -1, phase, 1.5, 1.7),
        paired(sp, "FishPelFar", 0.46, lambda m, h: m - 0.86 * h, 0.155, 50, 32, 0.28, 1, phase, 1.5, 4.2),
        eye(sp),
    ]
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
