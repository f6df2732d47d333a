// Step-CW phasor extraction of one 256-sample segment against an Eigen dot
// product of the same samples with the same cosine and sine tables. Prints
// the ratio.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepStepCWDataParser.h"
#include "support/RatioMain.h"

namespace {

// kIf / kFs = 2.5 / 40 = 1/16, so the tables in Segment complete one cycle every 16 samples, and
// 256 samples hold exactly 16 cycles.
constexpr int kSamples = 256;
constexpr double kFs = 40.0;
constexpr double kIf = 2.5;

// ToPhasor reads no mapping.
class NoMapping : public Korvat::Recording::IPortAntennaMapper {
public:
    const std::vector<Korvat::Interface::PortPair>& GetPortPairs() const override { return ports; }
    const std::vector<Korvat::Interface::PortPair>& GetPortPairsWithRef() const override { return ports; }
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs() const override { return antennas; }
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairsWithRef() const override { return antennas; }
    std::size_t GetGroupsCount() const override { return 1; }
    int GetGroupIndex(int, int) const override { return 0; }
    int GetGroupMasterChip(int) const override { return 0; }
    const std::vector<int>& GetGroupTxPorts(int) const override { return list; }
    const std::vector<int>& GetGroupRxPorts(int) const override { return list; }
    const std::vector<int>& GetGroupBypassPorts(int) const override { return list; }
    int AntennaToPort(int) const override { return 0; }
    int PortToAntenna(int) const override { return 0; }

private:
    // The getters return references, so these empty vectors live in the mapper itself rather than
    // as temporaries.
    std::vector<Korvat::Interface::PortPair> ports;
    std::vector<Korvat::Interface::AntennaPair> antennas;
    std::vector<int> list;
};

struct Segment {
    // mapping is declared before parser so that it is constructed first, since parser receives it
    // by reference in its initializer.
    NoMapping mapping;
    RecordingSweepStepCWDataParser parser{kIf, 2, 1.5, 1024, 1, 1, 1, mapping};
    std::vector<int16_t> samples = std::vector<int16_t>(kSamples);
    Eigen::VectorXd inPhase{kSamples};
    Eigen::VectorXd quadrature{kSamples};
    // Built from the same 1.5, 2 and 1024 passed to the parser, so Reference scales its sums the
    // way the check in TheSegment expects ToPhasor to.
    double scale = 1.0 / (0.5 * 1.5 * 2 * 1024);

    Segment()
    {
        std::mt19937 random(5);
        std::uniform_int_distribution<int> value(-32768, 32767);
        for (int16_t& s : samples) s = static_cast<int16_t>(value(random));
        // omega = 2 pi x 2.5 / 40 = pi / 8 radians per sample. The quadrature table holds the
        // negated sine.
        const double omega = 6.283185307179586 * kIf / kFs;
        for (int i = 0; i < kSamples; ++i) {
            inPhase(i) = std::cos(omega * i);
            quadrature(i) = -std::sin(omega * i);
        }
    }

    std::complex<double> Reference() const
    {
        // Map views the int16 samples without copying, but cast builds a fresh double vector on
        // every call, so EigenDot times that conversion as well as the two dot products.
        const Eigen::VectorXd x =
            Eigen::Map<const Eigen::Matrix<int16_t, Eigen::Dynamic, 1>>(samples.data(), kSamples).cast<double>();
        return {x.dot(inPhase) / kSamples * scale, x.dot(quadrature) / kSamples * scale};
    }

    std::complex<double> Project()
    {
        std::vector<std::complex<double>> out(1);
        parser.ToPhasor(samples.data(), kSamples, kFs, false, 0, out);
        return out[0];
    }
};

Segment& TheSegment()
{
    static Segment segment;
    // Runs once, on the first call: ToPhasor and the reference must agree within 1e-12, or the
    // process exits before anything is timed.
    static const bool checked = [] {
        const std::complex<double> a = segment.Project();
        const std::complex<double> b = segment.Reference();
        if (std::abs(a - b) > 1e-12) {
            std::fprintf(stderr, "ToPhasor and the Eigen reference differ: %g\n", std::abs(a - b));
            std::exit(1);
        }
        return true;
    }();
    (void)checked;
    return segment;
}

void StepCwToPhasor(benchmark::State& state)
{
    Segment& segment = TheSegment();
    // out is allocated once outside the loop, so, unlike Project, the timed loop allocates
    // nothing.
    std::vector<std::complex<double>> out(1);
    for (auto _ : state) {
        segment.parser.ToPhasor(segment.samples.data(), kSamples, kFs, false, 0, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void EigenDot(benchmark::State& state)
{
    Segment& segment = TheSegment();
    for (auto _ : state) {
        std::complex<double> phasor = segment.Reference();
        benchmark::DoNotOptimize(phasor);
    }
}

BENCHMARK(StepCwToPhasor);
BENCHMARK(EigenDot);

}  // namespace

int main(int argc, char** argv)
{
    return BenchSupport::RunAndPrintRatio(argc, argv, "StepCwToPhasor", "EigenDot", "step-CW ToPhasor / Eigen dot");
}
