/*
 * Two records that carry their fields into and out of a DynamicObjContainer through the StructBase
 * hooks. ConvToDynamic adds one entry per field and ConvFromDynamic reads the fields back by the
 * same names. struct_scene nests a container for origin, a cell-mode container for path and a
 * matrix of containers for grid. The EmptyMatrix constructor gives the cleared state that clear()
 * assigns, which is not the same as the in-class defaults. IsEqual compares two points field by
 * field and names every field that differs.
 */
#pragma once

// Two hand-written records shaped like the generated ones: StructBase as their
// only base, the cleared constructor, clear(), move assignment, conversion both
// ways and a tolerance comparison.

#include <cmath>
#include <string>
#include <vector>

#include "Algorithms/Runtime/CellArray.h"
#include "Algorithms/Runtime/StructBase.h"

struct struct_point : private StructBase
{
    double x = 5;
    double y = 6;
    std::string tag = "start";

    struct_point() = default;
    // Cleared state is zeros and an empty tag, not the 5, 6 and "start" that a default-constructed
    // point has.
    explicit struct_point(EmptyMatrix) : x(0), y(0), tag() {}
    struct_point(const struct_point&) = default;
    struct_point& operator=(const struct_point&) = default;
    struct_point& operator=(struct_point&&) = default;
    ~struct_point() override = default;

    void clear() { *this = struct_point(EmptyMatrix()); }

    void ConvFromDynamic(DynamicObjContainer& c) override
    {
        GetObjValue(c, "x", x);
        GetObjValue(c, "y", y);
        GetObjValue(c, "tag", tag);
    }
    void ConvToDynamic(DynamicObjContainer& c) override
    {
        c.AddObjValue("x", x);
        c.AddObjValue("y", y);
        c.AddObjValue("tag", tag);
    }

    // Differences are absolute: with tol 0.1, x values 1.0 and 1.05 differ by 0.05 and pass. A NaN
    // on either side makes the > test false, so a NaN is never reported. tag must match exactly.
    // Every differing field is appended, not just the first.
    static bool IsEqual(const struct_point& a, const struct_point& b, std::vector<std::string>& report, double tol)
    {
        bool same = true;
        if (std::abs(a.x - b.x) > tol) {
            report.push_back("x");
            same = false;
        }
        if (std::abs(a.y - b.y) > tol) {
            report.push_back("y");
            same = false;
        }
        if (a.tag != b.tag) {
            report.push_back("tag");
            same = false;
        }
        return same;
    }
};

struct struct_scene : private StructBase
{
    double gain = 1;
    XMat<double> weights;
    struct_point origin;
    CellArray<struct_point> path;
    XMat<struct_point> grid;

    struct_scene() = default;
    explicit struct_scene(EmptyMatrix) : gain(0), origin(EmptyMatrix()) {}
    // Only move assignment is declared, so the implicit copy constructor and copy assignment are
    // deleted; clear() still works because it assigns a temporary.
    struct_scene& operator=(struct_scene&&) = default;
    ~struct_scene() override = default;

    void clear() { *this = struct_scene(EmptyMatrix()); }

    void ConvFromDynamic(DynamicObjContainer& c) override
    {
        GetObjValue(c, "gain", gain);
        GetObjValue(c, "weights", weights);
        GetStructValue(c, "origin", origin);
        GetStructValue(c, "path", path);
        GetStructValue(c, "grid", grid);
    }
    void ConvToDynamic(DynamicObjContainer& c) override
    {
        c.AddObjValue("gain", gain);
        c.AddObjValue("weights", weights);
        origin.ConvToDynamic(c.AddEmptyObj<DynamicObjContainer>("origin"));
        // The cell child takes path's rows and cols before the points are appended in iteration
        // order.
        DynamicObjContainer& cells = c.AddEmptyObj<DynamicObjContainer>("path");
        cells.mode = DynamicObjContainer::kCellMode;
        cells.rows = path.rows;
        cells.cols = path.cols;
        for (struct_point& p : path)
            p.ConvToDynamic(cells.AddEmptyObj<DynamicObjContainer>());
        XMat<DynamicObjContainer>& m = c.AddEmptyObj<XMat<DynamicObjContainer>>("grid");
        m.resize(grid.rows(), grid.cols());
        // Element k of grid fills element k of m, and both are XMat of the same shape, so each
        // point keeps its row and column.
        for (Eigen::Index k = 0; k < grid.size(); ++k)
            grid.data()[k].ConvToDynamic(m.data()[k]);
    }
};
