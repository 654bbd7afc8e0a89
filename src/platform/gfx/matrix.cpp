/*
 * Does the arithmetic of 2D affine transforms held as six floats, with x' = x*m[0] + y*m[2] + m[4]
 * and y' = x*m[1] + y*m[3] + m[5]. The translating, scaling, rotating and shearing methods build a
 * small matrix and hand it to Multiply, whose order decides whether it acts before or after what
 * is already there. Products and inverses are worked out in double and rounded to float when
 * stored.
 */
#include <cmath>
#include <numbers>

#include "platform/gfx/types.h"

namespace gfx {

namespace {

// Row-vector product a * b (a applied first).
void Mul(const float* a, const float* b, float* out) {
    double r[6];
    r[0] = double(a[0]) * b[0] + double(a[1]) * b[2];
    r[1] = double(a[0]) * b[1] + double(a[1]) * b[3];
    r[2] = double(a[2]) * b[0] + double(a[3]) * b[2];
    r[3] = double(a[2]) * b[1] + double(a[3]) * b[3];
    r[4] = double(a[4]) * b[0] + double(a[5]) * b[2] + b[4];
    r[5] = double(a[4]) * b[1] + double(a[5]) * b[3] + b[5];
    for (int i = 0; i < 6; ++i)
        out[i] = float(r[i]);
}

} // namespace

void Matrix::Multiply(const Matrix& other, MatrixOrder order) {
    float r[6];
    // With Prepend the new matrix acts on a point first. Scaling by 2 on top of a translation by
    // 10 takes x = 1 to 12 with Prepend and to 22 with Append.
    if (order == MatrixOrder::Prepend)
        Mul(other.m, m, r);
    else
        Mul(m, other.m, r);
    for (int i = 0; i < 6; ++i)
        m[i] = r[i];
}

void Matrix::Translate(float dx, float dy, MatrixOrder order) {
    Multiply(Matrix(1, 0, 0, 1, dx, dy), order);
}

void Matrix::Scale(float sx, float sy, MatrixOrder order) {
    Multiply(Matrix(sx, 0, 0, sy, 0, 0), order);
}

// The angle is in degrees; 90 takes (1, 0) to (0, 1), which is clockwise where y points down.
void Matrix::Rotate(float angle, MatrixOrder order) {
    const double a = angle * std::numbers::pi / 180.0;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    Multiply(Matrix(c, s, -s, c, 0, 0), order);
}

void Matrix::RotateAt(float angle, PointF centre, MatrixOrder order) {
    Matrix r;
    // Moves the centre to the origin, turns, then moves it back. Append keeps the steps in the
    // order written, whatever order the caller asked for.
    r.Translate(-centre.X, -centre.Y, MatrixOrder::Append);
    r.Rotate(angle, MatrixOrder::Append);
    r.Translate(centre.X, centre.Y, MatrixOrder::Append);
    Multiply(r, order);
}

void Matrix::Shear(float sx, float sy, MatrixOrder order) {
    Multiply(Matrix(1, sy, sx, 1, 0, 0), order);
}

bool Matrix::IsInvertible() const {
    return double(m[0]) * m[3] - double(m[1]) * m[2] != 0.0;
}

bool Matrix::IsIdentity() const {
    return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
}

// A zero determinant leaves the matrix as it was.
Status Matrix::Invert() {
    const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
    if (det == 0.0)
        return Status::InvalidParameter;
    const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
    const double dx = -(m[4] * a + m[5] * c), dy = -(m[4] * b + m[5] * d);
    *this = Matrix(float(a), float(b), float(c), float(d), float(dx), float(dy));
    return Status::Ok;
}

void Matrix::TransformPoints(PointF* pts, int count) const {
    for (int i = 0; i < count; ++i) {
        const double x = pts[i].X, y = pts[i].Y;
        pts[i].X = float(x * m[0] + y * m[2] + m[4]);
        pts[i].Y = float(x * m[1] + y * m[3] + m[5]);
    }
}

// Leaves out the translation, since a direction or distance doesn't change when the plane is
// shifted.
void Matrix::TransformVectors(PointF* pts, int count) const {
    for (int i = 0; i < count; ++i) {
        const double x = pts[i].X, y = pts[i].Y;
        pts[i].X = float(x * m[0] + y * m[2]);
        pts[i].Y = float(x * m[1] + y * m[3]);
    }
}

void Matrix::GetElements(float* out6) const {
    for (int i = 0; i < 6; ++i)
        out6[i] = m[i];
}

} // namespace gfx
