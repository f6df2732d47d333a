// The LO leakage calibration's debug files: names, line formats and open
// modes, on folders the test makes.
#include <gtest/gtest.h>

#include <filesystem>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CalibrationBlockLib.h"
#include "support/TempDir.h"

namespace {

using Lib = CalibrationBlockLib;

struct CalibrationDebugFiles : ::testing::Test {
    CalibrationDebugFiles() { Lib::g_basePath = dir.str(); }
    ~CalibrationDebugFiles() override { Lib::g_basePath.clear(); }
    std::string Made(const std::string& path)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return path;
    }
    TestSupport::TempDir dir;
};

}  // namespace

TEST_F(CalibrationDebugFiles, PathsNameLineupIterationAndFrequency)
{
    const std::string b = dir.str();
    // Grid paths put Iteration before Lineup, while raw and best-value paths put Lineup first; the
    // frequency prints as short as it can, so a float 6.08 widened to double still names "6.08"
    // and 6.0 names "6".
    EXPECT_EQ(Lib::GridFilePath(0, 0, static_cast<double>(6.08f)), b + "/dcIdcQvalues/Iteration0/Lineup0/6.08.txt");
    EXPECT_EQ(Lib::RawStepFilePath(1, 0, 8.03), b + "/RawDataBeforeW2P/Lineup1/Iteration0/8.03.txt");
    EXPECT_EQ(Lib::BestValuesFilePath(0, 1), b + "/dcIdcQfinalValues/Lineup0/Iteration1/bestDCIandDCQvalues.txt");
    EXPECT_EQ(Lib::DynamicRangeFilePath(6.0), b + "/RawDataBeforeW2P/ResultsAfterLoCalibration/6.txt");
}

TEST_F(CalibrationDebugFiles, GridFilesAreReplacedAndTheOthersAppended)
{
    const std::string grid = Made(Lib::GridFilePath(1, 0, 6.0));
    // The first write uses other values so that the second call is seen to replace the whole file,
    // leaving one header and the second list's pairs, printed to six significant digits (1/3 as
    // 0.333333).
    Lib::PrintDCIandDCQvalues({9, 9}, {9, 9}, grid);
    Lib::PrintDCIandDCQvalues({-0.5, 0.125}, {0.25, 1.0 / 3}, grid);
    EXPECT_EQ(TestSupport::ReadFile(grid), "Freq \t dcI \t dcQ\n-0.5, 0.25\n0.125, 0.333333\n");

    const std::string raw = Made(Lib::RawStepFilePath(0, 0, 6.0));
    const int16_t samples[] = {-3, 32767, 0};
    // Each call appends its samples, one per line, and closes them with two empty lines, so two
    // calls leave two blocks.
    Lib::PrintBuffer(samples, raw, 2);
    Lib::PrintBuffer(samples + 2, raw, 1);
    EXPECT_EQ(TestSupport::ReadFile(raw), "-3\n32767\n\n\n0\n\n\n");

    const std::string best = Made(Lib::BestValuesFilePath(1, 0));
    // Header and values go in twice, and the best-values file keeps both copies.
    for (int run = 0; run < 2; ++run) {
        Lib::PrintCalHeader(best);
        Lib::PrintCalValues(8.03, 0.1234567, -0.25, best);
    }
    EXPECT_EQ(TestSupport::ReadFile(best), "Freq\tdcI\tdcQ\n8.03\t0.123457\t-0.25\nFreq\tdcI\tdcQ\n8.03\t0.123457\t-0.25\n");
}

TEST_F(CalibrationDebugFiles, MissingFoldersAreSkippedQuietly)
{
    const int16_t samples[] = {1};
    Lib::PrintBuffer(samples, Lib::RawStepFilePath(0, 0, 6.0), 1);
    Lib::PrintDCIandDCQvalues({0}, {0}, Lib::GridFilePath(0, 0, 6.0));
    Lib::PrintCalHeader(Lib::BestValuesFilePath(0, 0));
    Lib::PrintCalValues(6.0, 0, 0, Lib::BestValuesFilePath(0, 0));
    // With no folder made, no print call creates a folder or file, and none fails the test.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
