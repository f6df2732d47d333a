// Golden fixtures: each file under golden/ holds a small IL program and, after
// the "=== expected ===" line, the compile's words and listing or its exact
// error. UPDATE_GOLDEN=1 rewrites the expected part from the current compiler.
//
// Block label numbers and IL counters are process-wide, so each fixture must
// run in a fresh process: ctest runs every test case in its own.
//
// Directive lines before the program: "%sequential" compiles each "chip"
// section in turn on one single-chip compiler (an init program, then a sweep
// program); without it, several sections compile together as a multi-chip
// program.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "golden_il/IlScript.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqMCCompiler.h"
#include "support/GoldenFile.h"
#include "support/TempDir.h"

namespace {
std::string RunFixture(const std::string& script, const TestSupport::TempDir& dir)
{
    const bool sequential = script.find("%sequential") != std::string::npos;
    std::string program;
    {
        std::istringstream in(script);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind('%', 0) != 0)
                program += line + "\n";
    }
    std::ostringstream out;
    testing::internal::CaptureStdout();
    try {
        IlScript il(program);
        if (il.ChipCount() == 1 || sequential) {
            SeqCompiler compiler;
            for (std::size_t chip = 0; chip < il.ChipCount(); ++chip) {
                const std::vector<CompilerOutput> outputs = compiler.Compile(il.TakeProgram(chip), 0x80000);
                out << "### compile " << chip + 1 << "\n" << DumpCompile(compiler, outputs, dir.str());
            }
        } else {
            SeqMCCompiler mc;
            std::vector<PILFunc> programs;
            for (std::size_t chip = 0; chip < il.ChipCount(); ++chip)
                programs.push_back(il.TakeProgram(chip));
            const auto outputs = mc.Compile(programs);
            for (std::size_t chip = 0; chip < outputs.size(); ++chip) {
                std::filesystem::create_directories(dir.path() / std::to_string(chip));
                out << "### chip " << chip << "\n"
                    << DumpCompile(mc.GetCompiler(chip), outputs[chip], (dir.path() / std::to_string(chip)).string());
            }
        }
    } catch (const XException& e) {
        out << "error 0x" << std::hex << std::uppercase << e.Code() << std::dec << std::nouppercase << " ("
            << e.Description() << ") reason " << e.Reason() << " in " << e.Function() << "\n";
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    if (!printed.empty())
        out << "-- stdout\n" << printed;
    return out.str();
}

class GoldenTest : public testing::TestWithParam<std::string> {};

// An ok fixture must compile, an err fixture must fail.
TEST_P(GoldenTest, MatchesFixture)
{
    TestSupport::TempDir dir;
    TestSupport::CheckGoldenFixture(
        GOLDEN_DIR, GetParam(), [&dir](const std::string& script) { return RunFixture(script, dir); },
        {"error 0x"});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenTest, testing::ValuesIn(TestSupport::GoldenFixtures(GOLDEN_DIR)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
}  // namespace
