// The committed record unit is what the generator makes of the committed table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Algorithms/Records/generator/RecordGenerator.h"

namespace {

// The committed record sources sit under SENVARO_TEST_SOURCE_DIR, or under the current directory
// when it is unset. The trailing slash lets file names be appended directly.
std::string recordsFolder()
{
    const char* root = std::getenv("SENVARO_TEST_SOURCE_DIR");
    return std::string(root != nullptr ? root : ".") + "/Development/Algorithms/Records/";
}

std::string readFile(const std::string& path)
{
    // Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
    // cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first line where two texts part, for a readable failure.
std::string firstDifference(const std::string& committed, const std::string& fresh)
{
    std::istringstream a(committed), b(fresh);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, la));
        const bool moreB = static_cast<bool>(std::getline(b, lb));
        if (!moreA && !moreB)
            return "no line differs";
        // When getline fails, la or lb keeps its last line, so moreA != moreB is what catches one
        // text ending before the other.
        if (la != lb || moreA != moreB)
            return "line " + std::to_string(line) + ":\n  committed: " + (moreA ? la : "<end>") +
                   "\n  generated: " + (moreB ? lb : "<end>");
    }
}

TEST(RecordsGenerated, CommittedUnitMatchesTheTable)
{
    const std::string table = readFile(recordsFolder() + "records.table");
    ASSERT_FALSE(table.empty()) << "records.table not found under " << recordsFolder();
    // The table is parsed and the generator's output compared with the committed file of each
    // name. Ten files are expected.
    const auto files = RecordGenerator::generate(RecordGenerator::parseTable(table));
    ASSERT_EQ(files.size(), 10u);
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        const std::string committed = readFile(recordsFolder() + name);
        // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure prints only the first differing
        // line instead of both whole files.
        EXPECT_TRUE(committed == content) << name << " is stale; rebuild the target regenerate_records. First "
                                          << firstDifference(committed, content);
    }
}

TEST(RecordsGenerated, TableChecksCatchBrokenTables)
{
    const std::string table = readFile(recordsFolder() + "records.table");
    ASSERT_FALSE(table.empty());
    struct Case {
        std::string from, to, message;
    };
    // Each case edits the first match of one line in the real table and expects parseTable to
    // throw a TableError whose text contains the message. A field typed EmptyMatrix still counts
    // among the fields but not among the compared ones, so the last case brings the total over all
    // nested records to 808 instead of 809.
    for (const Case& c : {
             Case{"    ConfigVersion double\n", "", "struct_Cfg must have 32 fields"},
             Case{"record struct_MeasurementTemp\n", "record struct_Cfg\n", "struct_Cfg defined twice"},
             Case{"    ImagingEngine double\n", "    ImagingEngine XMat<string>\n", "unknown type 'XMat<string>'"},
             Case{"    Arena struct_Arena\n", "    Arena struct_Nowhere\n", "unknown record type struct_Nowhere"},
             Case{"    ConfigVersion double\n", "    ConfigVersion double\n    ConfigVersion double\n",
                  "struct_Cfg.ConfigVersion appears twice"},
             Case{"    ConfigVersion double\n", "    ConfigVersion EmptyMatrix\n",
                  "struct_Cfg must have 32 compared fields"},
             Case{"    f_center double\n", "    f_center EmptyMatrix\n",
                  "808 compared fields in 112 nested records, expected 809 in 112"},
         }) {
        SCOPED_TRACE(c.message);
        std::string broken = table;
        const auto at = broken.find(c.from);
        // Stops the loop if the table no longer holds the line, so an unedited table is never
        // passed off as a broken one.
        ASSERT_NE(at, std::string::npos);
        broken.replace(at, c.from.size(), c.to);
        try {
            RecordGenerator::parseTable(broken);
            ADD_FAILURE() << "accepted";
        } catch (const RecordGenerator::TableError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

} // namespace
