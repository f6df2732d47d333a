#include "support/MatCuts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include <unistd.h>

#include "support/TempDir.h"

namespace TestSupport {

namespace {

// Where each top-level element ends, from the tags as this machine writes
// them: a 128-byte header, then an 8-byte tag (type, byte count) per element.
std::set<std::size_t> ElementEnds(const std::string& bytes)
{
    // The header alone is a whole file without variables.
    std::set<std::size_t> ends{128};
    std::size_t pos = 128;
    while (pos + 8 <= bytes.size()) {
        std::uint32_t count;
        std::memcpy(&count, bytes.data() + pos + 4, 4);
        pos += 8 + count;
        if (pos <= bytes.size())
            ends.insert(pos);
    }
    return ends;
}

}  // namespace

void ExpectEveryCutRefusedOrEqual(const std::string& path, const std::function<MatReading(const std::string&)>& read)
{
    const std::string bytes = ReadFile(path);
    const MatReading whole = read(path);
    ASSERT_TRUE(whole.has_value()) << path;
    const std::set<std::size_t> ends = ElementEnds(bytes);
    ASSERT_EQ(ends.count(bytes.size()), 1u) << "not a version-5 MAT file as written here: " << path;
    TempDir dir;
    const std::string cut = dir.file("cut.mat");
    WriteFile(cut, bytes);
    // Shortest last: a file rewritten through O_TRUNC is flushed to disk on
    // close, a truncated one is not.
    for (std::size_t length = bytes.size(); length-- > 0;) {
        if (truncate(cut.c_str(), static_cast<off_t>(length)) != 0)
            FAIL() << "cannot cut " << cut;
        const MatReading got = read(cut);
        if (!got)
            continue;
        EXPECT_EQ(ends.count(length), 1u) << "a cut at " << length << " of " << bytes.size() << " bytes was read";
        for (const auto& [name, value] : *got) {
            const auto original = whole->find(name);
            ASSERT_NE(original, whole->end()) << "cut at " << length << " made up " << name;
            EXPECT_EQ(value, original->second) << "cut at " << length << ", " << name;
        }
    }
}

}  // namespace TestSupport
