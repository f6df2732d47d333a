// Every record, filled with distinct values at every depth, survives the way to
// the value tree and back, and the way through a MAT file.

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "Algorithms/Runtime/MatFileHandler.h"
#include "records/RecordTestValues.h"
#include "support/TempDir.h"

namespace {

template <typename T> class RecordRoundTrip : public ::testing::Test
{
};

struct RecordName
{
    template <typename T> static std::string GetName(int)
    {
        std::string name = typeid(T).name();
        return name.substr(name.find("struct_"));
    }
};

using AllRecords = WithAllRecords<::testing::Types>;
TYPED_TEST_SUITE(RecordRoundTrip, AllRecords, RecordName);

TYPED_TEST(RecordRoundTrip, ThroughTheValueTree)
{
    TypeParam written;
    RecordTest::fillRecord(written);

    DynamicObjContainer tree;
    written.ConvToDynamic(tree);
    TypeParam read{EmptyMatrix()};
    read.ConvFromDynamic(tree);

    RecordTest::expectSameRecord(written, read);
}

template <typename T> void throughAMatFile(const T& written, bool ignoreShapeOfEmptyCells)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("record.mat");
    {
        MatFileHandler out;
        T copy(written);
        copy.ConvToDynamic(out.container.AddEmptyObj<DynamicObjContainer>("rec"));
        out.Save(path);
    }

    MatFileHandler in;
    in.Load(path);
    T read{EmptyMatrix()};
    RecordFields::readField(in.container, "rec", read);

    RecordTest::Comparer compare;
    compare.ignoreShapeOfEmptyCells = ignoreShapeOfEmptyCells;
    compare.compare("rec", written, read);
}

TYPED_TEST(RecordRoundTrip, ThroughAMatFile)
{
    TypeParam written;
    RecordTest::fillRecord(written);
    throughAMatFile(written, false);
}

// Empty matrices, texts, cells and matrices of records come back from a MAT file
// in other forms ([], 0 x 0 cells, structures without fields); the cleared record
// must still read back as itself.
TYPED_TEST(RecordRoundTrip, ClearedThroughAMatFile)
{
    throughAMatFile(TypeParam(EmptyMatrix()), true);
}

} // namespace
