/*
 * Exercises PropertyTree against real files. Parse tries the text as INI first and then as JSON,
 * reports every refusal as a JSON parser error that names the file, and leaves the tree empty when
 * it fails. IsIniFile, IsIniText and IsJsonFile make the same decisions without loading the tree.
 * Typed GetValue accepts only fixed text forms for bool, int and double; otherwise it returns the
 * default, or throws when none is given. AddValue stores values as text. Serialize writes INI or
 * JSON and keeps an existing file intact when a write fails.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/detail/file_parser_error.hpp>
#include <boost/property_tree/json_parser/error.hpp>
#include <gtest/gtest.h>

#include "Libraries/Infra/PropertyTree.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

using Korvat::Infra::PropertyTree;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

// Writes the text into the caller's folder and parses it; because the folder comes from the
// caller, the file outlives the call.
PropertyTree ParseText(const TempDir& dir, const std::string& text)
{
    PropertyTree tree;
    tree.Parse(WriteFile(dir.file("config"), text));
    return tree;
}

}  // namespace

TEST(PropertyTreeParse, MissingFileFailsWithJsonCannotOpen)
{
    TempDir dir;
    // The tree is filled first so the test can show that a failed Parse does not keep the old
    // content.
    PropertyTree tree = ParseText(dir, "[Setting]\npath = /x\n");
    ASSERT_EQ(tree.GetValue<std::string>("Setting.path"), "/x");

    const std::string missing = dir.file("nope.ini");
    try {
        tree.Parse(missing);
        FAIL() << "Parse of a missing file succeeded";
    } catch (const boost::property_tree::json_parser::json_parser_error& e) {
        // JSON is the last format tried, so even a missing file is reported by the JSON parser,
        // with 'cannot open file' in the message and the path as the filename.
        EXPECT_NE(std::string(e.what()).find("cannot open file"), std::string::npos) << e.what();
        EXPECT_EQ(e.filename(), missing);
    }
    // A failed parse leaves the tree empty, not with the earlier content.
    EXPECT_EQ(tree.GetValue("Setting.path", "gone"), "gone");
}

TEST(PropertyTreeParse, IniFirstThenJson)
{
    TempDir dir;
    struct Case {
        const char* name;
        const char* text;
        const char* path;
        const char* want;  // nullptr: Parse throws a JSON error
    };
    // Each row holds a file text, a dotted path and the string expected there. In 'ini sections'
    // the blanks around the value are trimmed while the inner one stays. Rows with no path must be
    // refused by both readers.
    const Case cases[] = {
        {"ini sections", "top = 1\n; comment\n# comment\n[Setting]\n  path =  /opt/a b  \n[Log]\nenable=1\n",
         "Setting.path", "/opt/a b"},
        {"ini top level key", "top = 1\n[Log]\nenable=1\n", "top", "1"},
        {"json nested", "{\n \"Log\": { \"enable\": 1, \"folder\": \"/var/x\" },\n \"A\": {\"B\": {\"C\": true}}\n}\n",
         "A.B.C", "true"},
        {"json null", "{\"Log\": {\"x\": null}}\n", "Log.x", "null"},
        {"json trailing garbage", "{\"Log\": {\"x\": 1}}\n{", nullptr, nullptr},
        // One-line JSON holding "=" passes the INI reader and is read as INI.
        {"one-line json with =", "{\"Log\": {\"eq\": \"a=b\"}}\n", "{\"Log\": {\"eq\": \"a", "b\"}}"},
        {"duplicate ini key", "[Log]\nenable=1\nenable=0\n", nullptr, nullptr},
        {"duplicate ini section", "[Log]\na=1\n[Log]\nb=1\n", nullptr, nullptr},
        {"line without =", "[Log]\nenable\n", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile(dir.file("config"), c.text);
        PropertyTree tree;
        // A row with no expected value is not INI, so Parse goes on to JSON, which refuses it and
        // throws.
        if (!c.want) {
            EXPECT_FALSE(PropertyTree::IsIniFile(path));
            EXPECT_THROW(tree.Parse(path), boost::property_tree::json_parser::json_parser_error);
            continue;
        }
        tree.Parse(path);
        // Values from either format come back as text, so JSON true and null read as 'true' and
        // 'null'.
        EXPECT_EQ(tree.GetValue<std::string>(c.path), c.want);
    }
}

// The decision on a stream is the one Parse makes on the file: a byte-order
// mark skipped only whole, short texts included.
TEST(PropertyTreeParse, IniTextIsDecidedAsTheFileWouldBe)
{
    TempDir dir;
    // Covers empty and one-character texts, a whole and a cut mark, a mark given twice, a
    // duplicate key, and one-line JSON with and without '='.
    for (const std::string text : {"", "a", "a=", "\xEF\xBB\xBF", "\xEF\xBB\xBF[S]\nk=v\n", "\xEF\xBB[S]\nk=v\n",
                                   "\xEF\xBB\xBF\xEF\xBB\xBFk=v\n", "[S]\nk=1\nk=2\n", "{\"a\": \"b=c\"}", "{\"a\": 1}"}) {
        SCOPED_TRACE(text);
        std::istringstream in(text);
        // The stream and the file written from the same text must give the same answer.
        EXPECT_EQ(PropertyTree::IsIniText(in), PropertyTree::IsIniFile(WriteFile(dir.file("config"), text)));
    }
}

// Deep nesting used to overflow the stack in the JSON reader's recursion.
TEST(PropertyTreeParse, JsonNestedBeyondTheLimitIsRefusedNamingTheFile)
{
    TempDir dir;
    // Nests 'levels' objects, each under the key a, around one string value; for levels = 2 the
    // text is two '{"a":' openings, the string, then '}}' and a newline.
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "{\"a\":";
        text += "\"[{\\\"{\"";  // brackets inside a string do not count
        return text + std::string(static_cast<std::size_t>(levels), '}') + "\n";
    };
    // Sixty-four levels is the deepest accepted; the value sits at the path 'a' repeated 64 times
    // with dots between.
    const std::string atLimit = WriteFile(dir.file("at_limit"), nested(64));
    PropertyTree tree;
    tree.Parse(atLimit);
    std::string path = "a";
    for (int i = 1; i < 64; ++i)
        path += ".a";
    EXPECT_EQ(tree.GetValue<std::string>(path), "[{\"{");

    // One level over the limit and a depth far past it are both refused, with the limit named in
    // the message.
    for (const int levels : {65, 200000}) {
        SCOPED_TRACE(levels);
        const std::string deep = WriteFile(dir.file("deep"), nested(levels));
        // IsJsonFile applies the same limit, so it refuses the file too.
        EXPECT_FALSE(PropertyTree::IsJsonFile(deep));
        try {
            tree.Parse(deep);
            FAIL() << "Parse of a deeply nested file succeeded";
        } catch (const boost::property_tree::json_parser::json_parser_error& e) {
            EXPECT_NE(std::string(e.what()).find("nested deeper than 64 levels"), std::string::npos) << e.what();
            EXPECT_EQ(e.filename(), deep);
        }
        // The tree still held the 64-level content before this call; a refused Parse empties it.
        EXPECT_TRUE(tree.Tree().empty());
    }
}

TEST(PropertyTreeParse, EmptyFileIsAnEmptyIniTree)
{
    TempDir dir;
    const std::string path = WriteFile(dir.file("empty"), "");
    // An empty file counts as INI, not JSON, and parses to a tree with no keys, so every read
    // falls back to its default.
    EXPECT_TRUE(PropertyTree::IsIniFile(path));
    EXPECT_FALSE(PropertyTree::IsJsonFile(path));
    PropertyTree tree;
    tree.Parse(path);
    EXPECT_EQ(tree.GetValue("Log.enable", 7), 7);
    EXPECT_EQ(tree.GetValue("Log.folder", "."), ".");
}

TEST(PropertyTreeValues, TypedReadsFollowTheTextForms)
{
    PropertyTree tree;
    struct BoolCase {
        const char* text;
        int want;  // 1 true, 0 false, -1 the default
    };
    // True is an optional '+', then any zeros, then 1. False is an optional '+' or '-' followed by
    // zeros only. '-1', '2', words, an empty text and a leading blank all give the default.
    for (const BoolCase& c : {BoolCase{"1", 1}, {"+1", 1}, {"01", 1}, {"0001", 1}, {"0", 0}, {"-0", 0}, {"00", 0},
                              {"+0", 0}, {"true", -1}, {"false", -1}, {"yes", -1}, {"-1", -1}, {"2", -1}, {"", -1},
                              {"+", -1}, {" 1", -1}}) {
        SCOPED_TRACE(std::string("bool '") + c.text + "'");
        tree.AddValue("S.k", std::string(c.text));
        // Reading with both defaults tells a parsed value from a fallback: a fallback follows the
        // default, while a parsed value does not.
        EXPECT_EQ(tree.GetValue("S.k", true), c.want == -1 ? true : c.want == 1);
        EXPECT_EQ(tree.GetValue("S.k", false), c.want == -1 ? false : c.want == 1);
    }
    struct IntCase {
        const char* text;
        bool ok;
        int want;
    };
    // Ints take an optional sign and decimal digits from -2147483648 to 2147483647. Hex,
    // fractions, any blank, an empty text, a bare sign and values past that range give the
    // default.
    for (const IntCase& c : {IntCase{"12", true, 12}, {"+7", true, 7}, {"-2147483648", true, -2147483647 - 1},
                             {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {"0x10", false, 0},
                             {"1.5", false, 0}, {" 3", false, 0}, {"3 ", false, 0}, {"", false, 0}, {"-", false, 0},
                             {"99999999999999999999", false, 0}}) {
        SCOPED_TRACE(std::string("int '") + c.text + "'");
        tree.AddValue("S.k", std::string(c.text));
        EXPECT_EQ(tree.GetValue("S.k", -99), c.ok ? c.want : -99);
    }
    struct DoubleCase {
        const char* text;
        double want;  // NAN: expect a NaN; -99: the default
    };
    // Doubles accept decimal and exponent forms, a leading dot, and the INF, -Infinity, -nan and
    // NaN(123) spellings shown. An unfinished exponent, trailing junk, hex and a leading blank all
    // give -99.
    for (const DoubleCase& c : {DoubleCase{"1e3", 1000.0}, {"-2.5", -2.5}, {".5", 0.5}, {"INF", INFINITY},
                                {"-Infinity", -INFINITY}, {"-nan", NAN}, {"NaN(123)", NAN}, {"1e", -99},
                                {"1e+", -99}, {"1.0-", -99}, {"0x10", -99}, {" 1", -99}, {"nanx", -99},
                                {"infin", -99}, {"", -99}}) {
        SCOPED_TRACE(std::string("double '") + c.text + "'");
        tree.AddValue("S.k", std::string(c.text));
        const double got = tree.GetValue("S.k", -99.0);
        // NaN never compares equal to anything, so it is checked by kind.
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(got, c.want);
    }
}

TEST(PropertyTreeValues, ReadsWithoutDefaultThrow)
{
    PropertyTree tree;
    tree.AddValue("Log.enable", "yes");
    // Without a default, a missing path throws ptree_bad_path, while the same read with a default
    // returns it.
    EXPECT_THROW(tree.GetValue<int>("Log.missing"), boost::property_tree::ptree_bad_path);
    EXPECT_EQ(tree.GetValue("Log.missing", 5), 5);
    try {
        // 'yes' is not a bool text, so the read throws bad_lexical_cast with the message checked
        // below.
        tree.GetValue<bool>("Log.enable");
        FAIL() << "bad bool read succeeded";
    } catch (const boost::bad_lexical_cast& e) {
        EXPECT_STREQ(e.what(), "bad lexical cast: source type value could not be interpreted as target");
    }
}

TEST(PropertyTreeValues, WrittenTextsAndCopies)
{
    PropertyTree tree;
    tree.AddValue("A.flag", true);
    tree.AddValue("A.count", -12);
    tree.AddValue("A.ratio", 0.1);
    tree.AddValue("A.name", "x y");
    // Adding to an existing path replaces its value instead of adding a second one, since the read
    // finds only 'replaced'.
    tree.AddValue("A.name", std::string("replaced"));
    EXPECT_EQ(tree.GetValue<std::string>("A.flag"), "1");
    EXPECT_EQ(tree.GetValue<std::string>("A.count"), "-12");
    // 0.1 is written with 17 significant digits, which is enough for the read on the next line to
    // give back exactly 0.1.
    EXPECT_EQ(tree.GetValue<std::string>("A.ratio"), "0.10000000000000001");
    EXPECT_EQ(tree.GetValue<double>("A.ratio"), 0.1);
    EXPECT_EQ(tree.GetValue<std::string>("A.name"), "replaced");

    // The copy is independent: changing it leaves the source at -12.
    PropertyTree copy(tree);
    copy.AddValue("A.count", 5);
    EXPECT_EQ(tree.GetValue<int>("A.count"), -12);
    EXPECT_EQ(copy.GetValue<int>("A.count"), 5);
}

TEST(PropertyTreeSerialize, IniAndJsonRoundTrip)
{
    TempDir dir;
    PropertyTree tree;
    tree.AddValue("Setting.path", "/opt/data");
    tree.AddValue("Log.enable", true);
    tree.AddValue("Log.DEFAULT_queueSize", 30);

    for (PropertyTree::FileType type : {PropertyTree::FileType::Ini, PropertyTree::FileType::Json}) {
        const std::string path = dir.file(type == PropertyTree::FileType::Ini ? "out.ini" : "out.json");
        tree.Serialize(path, type);
        // A file written as INI is detected as INI and one written as JSON is not; JSON output
        // must also pass IsJsonFile.
        EXPECT_EQ(PropertyTree::IsIniFile(path), type == PropertyTree::FileType::Ini);
        EXPECT_TRUE(PropertyTree::IsJsonFile(path) || type == PropertyTree::FileType::Ini);
        PropertyTree back;
        back.Parse(path);
        EXPECT_EQ(back.GetValue<std::string>("Setting.path"), "/opt/data");
        // Both formats store true as text that reads back as a bool.
        EXPECT_TRUE(back.GetValue<bool>("Log.enable"));
        EXPECT_EQ(back.GetValue<int>("Log.DEFAULT_queueSize"), 30);
    }
    // INI output keeps the order of insertion, writes no spaces around '=' and stores true as 1.
    EXPECT_EQ(TestSupport::ReadFile(dir.file("out.ini")),
              "[Setting]\npath=/opt/data\n[Log]\nenable=1\nDEFAULT_queueSize=30\n");
}

TEST(PropertyTreeSerialize, IniCannotHoldThreeLevels)
{
    TempDir dir;
    PropertyTree tree;
    tree.AddValue("A.B.C", 1);
    // INI holds only sections and keys, so A.B.C cannot be written and a ptree_error is thrown.
    EXPECT_THROW(tree.Serialize(dir.file("deep.ini"), PropertyTree::FileType::Ini),
                 boost::property_tree::ptree_error);
    // A JSON file in a folder that does not exist also fails with a ptree_error.
    EXPECT_THROW(tree.Serialize(dir.file("no/such/folder.json"), PropertyTree::FileType::Json),
                 boost::property_tree::ptree_error);
}

// A folder that takes no new file leaves only the rewrite in place, which
// finds no file to rewrite: the folder's refusal is the cause to report.
TEST(PropertyTreeSerialize, AFolderThatTakesNoNewFileIsReportedForWhatItRefused)
{
    TestSupport::ReadOnlyFolder folder;
    if (!folder.ready())
        GTEST_SKIP() << "no folder that refuses new files can be made here";
    PropertyTree tree;
    tree.AddValue("Setting.path", "/opt/data");
    for (PropertyTree::FileType type : {PropertyTree::FileType::Ini, PropertyTree::FileType::Json}) {
        const std::string path = folder.file(type == PropertyTree::FileType::Ini ? "out.ini" : "out.json");
        SCOPED_TRACE(path);
        try {
            tree.Serialize(path, type);
            ADD_FAILURE() << "written";
        } catch (const boost::property_tree::file_parser_error& e) {
            // The message carries the system's text for the error the folder gave, so the cause
            // reported is its refusal to create the file.
            EXPECT_EQ(e.message(), std::string("cannot open file: ") + std::strerror(folder.refusal()));
            EXPECT_EQ(e.filename(), path);
        }
    }
}

// A file that cannot be read as a configuration is refused naming the file
// and what is wrong with it. The nesting limit is for JSON only: text that
// stops being JSON before it nests deep is refused as not JSON.
TEST(PropertyTreeParse, RefusalsNameTheFileAndTheReason)
{
    TempDir dir;
    // Random bytes whose brackets mostly open, so that counting brackets
    // alone would find them nested too deep.
    const std::uint32_t seed = 20261215;
    // A fixed seed gives the same noise on every run; it is printed in the trace so that a failure
    // can be repeated.
    std::mt19937 random(seed);
    const std::string alphabet = "[[[{{{]}\"\\:,\n ax0";
    std::string noise(256 * 1024, ' ');
    for (char& c : noise) {
        const std::uint32_t r = random();
        // One character in four is bits 8 to 15 of r taken as a byte. The rest come from the
        // alphabet, where openings outnumber closings, so the bracket depth keeps climbing.
        c = r % 4 == 0 ? static_cast<char>(r >> 8) : alphabet[(r >> 8) % alphabet.size()];
    }
    struct Case {
        const char* name;
        std::string text;
        std::string want;  // after "<path>: "
    };
    // Each text stops being JSON before it nests past the limit, so the reported fault is the
    // first broken line, not the depth.
    const Case cases[] = {
        {"random bytes", noise, "not a JSON document at line "},
        {"text before the brackets", "x" + std::string(100, '['), "not a JSON document at line 1: "},
        {"broken before it nests deep", "{\"a\": [1,\n2 x" + std::string(100, '{'), "not a JSON document at line 2: "},
        {"typo on line 3", "{\n\"a\": 1\n\"b\": 2}\n", "not a JSON document at line 3: expected '}' or ','"},
        {"brackets in a broken string", "{\"a\": \"" + std::string(100, '[') + "\\\"", "not a JSON document at line 1: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
        const std::string path = WriteFile(dir.file("config"), c.text);
        PropertyTree tree;
        try {
            tree.Parse(path);
            FAIL() << "parsed";
        } catch (const boost::property_tree::json_parser::json_parser_error& e) {
            // Only the start of what() is compared: the path, ': ' and the expected text, which
            // leaves the parser's detail after it free.
            EXPECT_EQ(std::string(e.what()).substr(0, path.size() + 2 + c.want.size()), path + ": " + c.want)
                << e.what();
            EXPECT_EQ(e.filename(), path);
        }
        EXPECT_FALSE(PropertyTree::IsJsonFile(path));
    }

    PropertyTree tree;
    try {
        // A directory given as the file is refused with '<path>: is a directory', and neither
        // check accepts it.
        tree.Parse(dir.str());
        FAIL() << "a directory parsed";
    } catch (const boost::property_tree::json_parser::json_parser_error& e) {
        EXPECT_EQ(std::string(e.what()), dir.str() + ": is a directory");
    }
    EXPECT_FALSE(PropertyTree::IsIniFile(dir.str()));
    EXPECT_FALSE(PropertyTree::IsJsonFile(dir.str()));
}

// On a full disk the write fails with the file's name, and the earlier file
// stays as it was instead of being cut; nothing else is left in the folder.
TEST(PropertyTreeSerialize, AFailedWriteKeepsTheEarlierFile)
{
    using TestSupport::SmallDisk;
    // Runs the check on each small disk the support code provides, here of 8192 bytes, so a
    // 20000-character value cannot fit.
    TestSupport::ForEachSmallDisk(8192, [&](SmallDisk& disk) {
        for (const PropertyTree::FileType type : {PropertyTree::FileType::Ini, PropertyTree::FileType::Json}) {
            const std::string path = disk.file("settings");
            PropertyTree small;
            small.AddValue("Log.enable", true);
            // A small file is written first so that there is an earlier file for the failed write
            // to keep.
            small.Serialize(path, type);
            PropertyTree big = small;
            big.AddValue("Log.text", std::string(20000, 'x'));
            {
                SmallDisk::Hold hold(disk);
                try {
                    // The big write must fail with a write error that names the path.
                    big.Serialize(path, type);
                    ADD_FAILURE() << "20 kB written to an 8 kB disk";
                } catch (const boost::property_tree::file_parser_error& e) {
                    EXPECT_EQ(e.filename(), path);
                    EXPECT_NE(std::string(e.what()).find("write error"), std::string::npos) << e.what();
                }
            }
            PropertyTree back;
            // The file still parses and holds only the small tree, so the failed write neither
            // replaced nor cut it.
            back.Parse(path);
            EXPECT_TRUE(back.GetValue<bool>("Log.enable"));
            EXPECT_FALSE(back.Tree().get_child_optional("Log.text"));
            // No partial or scratch file is left beside it.
            EXPECT_EQ(disk.Entries(), std::vector<std::string>{"settings"});
            // The file is removed so that the next file type starts on an empty disk.
            std::filesystem::remove(path);
        }
    });
}
