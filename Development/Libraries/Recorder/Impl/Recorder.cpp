/*
 * Drives a real device through a RecordingBlock and saves each frame through its PhasorSaver base.
 * The constructor hands the block the device accessor, attaches it to the device, loads the
 * recording profile and applies settings; frequencies and pairs are read from the block
 * afterwards. Record takes a slot from the block, wraps it in a RecordId pointing back at this
 * recorder, divides by the reference, may log its time, and saves. Antenna pairs are turned into
 * port pairs by the block's mapper before any result lookup. Profiling time comes from one
 * process-wide clock that SetProfilingClock may replace.
 */
#include "Libraries/Recorder/Impl/Recorder.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingBlock.h"
#include "Libraries/Device/DeviceAccessor.h"
#include "Libraries/Device/DeviceError.h"
#include "Libraries/LibraryServices/ErrorSrcInfo.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/IDataAccessor.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/RaiseError.h"
#include "Libraries/RecordingUtils/Impl/PortAntennaMapper.h"
#include "Libraries/RecordingUtils/Impl/SamplingParams.h"

namespace Korvat::Recording {

namespace {

// Source path given to error and log entries.
constexpr const char* kRecorderSource = "Development/Libraries/Recorder/Impl/Recorder";

// The block as the recorder makes it; it adds nothing.
class RecordingBlockWithIdGenerator : public RecordingBlock {
public:
    using RecordingBlock::RecordingBlock;
    ~RecordingBlockWithIdGenerator() override = default;
};

// The mutex guards g_profilingClock, which every recorder in the process shares.
std::mutex g_clockMutex;
Recorder::ProfilingClock g_profilingClock;

std::chrono::nanoseconds ProfilingNow()
{
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        // The replacement clock runs while the mutex is held, so it must not call
        // SetProfilingClock.
        if (g_profilingClock) return g_profilingClock();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::unique_ptr<RecordingBlock> MakeRecorderBlock(Korvat::Interface::Services& services)
{
    std::string settingFolder;
    std::string dbFolder;
    // Without a data accessor the block gets empty folders.
    if (services.dataAccessor) {
        settingFolder = services.dataAccessor->GetSettingFolder();
        dbFolder = services.dataAccessor->GetDbFolder();
    }
    return std::make_unique<RecordingBlockWithIdGenerator>(services, settingFolder, dbFolder);
}

}  // namespace

// PhasorSaver's constructor only reads config, so handing it *this before block_ exists is enough;
// the recorder is queried only from Start on.
Recorder::Recorder(Korvat::Interface::Services& services,
                   std::shared_ptr<Korvat::Interface::IDeviceAccessor> accessor, const Korvat::Id& deviceId,
                   const Korvat::RecordingProfile& profile, const std::string& deviceName)
    : PhasorSaver(services, *this, deviceName), services_(services), block_(MakeRecorderBlock(services))
{
    // Only the library's USB accessor can open a device for the block; with
    // another one (the simulated accessor) the block gets none and attaching
    // refuses it.
    block_->SetDeviceAccessor(std::dynamic_pointer_cast<Korvat::Device::DeviceAccessor>(accessor));
    // A null accessor has already passed through the cast, which yields null for it.
    if (!accessor) throw std::invalid_argument("No device accessor");
    if (accessor->GetStatus(deviceId) != Korvat::Interface::InUse) {
        Korvat::Interface::RaiseError(
            services_, Korvat::Interface::NoDeviceConnectedError(
                           Korvat::Interface::ErrorSrcInfo::Here(kRecorderSource, "Recorder", __LINE__),
                           "No device connected"));
    }
    block_->AttachOrConnect(accessor->GetDeviceInfo(deviceId).uniqueId);
    // Profiling is on only when a config exists and its dev flag is set.
    profiling_ = services_.config && services_.config->getDevValue("Debug_profiling", "recording", false);
    block_->SetRecordingProfile(profile);
    block_->ApplySettings();
}

Recorder::~Recorder()
{
    block_.reset();
}

void Recorder::SetProfilingClock(ProfilingClock clock)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_profilingClock = std::move(clock);
}

const std::vector<double>& Recorder::GetFrequencies_Hz() const
{
    // The reference points into the block's sampling parameters and lives as long as the block.
    return GetSamplingParams().outputFrequencies_Hz;
}

const SamplingParams& Recorder::GetSamplingParams() const
{
    return block_->GetSamplingParams();
}

const std::vector<Korvat::Interface::AntennaPair>& Recorder::GetAntennaPairs() const
{
    return block_->GetPortAntennaMapper().GetAntennaPairs();
}

const std::vector<Korvat::Interface::PortPair>& Recorder::GetPortPairs() const
{
    return block_->GetPortAntennaMapper().GetPortPairs();
}

void Recorder::Start()
{
    // The saver starts first so its info file holds the sweep before recording begins; if it
    // raises, the block is not started.
    PhasorSaver::Start();
    block_->Start();
}

void Recorder::Stop()
{
    // The block stops before the saver writes its final count, so no frame is saved after the
    // count.
    block_->Stop();
    PhasorSaver::Stop();
}

RecordId Recorder::Record(bool keepLocked)
{
    // Zero when not profiling; the value is then never used.
    const std::chrono::nanoseconds started = profiling_ ? ProfilingNow() : std::chrono::nanoseconds{};
    const Korvat::SlotId slot = block_->Record();
    RecordId frame;
    try {
        // shared_from_this needs this recorder to be owned by a std::shared_ptr; if not, it throws
        // and the catch below releases the slot.
        frame = RecordId(shared_from_this(), slot);
        block_->DivideByRef(frame);
        // The time covers Record and DivideByRef, not the save.
        if (profiling_) LogRecordingTime(ProfilingNow() - started);
        PhasorSaver::Save(frame);
    } catch (...) {
        // The slot came with one read lock for this call: keeping it would
        // soon leave the pool without a free slot.
        try {
            // An unlock failure is swallowed so the original exception reaches the caller.
            slot.Unlock();
        } catch (...) {
        }
        throw;
    }
    // Raises "No owner in SlotId" for a slot without its pool.
    if (!keepLocked) frame.Unlock();
    return frame;
}

void Recorder::LogRecordingTime(std::chrono::nanoseconds elapsed) const
{
    const auto& logger = services_.logger;
    if (logger && logger->ShouldLogSeverity(Korvat::Interface::LogSeverity::DEBUG))
        logger->WriteLog(Korvat::Interface::LogSeverity::DEBUG,
                         "Time to run recording: " + std::to_string(elapsed.count() / 1000000) + " ms",
                         kRecorderSource, "Record", __LINE__);
}

Korvat::Interface::PortPair Recorder::ToPorts(const Korvat::Interface::AntennaPair& pair) const
{
    const PortAntennaMapper& mapper = block_->GetPortAntennaMapper();
    // Tx and rx are mapped to ports separately.
    return Korvat::Interface::PortPair{mapper.AntennaToPort(pair.tx), mapper.AntennaToPort(pair.rx)};
}

void Recorder::SetPhasors(Korvat::SlotId slot, const Korvat::Interface::AntennaPair& pair, const Phasors& phasors)
{
    const Korvat::Interface::PortPair ports = ToPorts(pair);
    block_->SetRecordingResult(slot, ports.tx, ports.rx, phasors);
}

const Phasors& Recorder::GetPhasors(Korvat::SlotId slot, const Korvat::Interface::PortPair& pair) const
{
    return block_->GetRecordingResult(slot, pair.tx, pair.rx);
}

const Phasors& Recorder::GetPhasors(Korvat::SlotId slot, const Korvat::Interface::AntennaPair& pair) const
{
    // The antenna-pair overloads translate to ports and reuse the port-pair lookups.
    return GetPhasors(std::move(slot), ToPorts(pair));
}

const RawSignals& Recorder::GetRawSignals(Korvat::SlotId slot, const Korvat::Interface::PortPair& pair) const
{
    return block_->GetRawRecordingResult(slot, pair.tx, pair.rx);
}

const RawSignals& Recorder::GetRawSignals(Korvat::SlotId slot, const Korvat::Interface::AntennaPair& pair) const
{
    return GetRawSignals(std::move(slot), ToPorts(pair));
}

}  // namespace Korvat::Recording
