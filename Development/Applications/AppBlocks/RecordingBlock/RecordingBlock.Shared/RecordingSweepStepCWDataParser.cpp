#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepStepCWDataParser.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr ErrorsList STEP_CW_OUT_OF_RANGE = 0xE;

constexpr double STEP_CW_TWO_PI = 6.283185307179586;

// cos(w i) and -sin(w i) for one segment length, sample rate and tone. A
// table never changes once published, so a parse on another thread can keep
// reading the one it took while a new one replaces it.
struct CorrelationTable {
    int n;
    double fs;
    double fw;
    std::vector<double> inPhase;
    std::vector<double> quadrature;

    // A NaN never matches, as with any comparison.
    bool Matches(int n_, double fs_, double fw_) const { return n == n_ && fs == fs_ && fw == fw_; }
};

std::shared_ptr<const CorrelationTable> Build(int n, double fs, double fw)
{
    auto table = std::make_shared<CorrelationTable>();
    table->n = n;
    table->fs = fs;
    table->fw = fw;
    const double omega = STEP_CW_TWO_PI * fw / fs;
    table->inPhase.resize(n);
    table->quadrature.resize(n);
    for (int i = 0; i < n; ++i) {
        table->inPhase[i] = std::cos(omega * i);
        table->quadrature[i] = -std::sin(omega * i);
    }
    return table;
}

// One table for the process, shared by every step-CW parser; each thread
// keeps the one it used last, so the steady state takes no lock.
std::mutex sharedTableMutex;
std::shared_ptr<const CorrelationTable> sharedTable;
thread_local std::shared_ptr<const CorrelationTable> threadTable;

const CorrelationTable& TableFor(int n, double fs, double fw)
{
    if (!threadTable || !threadTable->Matches(n, fs, fw)) {
        std::lock_guard<std::mutex> lock(sharedTableMutex);
        if (!sharedTable || !sharedTable->Matches(n, fs, fw)) sharedTable = Build(n, fs, fw);
        threadTable = sharedTable;
    }
    return *threadTable;
}

}  // namespace

RecordingSweepStepCWDataParser::RecordingSweepStepCWDataParser(double ifFrequencyMhz, int numAveragingExt,
                                                               double digitalGain, int normalization, int numChips,
                                                               uint64_t numGroups, uint64_t numFrequencies,
                                                               const Korvat::Recording::IPortAntennaMapper& mapper)
    : RecordingSweepDataParser(ifFrequencyMhz, numAveragingExt, digitalGain, normalization, numChips, numGroups,
                               mapper)
{
    phasorsPerPair = static_cast<int>(numFrequencies);
}

void RecordingSweepStepCWDataParser::ToPhasor(const int16_t* samples, int n, double fs, bool accumulate, int index,
                                              PhasorList& out) const
{
    if (index < 0 || static_cast<size_t>(index) >= out.size())
        Raise(STEP_CW_OUT_OF_RANGE, "ToPhasor", "Frequency index outside the phasor list");
    const CorrelationTable& table = TableFor(n, fs, waveformFrequencyMhz);
    double si = 0;
    double sq = 0;
    for (int i = 0; i < n; ++i) {
        const double x = samples[i];
        si += x * table.inPhase[i];
        sq += x * table.quadrature[i];
    }
    const std::complex<double> phasor((si / n) * phasorScale, (sq / n) * phasorScale);
    if (accumulate)
        out[index] += phasor;
    else
        out[index] = phasor;
}
