// Result handles over the algorithms' pools and the image containers behind
// them.

#include <gtest/gtest.h>

#include <typeinfo>

#include "Libraries/LibraryServices/IdGenerator.h"
#include "Libraries/Processing/AlgorithmData.h"
#include "Libraries/Processing/AlgorithmId.h"
#include "Libraries/Processing/PoolWrite.h"
#include "Libraries/Processing/Zevide2DppTypes.h"
#include "support/ErrorOf.h"

namespace {

using Korvat::Matrix3D;
using Korvat::SlicedMatrix2D;
using Korvat::SlicedMatrix3D;
using Korvat::SlotListWithId;
using Korvat::Processing::AlgorithmId;
using Korvat::Processing::PoolWrite;
using Korvat::Processing::SelkKnockKnockMotionData;
using Korvat::Processing::TrackerAlgorithmData;
using TestSupport::ErrorOf;

// The pool hands out two slots: in ReadTheSlotTheyName the third publish takes the first handle's
// slot.
std::shared_ptr<SlotListWithId<TrackerAlgorithmData>> TrackerPool()
{
    return std::make_shared<SlotListWithId<TrackerAlgorithmData>>(
        std::make_shared<Korvat::LibraryServices::IdGenerator>(), 2, 1, "Tracker");
}

// Fills a targets × 4 × 1 block whose column 3 holds 0.1 times the target number, so three targets
// give 0.1, 0.2 and 0.3. It then publishes and returns the handle.
AlgorithmId<TrackerAlgorithmData> Publish(SlotListWithId<TrackerAlgorithmData>& pool, std::size_t targets)
{
    PoolWrite<TrackerAlgorithmData> write(pool);
    write.Data().numberOfTargets = targets;
    write.Data().targets = SlicedMatrix3D<double, 1>(targets, 4);
    for (std::size_t i = 0; i < targets; ++i)
        write.Data().targets(i, 3, 0) = 0.1 * static_cast<double>(i + 1);
    return write.Publish();
}

TEST(ResultHandles, ReadTheSlotTheyName)
{
    auto pool = TrackerPool();
    const auto handle = Publish(*pool, 3);
    const TrackerAlgorithmData& data = handle.GetData();
    EXPECT_EQ(data.numberOfTargets, 3u);
    EXPECT_EQ(data.targets.Size1(), 3u);
    EXPECT_EQ(data.targets.Size2(), 4u);
    EXPECT_EQ(data.targets.Size3(), 1u);
    EXPECT_DOUBLE_EQ(data.targets(2, 3, 0), 0.3);
    EXPECT_EQ(ErrorOf([&] { data.targets(3, 0, 0); }), "Out of boundaries");
    // The look-up's read lock is given back: the reader count stays 0, so the
    // pool can still hand both slots out for writing.
    EXPECT_EQ(&handle.GetData(), &data);
    // The first of these takes the second slot and the next reuses the first, so the old handle's
    // id is no longer valid.
    Publish(*pool, 1);
    Publish(*pool, 1);
    EXPECT_EQ(ErrorOf([&] { handle.GetData(); }), "Invalid id");
}

TEST(ResultHandles, WrongOrMissingPoolIsRefused)
{
    // The message ends in the platform's typeid name, so it is built here rather than written out.
    const std::string trackerName = typeid(TrackerAlgorithmData).name();
    EXPECT_EQ(ErrorOf([] { AlgorithmId<TrackerAlgorithmData>().GetData(); }),
              "Failed while casting to SlotListWithId " + trackerName);
    auto motion = std::make_shared<SlotListWithId<SelkKnockKnockMotionData>>(
        std::make_shared<Korvat::LibraryServices::IdGenerator>(), 3, 2, "SelkKnockKnockMotionStatus");
    auto [id, data] = motion->WriteLock();
    motion->WriteUnlock(id, false);
    // A handle of the wrong type is refused as soon as it is constructed from the id, not later on
    // GetData.
    EXPECT_EQ(ErrorOf([&] { AlgorithmId<TrackerAlgorithmData> wrong(id); }),
              "Failed while casting to SlotListWithId " + trackerName);
    // The same id works when read through the matching type, and the written slot's isMotion is
    // false.
    EXPECT_FALSE(AlgorithmId<SelkKnockKnockMotionData>(id).GetData().isMotion);
}

TEST(ResultHandles, AWriteThatFailsGivesItsSlotBack)
{
    auto pool = TrackerPool();
    // Three failing writes are more than the pool's two slots, so the last Publish succeeds only
    // if each unwound PoolWrite gave its slot back.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(ErrorOf([&] {
                      PoolWrite<TrackerAlgorithmData> write(*pool);
                      throw std::runtime_error("conversion failed");
                  }),
                  "conversion failed");
    }
    EXPECT_EQ(Publish(*pool, 2).GetData().numberOfTargets, 2u);
}

TEST(ImageContainers, ElementPositionsByLayout)
{
    // Both layouts of a 2 × 3 × 4 block are filled with 0 to 23 in memory order.
    for (int layout : {0, 1}) {
        Matrix3D<double> m(2, 3, 4, layout);
        for (std::size_t e = 0; e < 24; ++e)
            m.Data()[e] = static_cast<double>(e);
        // Layout 0 runs the last index fastest, so (1, 0, 0) is 3 × 4 = 12 elements in and (0, 0,
        // 1) is 1. Layout 1 runs the first index fastest, which gives 1 and 2 × 3 = 6.
        EXPECT_EQ(m(1, 0, 0), layout == 0 ? 12 : 1);
        EXPECT_EQ(m(0, 0, 1), layout == 0 ? 1 : 6);
        EXPECT_EQ(ErrorOf([&] { m(0, 3, 0); }), "Out of boundaries");
        EXPECT_EQ(ErrorOf([&] { m(0, 0, 4); }), "Out of boundaries");
    }
    Matrix3D<double> column(1, 1, 1, 1), row(1, 1, 1, 0);
    EXPECT_EQ(ErrorOf([&] { column = std::move(row); }), "Incompatible layouts");
    EXPECT_EQ(column.Size1(), 1u);
}

TEST(ImageContainers, Slices)
{
    SlicedMatrix3D<float, 3> image(4, 5);
    // The third dimension is the template's 3, and slice k starts k × 4 × 5 elements in, so slice
    // 2 is at 40 and slice 3 is out of range.
    EXPECT_EQ(image.GetSlice(2), image.Data() + 2 * 4 * 5);
    EXPECT_EQ(ErrorOf([&] { image.GetSlice(3); }), "Out of boundaries");
    SlicedMatrix2D<double, 1> grid(6, 1);
    EXPECT_EQ(grid.GetSlice(0), grid.Data());
    EXPECT_EQ(ErrorOf([&] { grid.GetSlice(1); }), "Out of boundaries");
    // A default block is 0 × 1 × 1 with no storage, and a default result's targets have zero
    // columns.
    const SlicedMatrix2D<double, 1> empty;
    EXPECT_EQ(empty.Size1(), 0u);
    EXPECT_EQ(empty.Size2(), 1u);
    EXPECT_EQ(empty.Size3(), 1u);
    EXPECT_EQ(empty.Data(), nullptr);
    const TrackerAlgorithmData none;
    EXPECT_EQ(none.targets.Size2(), 0u);
    EXPECT_EQ(none.targets.Size3(), 1u);
    EXPECT_EQ(none.targets.Order(), 1);
}

TEST(ImageContainers, CubeConversion)
{
    cube3d<std::complex<double>> cube(2, 2, 1);
    for (std::size_t e = 0; e < 4; ++e)
        cube[e] = static_cast<double>(e);
    Matrix3D<std::complex<double>> column(2, 2, 1, 1);
    Korvat::Processing::Zevide2DppTypes::Convert(cube, column);
    EXPECT_EQ(column(1, 1, 0), cube(2, 2, 1));

    Matrix3D<std::complex<double>> row(2, 2, 1, 0);
    Korvat::Processing::Zevide2DppTypes::Convert(cube, row);
    // In row layout (0, 1, 0) is the second element in memory, so Data()[1] holds the same value.
    EXPECT_EQ(row(0, 1, 0), cube(1, 2, 1));
    EXPECT_EQ(row.Data()[1], cube(1, 2, 1));

    // Too small: refused at element (0, 1, 0), after (0, 0, 0) was written.
    Matrix3D<std::complex<double>> small(2, 1, 1, 0);
    cube[0] = 9;
    EXPECT_EQ(ErrorOf([&] { Korvat::Processing::Zevide2DppTypes::Convert(cube, small); }), "Out of boundaries");
    EXPECT_EQ(small(0, 0, 0), 9.0);
    // Element (1, 0, 0) is never reached and keeps its zero.
    EXPECT_EQ(small(1, 0, 0), 0.0);
    Matrix3D<std::complex<double>> shortColumn(1, 2, 1, 1);
    EXPECT_EQ(ErrorOf([&] { Korvat::Processing::Zevide2DppTypes::Convert(cube, shortColumn); }),
              "Out of boundaries");
}

}  // namespace
