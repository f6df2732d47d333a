/*
 * Routes tuning requests to the tune-frequency commands listed per band in the instrument's
 * MultiBandFrequencyRangeTable. AcquireModelResources reads the bands, resolves each band's
 * command in the model and only then stores the list, and Initialize chains those commands' init
 * code. TuneFrequency picks the first band that holds the frequency, records it in the build's
 * token and emits that command's IL. TuneDeltaFrequency reuses the recorded band, so it needs an
 * earlier TuneFrequency in the same build.
 */
#include "Core/xCore/xCore.Shared/Commands/MultiBandTuneFrequencyCommand.h"

#include <string>

#include "Core/xCore/xCore.Shared/Commands/CommandCode.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Libraries/ProjectUtils/XException.h"

// File-private helpers, in a namespace of their own so that a batched
// compile of several sources never meets two of one name.
namespace TuneMultiBand {

constexpr ErrorsList BAD_FREQUENCY = 0xA0002;
constexpr ErrorsList NOT_A_TUNE_COMMAND = 0xE004D;

MultiBandTuneFrequencyParameters& TokenOf(ISequencerCommand& command, Context& ctx)
{
    // The token comes from this class's CreateToken, so the cast holds when the helper is called
    // with this command.
    return static_cast<MultiBandTuneFrequencyParameters&>(*command.GetCommandToken(ctx));
}

}  // namespace TuneMultiBand

MultiBandTuneFrequencyCommand::MultiBandTuneFrequencyCommand(CommandInfo& info) : ITuneFrequencyCommand(info) {}

MultiBandTuneFrequencyCommand::~MultiBandTuneFrequencyCommand() = default;

std::unique_ptr<ICommand> MultiBandTuneFrequencyCommand::BuildMultiBandTuneFrequencyCommand(CommandInfo& info)
{
    return std::make_unique<MultiBandTuneFrequencyCommand>(info);
}

void MultiBandTuneFrequencyCommand::AcquireModelResources(IInstrumentModel& model)
{
    std::vector<std::shared_ptr<FrequencyRangeInfo>> read =
        MultiBandFrequencyRangeTable(model.GetInstrumentID()).GetAllFrequencyRangeInfo();
    for (const std::shared_ptr<FrequencyRangeInfo>& band : read) {
        ISequencerCommand* command = model.GetSequencerCommandByAppName(band->appId);
        // A band served by another multi-band command could hand a frequency
        // round in a circle; the bands name the commands that tune.
        auto* tune = dynamic_cast<ITuneFrequencyCommand*>(command);
        // A null lookup also fails the first test, since dynamic_cast of a null pointer gives
        // null.
        if (tune == nullptr || dynamic_cast<MultiBandTuneFrequencyCommand*>(command) != nullptr)
            RaiseXException(0, TuneMultiBand::NOT_A_TUNE_COMMAND, 0, band->appId, __FILE__, "AcquireModelResources",
                            __LINE__);
        // Several bands may name one command, and each of them gets the same pointer.
        band->command = tune;
    }
    bands = std::move(read);
}

PILFunc MultiBandTuneFrequencyCommand::Initialize()
{
    PILFunc il = NEW_COMMAND_IL("virtual PILFunc MultiBandTuneFrequencyCommand::Initialize()");
    // Each command was checked non-null when it was bound. With no bands, the IL is empty.
    for (const std::shared_ptr<FrequencyRangeInfo>& band : bands)
        il->Add(band->command->Initialize());
    return il;
}

CommandToken* MultiBandTuneFrequencyCommand::CreateToken()
{
    return new MultiBandTuneFrequencyParameters();
}

PILFunc MultiBandTuneFrequencyCommand::TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>& ports,
                                                     Korvat::RFSource rfSource, bool flag)
{
    for (const std::shared_ptr<FrequencyRangeInfo>& band : bands) {
        // The test is half-open, so a frequency equal to one band's end falls to a band starting
        // there. Example: with [100,200) and [200,300), 200 goes to the second. Overlapping bands
        // resolve to the first in table order.
        if (!(band->start <= frequencyMHz && frequencyMHz < band->end))
            continue;
        // The band is recorded before its command is asked, so later deltas in this build go to
        // the same command.
        TuneMultiBand::TokenOf(*this, ctx).band = band;
        PILFunc il = NEW_COMMAND_IL(
            "virtual PILFunc MultiBandTuneFrequencyCommand::TuneFrequency(Context&, double, std::vector<int>&, "
            "Korvat::RFSource, bool)");
        il->Add(band->command->TuneFrequency(ctx, frequencyMHz, ports, rfSource, flag));
        return il;
    }
    RaiseXException(1, TuneMultiBand::BAD_FREQUENCY, 0, std::to_str(frequencyMHz), __FILE__, "TuneFrequency",
                    __LINE__);
}

PILFunc MultiBandTuneFrequencyCommand::TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>& ports,
                                                          Korvat::RFSource rfSource, bool flag)
{
    // The delta is passed on unchanged, and the resulting frequency is not checked against the
    // band's range.
    const std::shared_ptr<FrequencyRangeInfo> band = TuneMultiBand::TokenOf(*this, ctx).band;
    if (!band)
        RaiseXException(1, TuneMultiBand::BAD_FREQUENCY, 0, std::to_str(deltaMHz), __FILE__, "TuneDeltaFrequency",
                        __LINE__);
    PILFunc il =
        NEW_COMMAND_IL("virtual PILFunc MultiBandTuneFrequencyCommand::TuneDeltaFrequency(Context&, double, "
                       "std::vector<int>&, Korvat::RFSource, bool)");
    il->Add(band->command->TuneDeltaFrequency(ctx, deltaMHz, ports, rfSource, flag));
    return il;
}

PILFunc MultiBandTuneFrequencyCommand::ClosePLLs(Context&)
{
    return NEW_COMMAND_IL("virtual PILFunc MultiBandTuneFrequencyCommand::ClosePLLs(Context&)");
}
