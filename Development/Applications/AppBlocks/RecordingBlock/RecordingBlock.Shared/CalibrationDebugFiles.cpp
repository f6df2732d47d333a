// The LO leakage calibration's debug files. Folders are never created: a
// file that cannot be opened is skipped and the calibration goes on.
#include <fstream>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CalibrationBlockLib.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"

namespace {

std::string CalibrationFrequencyText(double loFrequencyGHz)
{
    return std::to_str<double>(loFrequencyGHz);
}

}  // namespace

void CalibrationBlockLib::PrintBuffer(const int16_t* samples, const std::string& path, int n)
{
    // Appends, so each call adds one block to the file; the extra newline before the flush leaves
    // a blank line between blocks.
    std::ofstream out(path, std::ios::app);
    if (!out)
        return;
    for (int i = 0; i < n; ++i)
        out << samples[i] << '\n';
    // The trailing '\n' plus std::endl leave one empty line after the last sample and flush the
    // block to the file.
    out << '\n' << std::endl;
}

void CalibrationBlockLib::PrintDCIandDCQvalues(std::vector<double> dcIValues, std::vector<double> dcQValues,
                                               const std::string& path)
{
    // Truncates, so each call rewrites the file with only the grid it is given.
    std::ofstream out(path, std::ios::trunc);
    if (!out)
        return;
    out << "Freq \t dcI \t dcQ" << std::endl;
    // Each row is one grid point as "dcI, dcQ"; rows stop at the shorter of the two lists.
    for (std::size_t j = 0; j < dcIValues.size() && j < dcQValues.size(); ++j)
        out << dcIValues[j] << ", " << dcQValues[j] << "\n";
}

void CalibrationBlockLib::PrintCalValues(double frequency, double dcI, double dcQ, const std::string& path)
{
    // Appends one tab-separated line per call, under the header that PrintCalHeader wrote for the
    // pass.
    std::ofstream out(path, std::ios::app);
    if (!out)
        return;
    out << std::to_str<double>(frequency) << '\t' << std::to_str<double>(dcI) << '\t' << std::to_str<double>(dcQ)
        << std::endl;
}

void CalibrationBlockLib::PrintCalHeader(const std::string& path)
{
    std::ofstream out(path, std::ios::app);
    if (out)
        out << "Freq\tdcI\tdcQ" << std::endl;
}

std::string CalibrationBlockLib::GridFilePath(int iteration, int lineup, double loFrequencyGHz)
{
    // Grid files nest the iteration folder above the lineup folder; the raw-step and best-value
    // paths nest them the other way round.
    return g_basePath + "/dcIdcQvalues/Iteration" + std::to_str<int>(iteration) + "/Lineup" +
           std::to_str<int>(lineup) + "/" + CalibrationFrequencyText(loFrequencyGHz) + ".txt";
}

std::string CalibrationBlockLib::RawStepFilePath(int lineup, int iteration, double loFrequencyGHz)
{
    return g_basePath + "/RawDataBeforeW2P/Lineup" + std::to_str<int>(lineup) + "/Iteration" +
           std::to_str<int>(iteration) + "/" + CalibrationFrequencyText(loFrequencyGHz) + ".txt";
}

std::string CalibrationBlockLib::BestValuesFilePath(int lineup, int iteration)
{
    return g_basePath + "/dcIdcQfinalValues/Lineup" + std::to_str<int>(lineup) + "/Iteration" +
           std::to_str<int>(iteration) + "/bestDCIandDCQvalues.txt";
}

std::string CalibrationBlockLib::DynamicRangeFilePath(double loFrequencyGHz)
{
    // There is no lineup or iteration in this path, so every pass that records the same LO appends
    // to one file.
    return g_basePath + "/RawDataBeforeW2P/ResultsAfterLoCalibration/" + CalibrationFrequencyText(loFrequencyGHz) +
           ".txt";
}
