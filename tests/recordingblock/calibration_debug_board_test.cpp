// The LO leakage calibration's debug files through whole runs on software
// boards: what each pass leaves in the folders the test makes, and that the
// files change nothing of what the run stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <tuple>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CalibrationBlockLib.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "recordingblock/CalibrationBoardRig.h"
#include "support/TempDir.h"

using CalibrationTest::CalibrationBoard;
using CalibrationTest::Optimum;

namespace {

namespace fs = std::filesystem;

// The fixture's LOs, as their file names spell them, and their table keys.
struct DebugLo {
    const char* text;
    int key;
};
constexpr DebugLo kDebugLos[] = {{"6", 6000}, {"6.08", 6080}, {"6.16", 6160}};
constexpr std::size_t kStepSamples = 66;
// The fixture's receive tone: 10/9 MHz at 640/96 MHz.
constexpr double kToneCyclesPerSample = 1.0 / 6;

std::string DebugLineupIteration(const char* kind, int lineup, int iteration, bool lineupFirst)
{
    const std::string l = "/Lineup" + std::to_string(lineup);
    const std::string it = "/Iteration" + std::to_string(iteration);
    return std::string(kind) + (lineupFirst ? l + it : it + l);
}

// Every folder a debug run writes into, under `base`.
void MakeDebugFolders(const std::string& base)
{
    fs::create_directories(base + "/RawDataBeforeW2P/ResultsAfterLoCalibration");
    for (int lineup = 0; lineup < 2; ++lineup)
        for (int iteration = 0; iteration < 2; ++iteration) {
            fs::create_directories(base + DebugLineupIteration("/dcIdcQvalues", lineup, iteration, false));
            fs::create_directories(base + DebugLineupIteration("/RawDataBeforeW2P", lineup, iteration, true));
            fs::create_directories(base + DebugLineupIteration("/dcIdcQfinalValues", lineup, iteration, true));
        }
}

std::vector<std::string> RegularFilesUnder(const fs::path& root)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The sample blocks of a raw file: each sample on a line of its own, each
// block closed by two empty lines. Anything else fails the test.
std::vector<std::vector<int>> SampleBlocks(const std::string& path)
{
    EXPECT_TRUE(fs::exists(path)) << path;
    const std::string text = TestSupport::ReadFile(path);
    std::vector<std::vector<int>> blocks;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\n\n\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << path << ": text after the last block: " << text.substr(at);
            break;
        }
        std::istringstream lines(text.substr(at, end - at));
        std::vector<int> block;
        for (std::string line; std::getline(lines, line);) {
            std::size_t used = 0;
            block.push_back(std::stoi(line, &used));
            EXPECT_EQ(used, line.size()) << path << ": " << line;
        }
        blocks.push_back(std::move(block));
        at = end + 3;
    }
    return blocks;
}

// Single-bin correlation at the receive tone: half the tone's amplitude.
std::complex<double> TonePhasor(const std::vector<int>& samples)
{
    std::complex<double> sum;
    for (std::size_t i = 0; i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) *
               std::polar(1.0, -2 * std::numbers::pi * kToneCyclesPerSample * static_cast<double>(i));
    return sum / static_cast<double>(samples.size());
}

// What the board plays at a pair the program writes: a tone of the scene's
// gain times the distance of the written registers from the optimum, whose
// phasor is half that.
void ExpectBlockRecordedAt(const std::vector<int>& block, int lineup, int key, double dcI, double dcQ)
{
    ASSERT_EQ(block.size(), kStepSamples);
    const auto [bestI, bestQ] = Optimum(lineup, 2 * key / 1000.0);
    const double want =
        4000 * std::hypot(std::trunc(32768 * dcI) / 32768 - bestI, std::trunc(32768 * dcQ) / 32768 - bestQ);
    EXPECT_NEAR(std::abs(TonePhasor(block)), want, 1) << "at (" << dcI << ", " << dcQ << ")";
}

// The "dcI, dcQ" lines of a grid file after its header.
std::vector<std::pair<double, double>> GridPoints(const std::string& path)
{
    std::istringstream lines(TestSupport::ReadFile(path));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Freq \t dcI \t dcQ") << path;
    std::vector<std::pair<double, double>> points;
    while (std::getline(lines, line)) {
        const std::size_t comma = line.find(", ");
        EXPECT_NE(comma, std::string::npos) << path << ": " << line;
        if (comma == std::string::npos)
            break;
        points.emplace_back(std::stod(line.substr(0, comma)), std::stod(line.substr(comma + 2)));
    }
    return points;
}

std::string BestLine(const char* lo, double dcI, double dcQ)
{
    return std::string(lo) + "\t" + std::to_str<double>(dcI) + "\t" + std::to_str<double>(dcQ) + "\n";
}

// Boards whose run writes debug files, with N = 3, under `folder` (a temp
// folder of its own by default, where the test makes the tree).
struct DebugBoard {
    explicit DebugBoard(int chips = 1, const std::string& folder = "")
        : base(folder.empty() ? dir.str() : folder),
          board(chips,
                {{"cal_GetDebuggingData", "1"}, {"cal_DebuggingPrintingsPath", base}, {"cal_Nconstellation", "3"}})
    {
    }
    ~DebugBoard() { CalibrationBlockLib::g_basePath.clear(); }

    std::string Grid(int lineup, int iteration, const char* lo) const
    {
        return base + DebugLineupIteration("/dcIdcQvalues", lineup, iteration, false) + "/" + lo + ".txt";
    }
    std::string Raw(int lineup, int iteration, const char* lo) const
    {
        return base + DebugLineupIteration("/RawDataBeforeW2P", lineup, iteration, true) + "/" + lo + ".txt";
    }
    std::string Best(int lineup, int iteration) const
    {
        return base + DebugLineupIteration("/dcIdcQfinalValues", lineup, iteration, true) +
               "/bestDCIandDCQvalues.txt";
    }
    std::string DynamicRange(const char* lo) const
    {
        return base + "/RawDataBeforeW2P/ResultsAfterLoCalibration/" + lo + ".txt";
    }

    TestSupport::TempDir dir;
    std::string base;
    CalibrationBoard board;
};

}  // namespace

TEST(CalibrationDebugOnBoard, SwitchedOffTheRunTouchesNoFileAndLeavesThePathUnread)
{
    TestSupport::TempDir dir;
    MakeDebugFolders(dir.str());
    const std::string planted =
        TestSupport::WriteFile(dir.str() + "/dcIdcQfinalValues/Lineup0/Iteration1/bestDCIandDCQvalues.txt", "old\n");
    CalibrationBoard board(1, {{"cal_DebuggingPrintingsPath", dir.str()}, {"cal_Nconstellation", "3"}});
    // Only a run that reads the path replaces the folder of the last one.
    CalibrationBlockLib::g_basePath = "folder of an earlier run";

    CalibrationBlockLib::ExecuteCalibration(board.instrument);

    EXPECT_FALSE(CalibrationBlockLib::g_getDebuggingData);
    EXPECT_EQ(CalibrationBlockLib::g_basePath, "folder of an earlier run");
    EXPECT_EQ(RegularFilesUnder(dir.path()), std::vector<std::string>{planted});
    EXPECT_EQ(TestSupport::ReadFile(planted), "old\n");
    EXPECT_EQ(board.Synth(0).GetFreqTable().size(), 3u);
}

TEST(CalibrationDebugOnBoard, EveryPassLeavesItsGridItsStepsInGridOrderAndItsBestPairs)
{
    DebugBoard run;
    MakeDebugFolders(run.base);
    CalibrationBlockLib::ExecuteCalibration(run.board.instrument);

    EXPECT_EQ(TestSupport::ReadFile(run.base + "/dcIdcQvalues/Iteration0/Lineup0/6.08.txt"),
              "Freq \t dcI \t dcQ\n"
              "-0.5, -0.5\n-0.5, 0\n-0.5, 0.5\n0, -0.5\n0, 0\n0, 0.5\n0.5, -0.5\n0.5, 0\n0.5, 0.5\n");
    for (int lineup = 0; lineup < 2; ++lineup) {
        std::string coarseBest = "Freq\tdcI\tdcQ\n";
        std::string fineBest = "Freq\tdcI\tdcQ\n";
        for (const DebugLo& lo : kDebugLos) {
            SCOPED_TRACE(testing::Message() << "lineup " << lineup << ", LO " << lo.text);
            const auto coarse = GridPoints(run.Grid(lineup, 0, lo.text));
            const auto fine = GridPoints(run.Grid(lineup, 1, lo.text));
            ASSERT_EQ(coarse.size(), 9u);
            ASSERT_EQ(fine.size(), 9u);
            // The fine grid is laid around the coarse pass's best point.
            const auto [centreI, centreQ] = fine[4];
            coarseBest += BestLine(lo.text, centreI, centreQ);
            const auto [storedI0, storedQ0, storedI1, storedQ1] = run.board.Stored(0, lo.key);
            fineBest += lineup == 0 ? BestLine(lo.text, storedI0, storedQ0) : BestLine(lo.text, storedI1, storedQ1);
            const auto [bestI, bestQ] = Optimum(lineup, 2 * lo.key / 1000.0);
            EXPECT_NEAR(lineup == 0 ? storedI0 : storedI1, bestI, 1e-3);
            EXPECT_NEAR(lineup == 0 ? storedQ0 : storedQ1, bestQ, 1e-3);

            for (const auto& [iteration, grid] : {std::pair{0, coarse}, std::pair{1, fine}}) {
                SCOPED_TRACE(testing::Message() << "iteration " << iteration);
                const auto blocks = SampleBlocks(run.Raw(lineup, iteration, lo.text));
                ASSERT_EQ(blocks.size(), 9u);
                for (std::size_t j = 0; j < blocks.size(); ++j) {
                    SCOPED_TRACE(j);
                    ExpectBlockRecordedAt(blocks[j], lineup, lo.key, grid[j].first, grid[j].second);
                }
            }
        }
        EXPECT_EQ(TestSupport::ReadFile(run.Best(lineup, 0)), coarseBest);
        EXPECT_EQ(TestSupport::ReadFile(run.Best(lineup, 1)), fineBest);
    }
}

TEST(CalibrationDebugOnBoard, TheDynamicRangePassRecordsEachLoOnceAtTheStoredPairOfEveryChip)
{
    DebugBoard run(2);
    MakeDebugFolders(run.base);
    CalibrationBlockLib::ExecuteCalibration(run.board.instrument);

    for (const DebugLo& lo : kDebugLos) {
        SCOPED_TRACE(lo.text);
        const auto blocks = SampleBlocks(run.DynamicRange(lo.text));
        // Chip after chip, RF source 0 only.
        ASSERT_EQ(blocks.size(), 2u);
        for (int chip = 0; chip < 2; ++chip) {
            SCOPED_TRACE(chip);
            const auto [i0, q0, i1, q1] = run.board.Stored(chip, lo.key);
            const auto [bestI, bestQ] = Optimum(0, 2 * lo.key / 1000.0);
            // The second chip starts afresh: it finds its own optimum.
            EXPECT_NEAR(i0, bestI, 1e-3);
            EXPECT_NEAR(q0, bestQ, 1e-3);
            ExpectBlockRecordedAt(blocks[static_cast<std::size_t>(chip)], 0, lo.key, i0, q0);
        }
        // The pass writes no grid step.
        for (int lineup = 0; lineup < 2; ++lineup)
            EXPECT_EQ(SampleBlocks(run.Raw(lineup, 1, lo.text)).size(), 18u);
    }
}

TEST(CalibrationDebugOnBoard, ASecondRunAppendsReplacesTheGridsAndFindsTheSamePairs)
{
    DebugBoard run;
    MakeDebugFolders(run.base);
    CalibrationBlockLib::ExecuteCalibration(run.board.instrument);
    const auto firstTable = run.board.Synth(0).GetFreqTable();
    std::vector<std::string> firstFiles;
    for (const std::string& path : RegularFilesUnder(run.base))
        firstFiles.push_back(TestSupport::ReadFile(path));

    // The first run left the DC-I/Q flag set: the grid passes still measure.
    ASSERT_TRUE(run.board.Synth(0).GetDciDcqFlag());
    CalibrationBlockLib::ExecuteCalibration(run.board.instrument);

    const auto secondTable = run.board.Synth(0).GetFreqTable();
    ASSERT_EQ(secondTable.size(), firstTable.size());
    for (const auto& [key, pairs] : firstTable) {
        SCOPED_TRACE(key);
        const auto& again = secondTable.at(key);
        EXPECT_NEAR(std::get<0>(again), std::get<0>(pairs), 1e-3);
        EXPECT_NEAR(std::get<1>(again), std::get<1>(pairs), 1e-3);
        EXPECT_NEAR(std::get<2>(again), std::get<2>(pairs), 1e-3);
        EXPECT_NEAR(std::get<3>(again), std::get<3>(pairs), 1e-3);
    }
    const std::vector<std::string> files = RegularFilesUnder(run.base);
    ASSERT_EQ(files.size(), firstFiles.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f]);
        const std::string text = TestSupport::ReadFile(files[f]);
        if (files[f].find("/dcIdcQvalues/") != std::string::npos) {
            EXPECT_EQ(text, firstFiles[f]);
            continue;
        }
        // Everything else grows behind the first run's text.
        EXPECT_EQ(text.substr(0, firstFiles[f].size()), firstFiles[f]);
        if (files[f].find("/dcIdcQfinalValues/") != std::string::npos) {
            const std::string again = text.substr(firstFiles[f].size());
            EXPECT_EQ(again.rfind("Freq\tdcI\tdcQ\n", 0), 0u) << again;
            EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 4);
        }
    }
    for (const DebugLo& lo : kDebugLos) {
        SCOPED_TRACE(lo.text);
        // With the flag set each grid pass ends its LO with a step at the
        // result's pair; the dynamic-range pass gains its second block.
        EXPECT_EQ(SampleBlocks(run.Raw(1, 0, lo.text)).size(), 9u + 10u);
        EXPECT_EQ(SampleBlocks(run.DynamicRange(lo.text)).size(), 2u);
    }
}

TEST(CalibrationDebugOnBoard, MissingFoldersLeaveTheTablesAsASwitchedOffRunDoes)
{
    // One board at a time: the rigs share the process's database.
    MedusanAnalogSynthModule::DcTable want;
    {
        CalibrationBoard reference(1, {{"cal_Nconstellation", "3"}});
        CalibrationBlockLib::ExecuteCalibration(reference.instrument);
        want = reference.Synth(0).GetFreqTable();
    }
    ASSERT_EQ(want.size(), 3u);

    TestSupport::TempDir dir;
    const std::string plain = TestSupport::WriteFile(dir.file("plain.txt"), "");
    for (const std::string& base : {dir.file("absent/deeper"), plain + "/below"}) {
        SCOPED_TRACE(base);
        DebugBoard run(1, base);
        CalibrationBlockLib::ExecuteCalibration(run.board.instrument);
        EXPECT_EQ(CalibrationBlockLib::g_basePath, base);
        EXPECT_EQ(run.board.Synth(0).GetFreqTable(), want);
        EXPECT_TRUE(run.board.Synth(0).GetDciDcqFlag());
        EXPECT_EQ(RegularFilesUnder(dir.path()), std::vector<std::string>{plain});
        EXPECT_FALSE(fs::exists(dir.file("absent")));
    }
}
