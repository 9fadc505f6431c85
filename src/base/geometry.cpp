/*
 * Implements the rectangle and matrix arithmetic declared alongside it. Intersections fall back to
 * the default all-zero rectangle, matrices are multiplied as row vectors, and rotation is applied
 * after the existing transform. Inversion returns the matrix unchanged when it is singular, and
 * transformed rectangles become the bounding box of their corners.
 */
#include "base/geometry.h"

#include <algorithm>
#include <cmath>

const Gf_Rect gf_EmptyRect;

double Gf_Rect::width() const { return std::fabs(x1 - x0); }

double Gf_Rect::height() const { return std::fabs(y1 - y0); }

Gf_Rect Gf_Rect::intersect(const Gf_Rect& r) const
{
    // The comparisons below are strict, so an overlap of zero width is kept: (0,0,5,5) and
    // (5,0,9,5) give (5,0,5,5), not the empty rectangle.
    Gf_Rect out(std::max(x0, r.x0), std::max(y0, r.y0), std::min(x1, r.x1), std::min(y1, r.y1));
    if (out.x0 > out.x1 || out.y0 > out.y1) return Gf_Rect();
    return out;
}

Gf_IRect Gf_IRect::intersect(const Gf_IRect& r) const
{
    Gf_IRect out(std::max(x0, r.x0), std::max(y0, r.y0), std::min(x1, r.x1), std::min(y1, r.y1));
    if (out.x1 < out.x0 || out.y1 < out.y0) return Gf_IRect();
    return out;
}

Gf_Matrix Gf_Matrix::concat(const Gf_Matrix& m) const
{
    // Each output entry combines a row of this with a column of m, and this matrix's translation
    // is carried through m before m's own translation is added.
    return Gf_Matrix(a * m.a + b * m.c, a * m.b + b * m.d, c * m.a + d * m.c, c * m.b + d * m.d,
                     e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f);
}

void Gf_Matrix::rotate(double degrees)
{
    const double theta = degrees * M_PI / 180.0;
    const double s = std::sin(theta), co = std::cos(theta);
    // This equals concat with (co, s, -s, co, 0, 0), so the rotation acts after the existing
    // transform.
    Gf_Matrix r(a * co - b * s, a * s + b * co, c * co - d * s, c * s + d * co, e * co - f * s,
                e * s + f * co);
    *this = r;
}

bool Gf_Matrix::isRectilinear() const
{
    const double eps = 1.1920928955078125e-7;  // 2^-23
    return (std::fabs(b) <= eps && std::fabs(c) <= eps) || (std::fabs(a) <= eps && std::fabs(d) <= eps);
}

Gf_Matrix Gf_Matrix::inverse() const
{
    const double eps = 2.220446049250313e-16;  // 2^-52
    const double det = a * d - b * c;
    // A determinant within 2^-52 of zero counts as singular, and the negated test also treats a
    // NaN determinant as singular.
    if (!(det < -eps || det > eps)) return *this;
    Gf_Matrix r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    // The new translation is the old one, negated and mapped by the inverted linear part.
    r.e = -e * r.a - f * r.c;
    r.f = -e * r.b - f * r.d;
    return r;
}

double Gf_Matrix::expansion() const { return std::sqrt(std::fabs(a * d - b * c)); }

Gf_Rect Gf_Matrix::transformRect(Gf_Rect r) const
{
    if (r.x0 > r.x1) return r;
    const double xs[4] = {r.x0, r.x0, r.x1, r.x1};
    const double ys[4] = {r.y0, r.y1, r.y1, r.y0};
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        double x = a * xs[i] + c * ys[i] + e;
        double y = b * xs[i] + d * ys[i] + f;
        if (i == 0) {
            minX = maxX = x;
            minY = maxY = y;
        } else {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    return Gf_Rect(minX, minY, maxX, maxY);
}
