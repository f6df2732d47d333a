/*
 * Checks the text StringTree builds. The title comes first, then each child prefixed with "+-- ".
 * A child's further lines get "|   " while more children follow, and four spaces under the last
 * child.
 */
#include <gtest/gtest.h>

#include "Algorithms/Runtime/StringTree.h"

TEST(StringTreeTest, Trees)
{
    struct Case {
        std::string title;
        std::vector<std::string> children;
        std::string want;
    };
    // A built tree is multi-line, so as a child its lines are indented once more.
    const std::string nested = StringTree::createStringTree("B", {"c"});
    for (const Case& c : {Case{"A", {}, "A"},
                          Case{"A", {"x", "y"}, "A\n+-- x\n+-- y"},
                          Case{"A", {"x", "y\nz", "w"}, "A\n+-- x\n+-- y\n|   z\n+-- w"},
                          Case{"A", {"x", "y\nz"}, "A\n+-- x\n+-- y\n    z"},
                          Case{"R", {nested, "d"}, "R\n+-- B\n|   +-- c\n+-- d"}}) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(StringTree::createStringTree(c.title, c.children), c.want);
    }
}

TEST(StringTreeTest, IndentString)
{
    // A trailing newline is dropped, and an empty line still gets the continuation prefix. An
    // empty string yields the first prefix alone.
    EXPECT_EQ(StringTree::IndentString("a\n", "|   ", "+-- "), "+-- a");
    EXPECT_EQ(StringTree::IndentString("a\n\nb", "|   ", "+-- "), "+-- a\n|   \n|   b");
    EXPECT_EQ(StringTree::IndentString("", "|   ", "+-- "), "+-- ");
}
