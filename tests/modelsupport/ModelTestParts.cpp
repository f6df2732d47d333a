/*
 * Implements the recording test parts. Each module and command appends "<AppID> <operation>" to a
 * process-wide event list, then throws std::runtime_error if that operation name is in the failing
 * set. A test can therefore read the order of the phases across parts and make any phase fail.
 * Destructors append "<AppID> destroyed", so teardown order shows as well. RegisterModule and
 * RecordingInitCommand also reach real boards through DeviceProtocol: the first in its device
 * phase, the second during the reset.
 */
#include "modelsupport/ModelTestParts.h"

#include <stdexcept>

#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"

namespace ModelTest {

// A function-local static is built on first use, so parts in other translation units can record
// during static setup without depending on initialization order.
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

std::set<std::string>& Failing()
{
    static std::set<std::string> failing;
    return failing;
}

// Zeroes the live-token count outright, so call it when no CountingToken is alive; a token deleted
// afterwards would take the count below zero.
void Reset()
{
    Events().clear();
    Failing().clear();
    CountingToken::live = 0;
}

namespace {

// The event is recorded before the throw, so a failing phase still appears in Events(). The match
// is on the operation name alone. For example, with "AcquireDeviceResources" in Failing(), every
// part's device phase records its line and then throws.
void Note(const std::string& appId, const std::string& operation)
{
    Events().push_back(appId + " " + operation);
    if (Failing().count(operation))
        throw std::runtime_error(appId + " failed " + operation);
}

}  // namespace

RegisterModule::RegisterModule(HWModuleInfo& info) : IHWModule(info) {}

RegisterModule::~RegisterModule()
{
    Events().push_back(GetAppID() + " destroyed");
}

std::unique_ptr<IHWModule> RegisterModule::Build(HWModuleInfo& info)
{
    return std::make_unique<RegisterModule>(info);
}

// Returns a non-null but empty ILFunction, so callers get IL with no instructions rather than
// none.
PILFunc RegisterModule::Initialize()
{
    return PILFunc(new ILFunction());
}

void RegisterModule::OnBuildSweepBegin()
{
    Note(GetAppID(), "OnBuildSweepBegin");
}

void RegisterModule::OnBuildSweepEnd()
{
    Note(GetAppID(), "OnBuildSweepEnd");
}

void RegisterModule::AcquireModelResources(IInstrumentModel&)
{
    Note(GetAppID(), "AcquireModelResources");
}

// Note runs first, so a failing phase throws before any board lookup. A UID that the instrument
// does not resolve throws, with the UID in the message.
void RegisterModule::AcquireDeviceResources(IConnectedInstrument& instrument)
{
    Note(GetAppID(), "AcquireDeviceResources");
    board_ = instrument.GetDeviceByID(GetDeviceUID());
    if (!board_)
        throw std::runtime_error(GetAppID() + ": no board " + GetDeviceUID());
    DeviceProtocol protocol(board_);
    // The "Register" parameter is read as a hex number, and the board's reply lands in value_,
    // which RegisterValue() returns.
    protocol.MemRead(parameters_->GetHexValueAsUnsignedInt("Register"), value_);
}

// Keeps its own copy of the AppID, which the destructor and Record use.
RecordingInitCommand::RecordingInitCommand(CommandInfo& info) : DeviceInitCommand(info), appId_(info.AppID) {}

RecordingInitCommand::~RecordingInitCommand()
{
    Events().push_back(appId_ + " destroyed");
}

std::unique_ptr<ICommand> RecordingInitCommand::Build(CommandInfo& info)
{
    return std::make_unique<RecordingInitCommand>(info);
}

void RecordingInitCommand::Record(const std::string& operation)
{
    Note(appId_, operation);
}

void RecordingInitCommand::OnBuildSweepBegin()
{
    Record("OnBuildSweepBegin");
}

void RecordingInitCommand::OnBuildSweepEnd()
{
    Record("OnBuildSweepEnd");
}

void RecordingInitCommand::AcquireModelResources(IInstrumentModel&)
{
    Record("AcquireModelResources");
}

void RecordingInitCommand::AcquireDeviceResources(IConnectedInstrument& instrument)
{
    Record("AcquireDeviceResources");
    // Stores the instrument's device list; ExtResetAllMedusan drives every board in it.
    boards_ = instrument.GetAllDevices();
}

void RecordingInitCommand::Initialize()
{
    Record("Initialize");
}

void RecordingInitCommand::InitializeAllConnectedDevices()
{
    Record("InitializeAllConnectedDevices");
}

void RecordingInitCommand::InitializeAllConnectedMedusans()
{
    Record("InitializeAllConnectedMedusans");
}

// The first loop makes the pin an output (direction 1) and drives it low on every board. Only then
// does the second loop raise it on each, so all boards are low together before any goes high.
void RecordingInitCommand::ExtResetAllMedusan()
{
    Record("ExtResetAllMedusan");
    // With no "ResetPin" parameter the pin is 2. The cast keeps the low byte, so 258 would become
    // 2.
    const auto pin = static_cast<uint8_t>(parameters_->GetValueAsIntOrDefault("ResetPin", 2));
    for (IDeviceCom* board : boards_) {
        DeviceProtocol protocol(board);
        protocol.SetGpioDirection(pin, 1);
        protocol.SetGpioValue(pin, 0);
    }
    for (IDeviceCom* board : boards_) DeviceProtocol(board).SetGpioValue(pin, 1);
}

PlainDeviceCommand::PlainDeviceCommand(CommandInfo& info) : IDeviceCommand(info), appId_(info.AppID) {}

PlainDeviceCommand::~PlainDeviceCommand()
{
    Events().push_back(appId_ + " destroyed");
}

std::unique_ptr<ICommand> PlainDeviceCommand::Build(CommandInfo& info)
{
    return std::make_unique<PlainDeviceCommand>(info);
}

void PlainDeviceCommand::AcquireModelResources(IInstrumentModel&)
{
    Note(appId_, "AcquireModelResources");
}

void PlainDeviceCommand::AcquireDeviceResources(IConnectedInstrument&)
{
    Note(appId_, "AcquireDeviceResources");
}

void PlainDeviceCommand::Initialize()
{
    Note(appId_, "Initialize");
}

// makesTokens_ decides whether CreateToken makes a CountingToken or defers to the base class.
RecordingSequencerCommand::RecordingSequencerCommand(CommandInfo& info, bool makesTokens)
    : ISequencerCommand(info), appId_(info.AppID), makesTokens_(makesTokens)
{
}

RecordingSequencerCommand::~RecordingSequencerCommand()
{
    Events().push_back(appId_ + " destroyed");
}

std::unique_ptr<ICommand> RecordingSequencerCommand::BuildWithTokens(CommandInfo& info)
{
    return std::make_unique<RecordingSequencerCommand>(info, true);
}

std::unique_ptr<ICommand> RecordingSequencerCommand::BuildWithoutTokens(CommandInfo& info)
{
    return std::make_unique<RecordingSequencerCommand>(info, false);
}

void RecordingSequencerCommand::OnBuildSweepBegin()
{
    Note(appId_, "OnBuildSweepBegin");
}

void RecordingSequencerCommand::OnBuildSweepEnd()
{
    Note(appId_, "OnBuildSweepEnd");
}

void RecordingSequencerCommand::AcquireModelResources(IInstrumentModel&)
{
    Note(appId_, "AcquireModelResources");
}

void RecordingSequencerCommand::AcquireDeviceResources(IConnectedInstrument&)
{
    Note(appId_, "AcquireDeviceResources");
}

// Does not call Note, so Initialize never appears in Events() and cannot be made to fail through
// Failing().
PILFunc RecordingSequencerCommand::Initialize()
{
    return PILFunc(new ILFunction());
}

// Each token made here raises CountingToken::live by one, and deleting it lowers the count again.
// Tests can therefore check that the model frees every token it got.
CommandToken* RecordingSequencerCommand::CreateToken()
{
    if (!makesTokens_)
        return ISequencerCommand::CreateToken();
    Events().push_back(appId_ + " CreateToken");
    return new CountingToken();
}

}  // namespace ModelTest
