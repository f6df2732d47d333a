// 1000 sweep steps of IL as the sweep builder makes them (the chip's port
// states, the transmit NCO frequency and one recording call, each merged into
// the sweep's function) against as many plain register writes appended to
// one IL function.
#include <benchmark/benchmark.h>

#include "Core/xCore/xCore.Shared/Modules/MedusanRxLineupModule.h"
#include "Core/xCore/xCore.Shared/Modules/TRModule.h"
#include "Core/xCore/xCore.Shared/Modules/TxLineupModule.h"
#include "modules/ChipRig.h"
#include "support/RatioMain.h"

namespace {

// Both benchmarks report iterations times kSteps items, so their rates compare per step.
constexpr int kSteps = 1000;

// A chip rig with the TR, Tx lineup and Medusan Rx lineup modules under the names the benchmarks
// look up. It is built once per benchmark, outside the timed loop.
struct Rig {
    Rig()
    {
        rig.rows.modules.push_back(ChipTest::ModuleRow("M0_tr", "TRModule"));
        rig.rows.modules.push_back(ChipTest::ModuleRow("M0_tx", "TxLineupModule"));
        rig.rows.modules.push_back(ChipTest::ModuleRow("M0_rx", "MedusanRxLineupModule"));
        rig.Build();
    }
    ChipTest::ChipRig rig;
};

// The commands one step appends.
std::size_t CommandsPerStep(TRModule& tr, TxLineupModule& tx, MedusanRxLineupModule& rx)
{
    // Builds one step from the same three calls as BM_SweepSteps and counts its commands.
    // BM_PlainWrites then appends that many writes per step.
    std::vector<PortState> states(24, PORT_STATE_RX);
    std::vector<Korvat::RFSource> sources(24, Korvat::RF_SOURCE_1);
    ILFunction step;
    step.Add(tr.SetPortState(states, sources));
    step.Add(tx.SetNCOFreq(Korvat::RF_SOURCE_0, 10.0, true, false));
    rx.OnBuildSweepBegin();
    PILFunc record = rx.DoRecord(960, ADC_SELECT_ADC0, 160);
    // Nothing compiles this step either, so the recording's called functions are freed, as in
    // BM_SweepSteps.
    for (const auto& [tag, called] : record->GetCalledFuncs())
        delete called;
    step.Add(std::move(record));
    rx.OnBuildSweepBegin();
    return static_cast<std::size_t>(step.GetCommands().Count());
}

void BM_SweepSteps(benchmark::State& state)
{
    Rig r;
    auto& tr = r.rig.Module<TRModule>("M0_tr");
    auto& tx = r.rig.Module<TxLineupModule>("M0_tx");
    auto& rx = r.rig.Module<MedusanRxLineupModule>("M0_rx");
    std::vector<PortState> states(24, PORT_STATE_RX);
    std::vector<Korvat::RFSource> sources(24, Korvat::RF_SOURCE_1);
    // Only port 0 transmits, from source 0; all other ports receive on source 1.
    states[0] = PORT_STATE_TX;
    sources[0] = Korvat::RF_SOURCE_0;
    for (auto _ : state) {
        // Each iteration starts a new sweep build on the Rx module before appending three calls
        // per step.
        rx.OnBuildSweepBegin();
        ILFunction sweep;
        for (int i = 0; i < kSteps; ++i) {
            sweep.Add(tr.SetPortState(states, sources));
            // The NCO frequency moves each step: step 0 asks for 10.0 and step 999 for 19.99.
            sweep.Add(tx.SetNCOFreq(Korvat::RF_SOURCE_0, 10.0 + i * 0.01, true, false));
            sweep.Add(rx.DoRecord(960, ADC_SELECT_ADC0, 160));
        }
        // Nothing compiles this sweep: its one recording function is freed here.
        for (const auto& [tag, called] : sweep.GetCalledFuncs())
            delete called;
        benchmark::DoNotOptimize(sweep.GetCommands().Count());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSteps);
}

void BM_PlainWrites(benchmark::State& state)
{
    Rig r;
    const std::size_t perStep = CommandsPerStep(r.rig.Module<TRModule>("M0_tr"), r.rig.Module<TxLineupModule>("M0_tx"),
                                                r.rig.Module<MedusanRxLineupModule>("M0_rx"));
    for (auto _ : state) {
        ILFunction sweep;
        for (int i = 0; i < kSteps; ++i)
            for (std::size_t c = 0; c < perStep; ++c)
                sweep.Write(static_cast<uint32_t>(0x4000 + c), static_cast<int32_t>(i & 0xFFFF));
        benchmark::DoNotOptimize(sweep.GetCommands().Count());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSteps);
    // Shows the per-step command count the plain writes were sized by.
    state.counters["commandsPerStep"] = static_cast<double>(perStep);
}

}  // namespace

BENCHMARK(BM_SweepSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrites)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Runs both benchmarks and prints the time of BM_SweepSteps over BM_PlainWrites under the
    // given label.
    return BenchSupport::RunAndPrintRatio(argc, argv, "BM_SweepSteps", "BM_PlainWrites",
                                          "1000 sweep steps of module IL / as many plain writes");
}
