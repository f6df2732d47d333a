// The meaning of a MAT file as the engine reads it, as text, against a
// golden file next to the fixture. UPDATE_GOLDEN=1 rewrites the golden file.

#include "Core/Algo/Source/MatFileHandler.h"

#include "MatDump.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

using namespace Xalgo;

using namespace AlgoTest;

TEST(MatFileDump, OctaveFixtureMatchesGolden)
{
    const char* rootEnv = std::getenv("SENVARO_TEST_SOURCE_DIR");
    const std::string root = std::string(rootEnv ? rootEnv : ".") + "/tests/algo/data/";
    MatFileHandler h;
    h.Load(root + "octave_fixture.mat", "s", "cfg", "big", "mask", "empty");
    std::ostringstream text;
    Dump(text, h.container, "");

    const std::string golden = root + "octave_fixture.dump.txt";
    if (std::getenv("UPDATE_GOLDEN")) {
        TestSupport::WriteFile(golden, text.str());
        return;
    }
    EXPECT_EQ(text.str(), TestSupport::ReadFile(golden));
}
