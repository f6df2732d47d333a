#pragma once

#include <memory>
#include <vector>

#include "Core/xCore/xCore.Shared/Commands/ITuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MultiBandFrequencyRangeTable.h"

// The band the last TuneFrequency of a build chose; none when made.
class MultiBandTuneFrequencyParameters : public CommandToken {
public:
    std::shared_ptr<FrequencyRangeInfo> band;
};

// Hands every frequency to the tune-frequency command of the first band of
// "MultiBandFrequencyRangeTable" that holds it, and each delta to the command
// of the build's last band. The served commands keep their own tokens.
class MultiBandTuneFrequencyCommand : public ITuneFrequencyCommand {
public:
    explicit MultiBandTuneFrequencyCommand(CommandInfo& info);
    ~MultiBandTuneFrequencyCommand() override;

    static std::unique_ptr<ICommand> BuildMultiBandTuneFrequencyCommand(CommandInfo& info);

    // Replaces the bands only once every band's command is found: an unknown
    // id raises the model's 0x50015, a command that is not a plain or
    // internal tune-frequency command 0xE004D naming the id.
    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument&) override {}
    // Every band's command's init, in band order, repeated for a command
    // serving several bands.
    PILFunc Initialize() override;
    CommandToken* CreateToken() override;
    // A frequency in no band raises 0xA0002 naming it; the build's band stays.
    PILFunc TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>& ports, Korvat::RFSource rfSource,
                          bool flag) override;
    // Before any band was chosen in the build: 0xA0002 naming the delta.
    PILFunc TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>& ports, Korvat::RFSource rfSource,
                               bool flag) override;
    // Empty: the bands' commands are not asked.
    PILFunc ClosePLLs(Context& ctx) override;

    const std::vector<std::shared_ptr<FrequencyRangeInfo>>& GetBands() const { return bands; }

private:
    std::vector<std::shared_ptr<FrequencyRangeInfo>> bands;
};
