#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Libraries/Infra/MatFileLayout.h"
#include "support/MatBytes.h"
#include "support/TempDir.h"

namespace {

// The read calls this thread has made so far, as the kernel counts them; -1
// where it does not tell.
long long ReadCalls()
{
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "syscr:")
            return value;
    return -1;
}

// The walk steps over every field and cell of an array; it reads the file
// through a buffer, so its read calls follow the file's size, not the number
// of fields and cells it passes.
TEST(MatFileLayout, AWalkOverManyFieldsAndCellsReadsTheFileInFewCalls)
{
    if (ReadCalls() < 0)
        GTEST_SKIP() << "the kernel does not count this thread's read calls (no /proc/thread-self/io)";
    using namespace TestSupport::MatBytes;
    constexpr std::uint32_t kElements = 100000;
    const std::vector<std::string> scalars(kElements, Doubles("", {1, 1}, {2.5}));
    struct Case {
        const char* what;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"structure array of one field", File({Struct("s", {1, kElements}, {"a"}, scalars)})},
        {"cell array", File({Cell("c", {kElements, 1}, scalars)})},
        {"two structure arrays, each of two fields, half of them []",
         File({Struct("s", {kElements / 2, 1}, {"a", "b"}, std::vector<std::string>(kElements, Empty())),
               Struct("t", {1, kElements / 2}, {"a", "b"}, scalars)})},
    };
    TestSupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = TestSupport::WriteFile(dir.file("many.mat"), c.file);
        const long long before = ReadCalls();
        const Korvat::Infra::MatFileLayout layout = Korvat::Infra::ReadMatFileLayout(path);
        const long long calls = ReadCalls() - before;
        EXPECT_EQ(layout.shape, Korvat::Infra::MatFileShape::Whole) << layout.refusal;
        // Each piece of the file once, and the end of the file.
        EXPECT_LE(calls, static_cast<long long>(c.file.size() / Korvat::Infra::MatFileLayoutDetail::kWalkRead + 2))
            << c.file.size() << " bytes";
    }
}

}  // namespace
