/*
 * Builds a Scene that identifies the page a chip is running and the record a recording belongs to,
 * then asks a PortScene for the tone's amplitude at that record's frequency and group index.
 */
#include "softboard/SceneMap.h"

#include <algorithm>
#include <memory>

#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/RecordingUtils/Impl/SamplingParams.h"
#include "Libraries/sequencer_compiler/SeqPage.h"

namespace SoftBoard {

namespace {

constexpr uint32_t kProgramMemory = 0x40000;

}  // namespace

ScenePage PageOf(const SeqPage& page)
{
    return ScenePage{page.codeWords, page.records};
}

ScenePage PageOf(const CompilerOutput& output)
{
    return ScenePage{output.codeWords, output.records};
}

Scene MapScene(std::vector<ScenePage> pages, const Korvat::Recording::SamplingParams& sampling,
               std::function<int(int localPort)> globalPort, PortScene scene)
{
    // One shared read-only vector serves every copy of the returned Scene.
    const auto shared = std::make_shared<const std::vector<ScenePage>>(std::move(pages));
    const double ifFrequency = sampling.ifFrequency_Mhz;
    return [shared, ifFrequency, globalPort = std::move(globalPort),
            scene = std::move(scene)](const RecordingContext& at) -> std::optional<Tone> {
        for (const ScenePage& page : *shared) {
            const auto size = static_cast<uint32_t>(page.codeWords.size());
            // The first page whose code matches program memory decides; if it has no fitting
            // record, no tone is returned and later pages are not tried.
            if (at.chip.PeekWords(kProgramMemory, size) != page.codeWords)
                continue;
            uint32_t start = 0;
            for (RecordObject* record : page.records) {
                // Start addresses accumulate segment sizes: sizes 40 and 60 give starts 0 and 40.
                const uint32_t here = start;
                start += record->GetSegmentSize();
                const std::vector<int>& ports = record->GetRxPorts();
                if (here != at.startAddress || std::find(ports.begin(), ports.end(), at.localPort) == ports.end())
                    continue;
                const auto* index = dynamic_cast<const RecBlockSweepIndex*>(record->GetSweepIndex());
                const double rate = record->GetRxMemorySampleFrequency();
                // A sweep index of another type or a non-positive rate leaves the record without a
                // tone.
                if (index == nullptr || rate <= 0)
                    return std::nullopt;
                // Cycles per sample is the IF over the record's rate: 10 over 60 gives 1/6.
                return Tone{scene(index->GetFreqIndex(), index->GetGroupIndex(), globalPort(at.localPort)),
                            ifFrequency / rate};
            }
            return std::nullopt;
        }
        return std::nullopt;
    };
}

}  // namespace SoftBoard
