// Pan image allocation: the first pan image and the fixed-size lattice.

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/Construction.h"
#include "support/ErrorOf.h"

namespace {

// Copies a brace list into a 1 x n row, so row({41, 21, 1}) is a 1 x 3 matrix; sizes, axes and
// points are all built this way.
XMat<double> row(std::initializer_list<double> v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

// The default method is the fixed-size list; the tests swap in other spellings and methods through
// `method` and leave every other setting alone.
struct_Cfg latticeCfg(const char* method = "list_fixed_size")
{
    struct_Cfg Cfg;
    Cfg.PanCombiner.minimum_resolution = 0.001;
    Cfg.PanCombiner.pan_allocation_method = method;
    // At a spacing of 0.01, 41 x 21 x 1 samples span 0.4 in x and 0.2 in y. That is why the first
    // pan image runs from -0.2 to 0.2 and from 0 to 0.2, starting at the arena's lowest x and y.
    Cfg.PanCombiner.pan_images_size = row({41, 21, 1});
    Cfg.Arena.axis = row({-0.2, 0.2, 0, 0.2, 0, 0.1});
    Cfg.Arena.xi_res = Cfg.Arena.yi_res = Cfg.Arena.zi_res = 0.01;
    return Cfg;
}

// A frame of 21 x 11 x 1 voxels covering x -0.1 .. 0.1, y 0 .. 0.1 and z 0. Every pixel and every
// quality is non-zero, so a zero after allocation shows a voxel that was not carried over.
struct_data frameImage()
{
    struct_data d;
    d.xi_grid = colon(-0.1, 0.01, 0.1);
    d.yi_grid = colon(0, 0.01, 0.1);
    d.zi_grid = XMat<double>(1, 1, 0.0);
    d.images = {cube3d<std::complex<double>>(21, 11, 1, {1, 1})};
    d.images_quality = {cube3d<double>(21, 11, 1, 1.0)};
    return d;
}

struct_body_coordinates origin()
{
    struct_body_coordinates p;
    p.Location = row({0, 0, 0});
    return p;
}

// Checks only the grid's length and its two end values, to within 1e-12; the steps in between are
// not looked at.
void expectGrid(const XMat<double>& g, double first, double last, Eigen::Index n)
{
    ASSERT_EQ(g.size(), n);
    EXPECT_NEAR(g.data()[0], first, 1e-12);
    EXPECT_NEAR(g.data()[n - 1], last, 1e-12);
}

TEST(PanAllocation, FirstImageSitsOnTheArenaLattice)
{
    // Both spellings must give the same lattice, so the method name is matched without regard to
    // case. Indices are 1-based: (41, 21, 1) is the far corner at x 0.2, y 0.2, which lies outside
    // the frame and must read zero.
    for (const char* method : {"list_fixed_size", "LIST_Fixed_Size"}) {
        struct_data im = frameImage();
        allocate1stPanImage(im, origin(), latticeCfg(method));
        expectGrid(im.xi_grid, -0.2, 0.2, 41);
        expectGrid(im.yi_grid, 0, 0.2, 21);
        expectGrid(im.zi_grid, 0, 0, 1);
        ASSERT_EQ(im.images.size(), 1u);
        EXPECT_EQ(im.images(1).d1, 41u);
        EXPECT_EQ(im.images(1).d2, 21u);
        EXPECT_EQ(im.images_quality(1).size(), 41u * 21u);
        EXPECT_EQ(im.images(1)(41, 21, 1), std::complex<double>(0, 0));
    }
}

// With "one_image" the frame's own grid is kept and shifted by the pose. For x, -0.1 .. 0.1 plus
// 0.5 gives 0.4 .. 0.6, still 21 points. The rotation of 1 leaves the x ends unchanged, and the
// quality is reset from 1 to 0.
TEST(PanAllocation, OneImageTranslatesTheFrameGrid)
{
    struct_data im = frameImage();
    struct_body_coordinates p = origin();
    p.Location = row({0.5, 0, 0});
    p.RotationAngle_XY = 1;
    allocate1stPanImage(im, p, latticeCfg("one_image"));
    expectGrid(im.xi_grid, 0.4, 0.6, 21);
    EXPECT_EQ(im.images(1).d1, 21u);
    EXPECT_EQ(im.images_quality(1)(1, 1, 1), 0.0);
}

// The first image ends at x 0.2 and y 0.2. Points (0.25, 0.05) and (0.3, 0.1) both fall in one
// image to the right, and (0.25, 0.25) falls in one above. So only two images are added, numbers 2
// and 3. Each new image starts on its neighbour's last line, for example x 0.2 .. 0.6.
TEST(PanAllocation, NewImagesShareBorderLines)
{
    const struct_Cfg Cfg = latticeCfg();
    struct_data first = frameImage();
    allocate1stPanImage(first, origin(), Cfg);
    CellArray<struct_data> images{first};
    XMat<double> pts(3, 3);
    pts << 0.25, 0.05, 0, 0.3, 0.1, 0, 0.25, 0.25, 0;
    const auto [list, added] = allocatePanImageMemory(images, pts, Cfg);
    ASSERT_EQ(images.size(), 3u);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added(0, 0), 2);
    EXPECT_EQ(added(0, 1), 3);
    expectGrid(images(2).xi_grid, 0.2, 0.6, 41);
    expectGrid(images(2).yi_grid, 0, 0.2, 21);
    expectGrid(images(3).yi_grid, 0.2, 0.4, 21);
}

// allocateNewPanImage reuses `im` in place as the template. The finite 3 + 4i is cleared to 0,
// while the infinite pixel and the NaN quality both come back as NaN.
TEST(PanAllocation, ReusedTemplatesClearFiniteValuesAndPoisonTheRest)
{
    const struct_Cfg Cfg = latticeCfg();
    struct_data im = frameImage();
    allocate1stPanImage(im, origin(), Cfg);
    im.images(1)(1, 1, 1) = {3, 4};
    im.images(1)(2, 1, 1) = {INFINITY, 0};
    im.images_quality(1)(3, 1, 1) = NAN;
    allocateNewPanImage(im, row({0.25, 0.05, 0}), Cfg);
    EXPECT_EQ(im.images(1)(1, 1, 1), std::complex<double>(0, 0));
    EXPECT_TRUE(std::isnan(im.images(1)(2, 1, 1).real()));
    EXPECT_TRUE(std::isnan(im.images_quality(1)(3, 1, 1)));
}

// Cases marked `first` are broken before allocate1stPanImage runs. The rest are broken after a
// valid first allocation, so the error must come from the append. ErrorOf returns the text of the
// error that was raised.
TEST(PanAllocation, Refusals)
{
    const struct_body_coordinates p = origin();
    struct Case {
        const char* what;
        std::function<void(struct_Cfg&, struct_data&, XMat<double>&)> change;
        bool first; // refused by the first allocation, else by an append
        const char* text;
    };
    const Case cases[] = {
        {"zero res", [](struct_Cfg& c, struct_data&, XMat<double>&) { c.Arena.yi_res = 0; }, true,
         "Expecting the resolution to be > 0 !!!"},
        {"unknown method", [](struct_Cfg& c, struct_data&, XMat<double>&) { c.PanCombiner.pan_allocation_method = "x"; },
         true, "Un-supported PAN memory allocation method!!!"},
        {"short size", [](struct_Cfg& c, struct_data&, XMat<double>&) { c.PanCombiner.pan_images_size = row({4, 4}); },
         true, "Expecting pan_images_size of three values!!!"},
        {"short axis", [](struct_Cfg& c, struct_data&, XMat<double>&) { c.Arena.axis = row({0, 1}); }, true,
         "Expecting Cfg.Arena.axis to hold the arena's lowest x, y and z!!!"},
        {"one image grows", [](struct_Cfg& c, struct_data&, XMat<double>&) { c.PanCombiner.pan_allocation_method = "one_image"; },
         false, "Un-supported PAN memory allocation method!!!"},
        {"two columns", [](struct_Cfg&, struct_data&, XMat<double>& pts) { pts = XMat<double>(1, 2, 0.5); }, false,
         "Expecting x, y, z coordinates !!!"},
        {"z plane off the lattice", [](struct_Cfg&, struct_data& im, XMat<double>& pts) {
             // Only the image's z grid is moved, and the point is moved with it to z = 0.05. The
             // append still finds no point inside any image.
             im.zi_grid(1) = 0.05;
             pts = row({0.25, 0.05, 0.05});
         }, false, "Expecting at least one point to be included at the image!!!"},
        {"NaN point", [](struct_Cfg&, struct_data&, XMat<double>& pts) { pts = row({NAN, 0, 0}); }, false,
         "Expecting at least one point to be included at the image!!!"},
    };
    for (const Case& c : cases) {
        struct_Cfg Cfg = latticeCfg();
        struct_data im = frameImage();
        XMat<double> pts = row({0.25, 0.05, 0});
        if (c.first) {
            c.change(Cfg, im, pts);
            EXPECT_EQ(TestSupport::ErrorOf([&] { allocate1stPanImage(im, p, Cfg); }), c.text) << c.what;
            continue;
        }
        allocate1stPanImage(im, p, Cfg);
        c.change(Cfg, im, pts);
        CellArray<struct_data> images{im};
        EXPECT_EQ(TestSupport::ErrorOf([&] { allocatePanImageMemory(images, pts, Cfg); }), c.text) << c.what;
    }
    // With "one_image", an empty list and an empty point set return no added images and raise no
    // error. Calling the fixed-size list routine directly on an empty list is refused.
    struct_Cfg Cfg = latticeCfg("one_image");
    CellArray<struct_data> none;
    const auto [same, added] = allocatePanImageMemory(none, XMat<double>(), Cfg);
    EXPECT_EQ(added.size(), 0);
    EXPECT_EQ(TestSupport::ErrorOf([&] { allocatePanImageMemoryListFixedSize(none, row({0, 0, 0}), Cfg); }),
              "Expecting list of at least one image!!!");
    // allocateNewPanImage checks the resolution itself, here on a frame image that never went
    // through the first allocation.
    Cfg.Arena.xi_res = -1;
    struct_data im = frameImage();
    EXPECT_EQ(TestSupport::ErrorOf([&] { allocateNewPanImage(im, row({0, 0, 0}), Cfg); }),
              "Expecting poitive resolutions !!!");
}

} // namespace
