#pragma once

#include <algorithm>
#include <cmath>

#include "platform/graphics/Namespace.h"

namespace qv::platform::ui {

// The plane geometry of views and drawing: points, sizes and rectangles in points, edge insets,
// and affine transforms that compose like the phone platform's (adding a step to a transform
// applies that step to points first). Plain values; any thread.

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static Rect of(Point origin, Size size) { return {origin.x, origin.y, size.width, size.height}; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // Points on the right and bottom edges are outside, as on the platform.
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    bool intersects(const Rect& other) const {
        return !isEmpty() && !other.isEmpty() && x < other.maxX() && other.x < maxX() && y < other.maxY() &&
               other.y < maxY();
    }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    bool operator==(const Rect&) const = default;
};

// Top, left, bottom, right, as the platform orders them.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform scale(double sx, double sy) { return identity().scaledBy(sx, sy); }
    static AffineTransform translation(double dx, double dy) { return identity().translatedBy(dx, dy); }

    bool isIdentity() const { return *this == identity(); }

    AffineTransform translatedBy(double dx, double dy) const {
        AffineTransform t = *this;
        t.tx = a * dx + c * dy + tx;
        t.ty = b * dx + d * dy + ty;
        return t;
    }
    AffineTransform scaledBy(double sx, double sy) const {
        AffineTransform t = *this;
        t.a *= sx;
        t.b *= sx;
        t.c *= sy;
        t.d *= sy;
        return t;
    }
    // Quarter turns come out exact, so pixel centres stay on pixel centres.
    AffineTransform rotatedBy(double angle) const {
        double cosine = std::cos(angle);
        double sine = std::sin(angle);
        if (std::fabs(cosine) < 1e-12) cosine = 0;
        if (std::fabs(sine) < 1e-12) sine = 0;
        AffineTransform t = *this;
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
    Point apply(Point p) const {
        Point out;
        apply(p.x, p.y, out.x, out.y);
        return out;
    }
    double determinant() const { return a * d - b * c; }
    // The inverse; a transform that cannot be inverted gives itself back unchanged.
    AffineTransform inverted() const {
        const double det = determinant();
        if (det == 0) return *this;
        AffineTransform t;
        t.a = d / det;
        t.b = -b / det;
        t.c = -c / det;
        t.d = a / det;
        t.tx = (c * ty - d * tx) / det;
        t.ty = (b * tx - a * ty) / det;
        return t;
    }
    bool operator==(const AffineTransform&) const = default;
};

// How a view draws content whose size differs from its own.
enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

}  // namespace qv::platform::ui
