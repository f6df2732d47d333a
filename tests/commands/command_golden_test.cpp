// Golden IL of the sequencer commands: each file under golden/ names the
// modules and commands of a model, database edits and the operations to call
// (see ChipGolden.h); after the "=== expected ===" line it holds each
// operation's IL as PrintIl writes it (or its exact error), and what the
// compiler made of it. UPDATE_GOLDEN=1 rewrites the expected part.
#include <gtest/gtest.h>

#include "commands/CommandOps.h"
#include "modules/ChipGolden.h"
#include "support/GoldenFile.h"

namespace {

class CommandGoldenTest : public testing::TestWithParam<std::string> {};

// An ok fixture neither fails nor fails to compile; an err fixture fails.
TEST_P(CommandGoldenTest, MatchesFixture)
{
    TestSupport::CheckGoldenFixture(
        GOLDEN_DIR, GetParam(),
        [](const std::string& script) { return ChipTest::RunGoldenFixture(script, CommandTest::CallCommandOperation); },
        {"error 0x", "compile error 0x", "model error 0x"});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CommandGoldenTest, testing::ValuesIn(TestSupport::GoldenFixtures(GOLDEN_DIR)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
