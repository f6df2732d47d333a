// Frames per second of the device recorder on two software boards (one chip
// each, the all-chips executor), the chips' loads and reads over USB one
// after the other against the same steps on a parallel loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Libraries/Device/DeviceAccessor.h"
#include "Libraries/Recorder/Impl/Recorder.h"
#include "Libraries/Recorder/Impl/RecorderFactory.h"
#include "boardscene/BoardScene.h"
#include "support/RatioMain.h"

namespace {

void RecordFrames(benchmark::State& state, bool parallelUsb)
{
    BoardScene::RigOptions options;
    options.boards = 2;
    options.profileSql = {BoardScene::ProfileSql(BoardScene::TwoGroupsTwoBoards())};
    options.extra = {{"mcUseParallelUSBTransactions", parallelUsb ? "1" : "0"}};
    BoardScene::BoardsRig rig(options);
    const Korvat::Id device = rig.StartDevice();
    auto objs = Korvat::Recording::RecorderFactory(rig.services.services).CreateRecorder(rig.accessor, device, std::string("Sensor"));
    auto& recorder = dynamic_cast<Korvat::Recording::Recorder&>(*objs->recorder);
    BoardScene::CachedScenes scenes;
    if (scenes.Arm(rig.CacheFolder(), recorder.GetSamplingParams(), rig.Chips()) == 0)
        throw std::runtime_error("no compiled-code cache file");
    recorder.Start();
    for (auto _ : state) benchmark::DoNotOptimize(recorder.Record(false));
    recorder.Stop();
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}

void SerialUsb(benchmark::State& state)
{
    RecordFrames(state, false);
}

void ParallelUsb(benchmark::State& state)
{
    RecordFrames(state, true);
}

// A fixed number of frames: each run sets up its own device.
BENCHMARK(SerialUsb)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParallelUsb)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return BenchSupport::RunAndPrintRatio(argc, argv, "ParallelUsb/iterations:200/real_time",
                                          "SerialUsb/iterations:200/real_time",
                                          "frame time, parallel USB / serial USB");
}
