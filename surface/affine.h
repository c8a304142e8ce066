// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>

namespace marivell {

// A map from one plane to another: (x, y) -> (a x + b y + c, d x + e y + f).
// Coordinates are continuous; pixel (i, j) covers [i, i + 1) x [j, j + 1).
struct Affine {
    double a = 1, b = 0, c = 0;
    double d = 0, e = 1, f = 0;

    static Affine translate(double tx, double ty) { return {1, 0, tx, 0, 1, ty}; }
    static Affine scale(double sx, double sy) { return {sx, 0, 0, 0, sy, 0}; }
    // Turns counter-clockwise on a screen whose y axis points down.
    static Affine rotate(double degrees)
    {
        const double r = degrees * M_PI / 180.0;
        const double cs = std::cos(r), sn = std::sin(r);
        return {cs, sn, 0, -sn, cs, 0};
    }

    // this after o: first o, then this.
    Affine operator*(const Affine& o) const
    {
        return {a * o.a + b * o.d, a * o.b + b * o.e, a * o.c + b * o.f + c,
                d * o.a + e * o.d, d * o.b + e * o.e, d * o.c + e * o.f + f};
    }

    void apply(double x, double y, double& ox, double& oy) const
    {
        ox = a * x + b * y + c;
        oy = d * x + e * y + f;
    }

    // How far the image moves for one step along the x or y axis.
    double stretch_x() const { return std::hypot(a, d); }
    double stretch_y() const { return std::hypot(b, e); }
};

}  // namespace marivell
