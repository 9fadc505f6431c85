// Plane geometry in PDF user space: affine matrices applied to row vectors,
// rectangles of doubles and device rectangles of ints.
#pragma once

struct Gf_Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    Gf_Rect() = default;
    Gf_Rect(double ax0, double ay0, double ax1, double ay1) : x0(ax0), y0(ay0), x1(ax1), y1(ay1) {}

    double width() const;
    double height() const;
    // The common part; the all-zero rectangle when they do not meet.
    Gf_Rect intersect(const Gf_Rect& r) const;
    // True for the all-zero rectangle, which stands for "empty".
    bool isEmpty() const { return x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0; }
};

// The all-zero rectangle.
extern const Gf_Rect gf_EmptyRect;

// Device pixels; x1 and y1 are excluded.
struct Gf_IRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    Gf_IRect() = default;
    Gf_IRect(int ax0, int ay0, int ax1, int ay1) : x0(ax0), y0(ay0), x1(ax1), y1(ay1) {}

    // (max x0, max y0, min x1, min y1); the all-zero rectangle when that is inverted.
    Gf_IRect intersect(const Gf_IRect& r) const;
    bool isEmpty() const { return x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0; }
};

// [a b c d e f]; (x, y) maps to (a*x + c*y + e, b*x + d*y + f).
struct Gf_Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    Gf_Matrix() = default;  // identity
    Gf_Matrix(double aa, double ab, double ac, double ad, double ae, double af)
        : a(aa), b(ab), c(ac), d(ad), e(ae), f(af) {}

    // this x m: applies this first, then m.
    Gf_Matrix concat(const Gf_Matrix& m) const;
    // this = this x rotation by the given angle.
    void rotate(double degrees);
    // Maps axis-parallel rectangles to axis-parallel rectangles.
    bool isRectilinear() const;
    // The inverse, or an unchanged copy of a singular matrix.
    Gf_Matrix inverse() const;
    // sqrt(|ad - bc|), the mean scale factor.
    double expansion() const;
    // Bounding box of the four transformed corners; x0 > x1 is returned unchanged.
    Gf_Rect transformRect(Gf_Rect r) const;
};
