/*
 * Checks what PropertyTreeConfig returns through IConfig for values parsed from a temporary INI or
 * JSON file. A '#' cuts the rest of a value and then every space in it. Typed reads fall back to
 * the default when the text is not in an accepted form. Developer values are read only after
 * enableDevMode. The config keeps its own copy of the tree it was built from.
 */
#include <string>

#include <gtest/gtest.h>

#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/LibraryServices/PropertyTreeConfig.h"
#include "support/TempDir.h"

using Korvat::Infra::PropertyTree;
using Korvat::Interface::IConfig;
using Korvat::LibraryServices::PropertyTreeConfig;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

// Writes the text to a file in a fresh TempDir and parses it; the tree is filled before the
// return, so the file is only needed during Parse.
PropertyTree ParseText(const std::string& text)
{
    TempDir dir;
    PropertyTree tree;
    tree.Parse(WriteFile(dir.file("config"), text));
    return tree;
}

}  // namespace

TEST(ConfigReader, HashCutsTheCommentAndEveryBlank)
{
    const PropertyTreeConfig config(ParseText("[Setting]\n"
                                              "path = /opt/my data # folder\n"
                                              "plain = /opt/my data\n"
                                              "tabbed = a\tb c#x\n"
                                              "onlyComment = #\n"));
    const IConfig& reader = config;
    // '/opt/my data # folder' first loses ' # folder' and then its inner space, giving
    // '/opt/mydata'; 'plain' has no '#' and so keeps its space.
    EXPECT_EQ(reader.getValue("Setting.path", ""), "/opt/mydata");
    EXPECT_EQ(reader.getValue("Setting.plain", ""), "/opt/my data");
    // Only spaces are removed after the cut: the tab survives and 'b c#x' becomes 'bc'.
    EXPECT_EQ(reader.getValue("Setting.tabbed", ""), "a\tbc");
    // A key that exists but holds only a comment reads as empty, not as the default.
    EXPECT_EQ(reader.getValue("Setting.onlyComment", "def"), "");
    // The default is a text like any other: a "#" in it is cut too.
    EXPECT_EQ(reader.getValue("Setting.missing", std::string("x y # z")), "xy");
    // Without a '#' the default comes back unchanged.
    EXPECT_EQ(reader.getValue("Setting.missing", "x y"), "x y");
}

TEST(ConfigReader, TypedReadsUseTheCommentRuleAndFallBackToDefaults)
{
    const PropertyTreeConfig config(ParseText("[Log]\n"
                                              "queue = 12 # twelve\n"
                                              "hex = 0x10\n"
                                              "big = 2147483648\n"
                                              "flag = 1 # on\n"
                                              "word = true\n"
                                              "ratio = 1 e3 # blanks go\n"
                                              "cut = 1e\n"));
    const IConfig& reader = config;
    EXPECT_EQ(reader.getValue("Log.queue", 1), 12);
    // Hex text is not accepted as an int here, so the default 1 is returned.
    EXPECT_EQ(reader.getValue("Log.hex", 1), 1);
    // One past the int maximum does not fit, so this also yields the default.
    EXPECT_EQ(reader.getValue("Log.big", 1), 1);
    EXPECT_EQ(reader.getValue("Log.missing", 3), 3);
    EXPECT_TRUE(reader.getValue("Log.flag", false));
    // 'true' is not a bool text, so each of the two calls returns its own default.
    EXPECT_FALSE(reader.getValue("Log.word", false));
    EXPECT_TRUE(reader.getValue("Log.word", true));
    // After the cut, '1 e3 ' loses its blanks and reads as 1e3, which is 1000.
    EXPECT_EQ(reader.getValue("Log.ratio", 0.0), 1000.0);
    // An exponent with no digits is refused and the default is kept.
    EXPECT_EQ(reader.getValue("Log.cut", 2.5), 2.5);
}

TEST(ConfigReader, JsonBoolWordsAreNotBoolTexts)
{
    const PropertyTreeConfig words(ParseText("{ \"Log\": { \"enable\": true } }"));
    // The JSON word true reaches the tree as text that the bool read refuses, so the default comes
    // back.
    EXPECT_FALSE(words.getValue("Log.enable", false));
    const PropertyTreeConfig digits(ParseText("{ \"Log\": { \"enable\": 1, \"minimumSeverity\": \"warning\" } }"));
    EXPECT_TRUE(digits.getValue("Log.enable", false));
    EXPECT_EQ(digits.getValue("Log.minimumSeverity", "INFO"), "warning");
}

TEST(ConfigReader, DeveloperValuesNeedDeveloperMode)
{
    PropertyTreeConfig config(ParseText("[Log]\ndevLogEnable = 1\ndevLogType = file\ndepth = 4\n"));
    EXPECT_FALSE(config.isDevMode());
    // Before enableDevMode every developer read returns its default, even for keys that exist.
    EXPECT_FALSE(config.getDevValue("Log", "devLogEnable", false));
    EXPECT_EQ(config.getDevValue("Log", "devLogType", "std::cout"), "std::cout");
    EXPECT_EQ(config.getDevValue("Log", "depth", 1), 1);

    config.enableDevMode();
    EXPECT_TRUE(config.isDevMode());
    EXPECT_TRUE(config.getDevValue("Log", "devLogEnable", false));
    EXPECT_EQ(config.getDevValue("Log", "devLogType", "std::cout"), "file");
    EXPECT_EQ(config.getDevValue("Log", "depth", 1), 4);
    EXPECT_EQ(config.getDevValue("Log", "missing", 2.5), 2.5);
}

TEST(ConfigReader, KeepsItsOwnCopyOfTheTree)
{
    PropertyTree tree;
    tree.AddValue("Setting.path", "/a");
    const PropertyTreeConfig config(tree);
    tree.AddValue("Setting.path", "/b");
    // The config copied the tree when it was built, so the later replacement with '/b' does not
    // reach it.
    EXPECT_EQ(config.getValue("Setting.path", ""), "/a");
}
