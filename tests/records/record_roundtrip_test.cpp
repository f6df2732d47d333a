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

TYPED_TEST(RecordRoundTrip, ThroughAMatFile)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("record.mat");
    TypeParam written;
    RecordTest::fillRecord(written);
    {
        MatFileHandler out;
        written.ConvToDynamic(out.container.AddEmptyObj<DynamicObjContainer>("rec"));
        out.Save(path);
    }

    MatFileHandler in;
    in.Load(path);
    TypeParam read{EmptyMatrix()};
    RecordFields::readField(in.container, "rec", read);

    RecordTest::expectSameRecord(written, read);
}

} // namespace
