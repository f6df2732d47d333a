#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/ISweepExecutor.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepStepCWDataParser.h"
#include "Libraries/LibraryServices/SlotId.h"
#include "golden_il/IlScript.h"
#include "recordingblock/SweepBuilderRig.h"

class SeqPage;
namespace SoftBoard {
class Chip;
}

namespace ExecutorTest {

struct RigOptions {
    // Sweep pages of each chip (the number of chips is the list's length).
    std::vector<int> pages{};
    std::vector<std::pair<std::string, std::string>> general{};
    int averaging = 1;
    unsigned frameLock = 0;
    // IL script put before every page's record.
    std::string pageCode{};
    // Samples per port of every record.
    int samples = 8;
};

// Chips of the device database on software boards (one chip per board), each
// with a compiled init page and a sweep of `pages[c]` pages recording local
// ports 1 and 2 once per page (record k of a chip: frequency index k of group
// 0). The chips run no code unless the test makes them interpret: a started
// run ends after the status reads the test sets; the receive memory holds a
// tone at the IF, the pages' trace pointers say they hold no device traces.
// A step-CW parser over the one group; "ExecChipByChip" 1 among the general
// parameters compiles each chip on its own, as a chip-by-chip build does.
struct ExecutorRig {
    static constexpr double kFs = 4.0;  // receive-memory sample rate; the IF is 1

    explicit ExecutorRig(RigOptions options);
    ~ExecutorRig();

    RecordingSweepBuilder& builder() { return *rig.builder; }
    SoftBoard::Chip& Chip(int c);

    template <typename Executor>
    std::unique_ptr<Executor> Make()
    {
        return std::make_unique<Executor>(instrument, &builder(), parser.get(), mapper);
    }
    std::unique_ptr<ISweepExecutor> Make(bool chipByChipExecutor);
    // The init programs run, and a clean log.
    void Init(ISweepExecutor& executor);
    // One frame through the executor, as the block records it.
    Korvat::SlotId Frame(ISweepExecutor& executor);
    // The bus requests holding any of `parts`, in order.
    std::vector<std::string> Requests(const std::vector<std::string>& parts) const;
    // Chip 1 without its last page, as a chip-by-chip build can leave it.
    void DropLastPageOfChip1();

    RigOptions options;
    int chips;
    bool chipByChip;
    std::vector<std::unique_ptr<IlScript>> scripts;
    SweepBuilderTest::SweepRig rig;
    SweepBuilderTest::FixedMapper mapper;
    IConnectedInstrument* instrument = nullptr;
    std::unique_ptr<RecordingSweepStepCWDataParser> parser;

private:
    void Compile();
    PILFunc Take(const std::string& text);
    void ClearTraces(int c, SeqPage& page);
};

}  // namespace ExecutorTest
