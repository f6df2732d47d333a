/*
 * Finds where a line, given by point P and direction D, crosses the faces of the axis-aligned
 * arena box [xmin xmax ymin ymax zmin zmax], and returns the two crossings as the rows of a 2x3
 * matrix. Each axis with a nonzero direction gives two candidate points. Candidates outside the
 * box are dropped, and any count other than exactly two throws.
 */
#include <cmath>

#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// To the 1e-6 grid, so a crossing on a face within rounding counts as inside.
double onGrid(double v)
{
    return std::round(v / 1e-6) * 1e-6;
}

} // namespace

XMat<double> convertPipeTo2Points(const XMat<double>& P, const XMat<double>& D, const XMat<double>& axis)
{
    if (axis.rows() > 1 && axis.cols() > 1)
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    if (P.size() < 3 || D.size() < 3 || axis.size() < 6)
        throw MatlabError("convertPipeTo2Points: a point and a direction of 3 values and an arena of 6 are needed");
    double box[6];
    double largest = 0;
    for (int n = 0; n < 6; ++n) {
        box[n] = onGrid(axis.data()[n]);
        largest = n == 0 || std::abs(box[n]) > largest ? std::abs(box[n]) : largest;
    }
    // Axes parallel to the line keep the value far, 100 times the largest bound, so their rows
    // land outside the box. E.g. with box [-1 1 -1 1 0 2], P (0,0,1) and D (0,0,1), only the z
    // faces give (0,0,0) and (0,0,2).
    const double far = 100 * largest;
    const double p[3] = {P.data()[0], P.data()[1], P.data()[2]};
    const double d[3] = {D.data()[0], D.data()[1], D.data()[2]};
    double M[6][3];
    for (auto& row : M)
        row[0] = row[1] = row[2] = far;
    // Rows 2a-1 and 2a: the two faces across axis a, reached where the line has
    // moved by the face distance along a.
    for (int a = 0; a < 3; ++a) {
        if (d[a] == 0)
            continue;
        for (int r = 0; r < 2; ++r) {
            const double dist = box[2 * a + r] - p[a];
            for (int c = 0; c < 3; ++c)
                M[2 * a + r][c] = c == a ? dist : dist * d[c] / d[a];
        }
    }
    XMat<double> out(2, 3);
    int inside = 0;
    for (int r = 0; r < 6; ++r) {
        double pt[3];
        bool in = true;
        for (int c = 0; c < 3; ++c) {
            pt[c] = onGrid(M[r][c] + p[c]);
            in = in && box[2 * c] <= pt[c] && pt[c] <= box[2 * c + 1];
        }
        if (!in)
            continue;
        if (inside < 2)
            for (int c = 0; c < 3; ++c)
                out(inside, c) = pt[c];
        ++inside;
    }
    if (inside != 2)
        throw MatlabError("We expect only 2 point to fall on the edges of the arena!!! A possible reason is that the "
                          "pipe Z or offset from center search range exceed the arena.");
    return out;
}
