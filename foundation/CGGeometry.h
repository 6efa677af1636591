#pragma once

#include <cmath>

namespace qv {

// The plane geometry of drawing: sizes and rectangles in points, and affine transforms that
// compose like the platform's (adding a step to a transform applies that step to points first).
// Plain values; any thread.

struct CGSize {
    double width = 0;
    double height = 0;
};

struct CGRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct CGAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static CGAffineTransform identity() { return {}; }

    CGAffineTransform translatedBy(double dx, double dy) const {
        CGAffineTransform t = *this;
        t.tx = a * dx + c * dy + tx;
        t.ty = b * dx + d * dy + ty;
        return t;
    }
    CGAffineTransform scaledBy(double sx, double sy) const {
        CGAffineTransform t = *this;
        t.a *= sx;
        t.b *= sx;
        t.c *= sy;
        t.d *= sy;
        return t;
    }
    // Quarter turns come out exact, so pixel centres stay on pixel centres.
    CGAffineTransform rotatedBy(double angle) const {
        double cosine = std::cos(angle);
        double sine = std::sin(angle);
        if (std::fabs(cosine) < 1e-12) cosine = 0;
        if (std::fabs(sine) < 1e-12) sine = 0;
        CGAffineTransform t = *this;
        t.a = a * cosine + c * sine;
        t.b = b * cosine + d * sine;
        t.c = c * cosine - a * sine;
        t.d = d * cosine - b * sine;
        return t;
    }
    void apply(double x, double y, double& outX, double& outY) const {
        outX = a * x + c * y + tx;
        outY = b * x + d * y + ty;
    }
    double determinant() const { return a * d - b * c; }
    // The inverse; a transform that cannot be inverted gives itself back unchanged.
    CGAffineTransform inverted() const {
        const double det = determinant();
        if (det == 0) return *this;
        CGAffineTransform t;
        t.a = d / det;
        t.b = -b / det;
        t.c = -c / det;
        t.d = a / det;
        t.tx = (c * ty - d * tx) / det;
        t.ty = (b * tx - a * ty) / det;
        return t;
    }
    bool operator==(const CGAffineTransform&) const = default;
};

}  // namespace qv
