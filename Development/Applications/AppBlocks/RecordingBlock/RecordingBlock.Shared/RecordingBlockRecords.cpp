// Recording frames into the loaded parser's slots and reading them back.
#include <exception>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/ISweepExecutor.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingBlock.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepDataParser.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/RecordingUtils/Impl/PortAntennaMapper.h"

namespace {

// Raised when no settings are loaded, or when a parser is needed and none is loaded.
constexpr ErrorsList RECORD_NOT_INITIALIZED = 0xD0002;
// Raised when recording is attempted while the block's settings have changed since they were
// loaded.
constexpr ErrorsList RECORD_SETTINGS_DIRTY = 4;
constexpr ErrorsList RECORD_INVALID_PARAMETER = 0x12;


}  // namespace

// This guard is the first step of every record and read call, so nothing touches `loadedParser` or
// `loadedExecutor` before settings are loaded.
void RecordingBlock::CheckLoaded(const char* function) const
{
    if (!settingsLoaded) RAISE_XEXCEPTION_FOR(RECORD_NOT_INITIALIZED, function);
}

// Recording also refuses dirty settings, because the loaded entry would no longer match what the
// block holds. Reads and DummyRecord skip this check.
void RecordingBlock::CheckLoadedAndClean(const char* function) const
{
    CheckLoaded(function);
    if (IsDirty()) RAISE_XEXCEPTION_FOR(RECORD_SETTINGS_DIRTY, function);
}

// Used by the phasor reads and writes. It adds a null check on the loaded parser to the
// loaded-flag check.
void RecordingBlock::CheckParser(const char* function) const
{
    CheckLoaded(function);
    if (!loadedParser) RAISE_XEXCEPTION_FOR(RECORD_NOT_INITIALIZED, function);
}

Korvat::SlotId RecordingBlock::Record()
{
    CheckLoadedAndClean("Record");
    Korvat::SlotId slot;
    // Opens the write slot outside the try block, so a failure here leaves nothing to clean up.
    slot = loadedParser->InitWriteBuffer();
    try {
        loadedExecutor->Record();
        // Closing the write leaves the slot with one read lock, which the caller later drops
        // through ReleaseRecord.
        loadedParser->UnlockWriteBufferForRead();
    } catch (...) {
        // The failed frame must leave no slot open for writing or locked:
        // close the write if it is still open, then drop its locks. The
        // first failure is the one the caller sees.
        try {
            // If the frame failed before the write was closed, this closes it now. If the write
            // was already closed, the error is swallowed.
            loadedParser->UnlockWriteBufferForRead();
        } catch (...) {
        }
        try {
            // Drops the read lock that closing the write left, so the slot returns to the pool.
            loadedParser->UnlockReadBuffer(slot);
        } catch (...) {
        }
        throw;
    }
    return slot;
}

// This is the first half of a two-step record: the slot is opened for writing here, and
// RecordToReserved fills it later. The dirty check runs again at that second step.
Korvat::SlotId RecordingBlock::ReserveRecord()
{
    CheckLoadedAndClean("ReserveRecord");
    return loadedParser->InitWriteBuffer();
}

void RecordingBlock::RecordToReserved()
{
    CheckLoadedAndClean("RecordToReserved");
    // Writes into the write slot that ReserveRecord left open. No cleanup happens here on failure,
    // unlike Record.
    loadedExecutor->Record();
    loadedParser->UnlockWriteBufferForRead();
}

void RecordingBlock::ReleaseRecord(const Korvat::SlotId& slot)
{
    CheckLoadedAndClean("ReleaseRecord");
    loadedParser->UnlockReadBuffer(slot);
}

void RecordingBlock::DummyRecord()
{
    // Checks only the loaded flag, so a dummy run is allowed while the settings are dirty.
    CheckLoaded("DummyRecord");
    loadedExecutor->DummyRecord();
}

const RecordingBlock::PhasorList& RecordingBlock::GetRecordingResult(const Korvat::SlotId& slot, int txPort,
                                                                      int rxPort)
{
    CheckParser("GetRecordingResult");
    return loadedParser->GetRecordingResult(slot, txPort, rxPort);
}

const RecordingBlock::PhasorList& RecordingBlock::GetRecordingResultByGroupIndex(const Korvat::SlotId& slot,
                                                                                  int group, int rxPort)
{
    CheckParser("GetRecordingResultByGroupIndex");
    return loadedParser->GetRecordingResultByGroupIndex(slot, group, rxPort);
}

const RecordingBlock::PhasorList& RecordingBlock::AntennaGetRecordingResult(const Korvat::SlotId& slot,
                                                                             int txAntenna, int rxAntenna)
{
    // Ports are looked up through the block's live mapper before the loaded check of
    // GetRecordingResult runs.
    Korvat::Recording::PortAntennaMapper& mapper = GetPortAntennaMapper();
    const int rxPort = mapper.AntennaToPort(rxAntenna);
    const int txPort = mapper.AntennaToPort(txAntenna);
    // Each antenna is mapped to its port; for example, tx antenna 2 and rx antenna 5 give the list
    // of the ports the mapper pairs with them.
    return GetRecordingResult(slot, txPort, rxPort);
}

const RecordingBlock::PhasorList& RecordingBlock::AntennaGetRecordingResultByGroupIndex(const Korvat::SlotId& slot,
                                                                                         int group, int rxAntenna)
{
    return GetRecordingResultByGroupIndex(slot, group, GetPortAntennaMapper().AntennaToPort(rxAntenna));
}

void RecordingBlock::SetRecordingResult(const Korvat::SlotId& slot, int txPort, int rxPort,
                                        const PhasorList& phasors)
{
    CheckParser("SetRecordingResult");
    loadedParser->SetRecordingResult(slot, txPort, rxPort, phasors);
}

const RecordingBlock::RawList& RecordingBlock::GetRawRecordingResult(const Korvat::SlotId& slot, int txPort,
                                                                      int rxPort)
{
    // Raw reads check only the loaded flag, not the parser.
    CheckLoaded("GetRawRecordingResult");
    return loadedParser->GetRawRecordingResult(slot, txPort, rxPort);
}

const RecordingBlock::RawList& RecordingBlock::AntennaGetRawRecordingResult(const Korvat::SlotId& slot,
                                                                             int txAntenna, int rxAntenna)
{
    Korvat::Recording::PortAntennaMapper& mapper = GetPortAntennaMapper();
    const int rxPort = mapper.AntennaToPort(rxAntenna);
    const int txPort = mapper.AntennaToPort(txAntenna);
    return GetRawRecordingResult(slot, txPort, rxPort);
}

const RecordingBlock::RawList& RecordingBlock::GetRawRecordingResultByGroupIndex(const Korvat::SlotId& slot,
                                                                                  int group, int rxPort)
{
    CheckLoaded("GetRawRecordingResultByGroupIndex");
    return loadedParser->GetRawRecordingResultByGroupIndex(slot, group, rxPort);
}

const RecordingBlock::RawList& RecordingBlock::AntennaGetRawRecordingResultByGroupIndex(const Korvat::SlotId& slot,
                                                                                         int group, int rxAntenna)
{
    return GetRawRecordingResultByGroupIndex(slot, group, GetPortAntennaMapper().AntennaToPort(rxAntenna));
}

int RecordingBlock::GetRawRecordingNumSamplesPerPhasor()
{
    CheckLoaded("GetRawRecordingNumSamplesPerPhasor");
    return loadedParser->GetRawRecordingNumSamplesPerPhasor();
}

// The copied reference list keeps the divisor fixed while the other lists of the same group are
// changed in place. For example, a group with rx ports {3, 5, 7} uses 7 as the reference and
// divides 3 and 5.
void RecordingBlock::DivideByRef(const Korvat::SlotId& slot)
{
    Korvat::Recording::PortAntennaMapper& mapper = GetPortAntennaMapper();
    const int groups = static_cast<int>(mapper.GetGroupsCount());
    for (int g = 0; g < groups; ++g) {
        const std::vector<int> rxPorts = mapper.GetGroupRxPorts(g);
        if (rxPorts.size() < 2) continue;  // nothing beside the reference
        const int reference = rxPorts.back();
        // This call performs the loaded and parser checks for the whole division.
        const PhasorList referencePhasors = GetRecordingResultByGroupIndex(slot, g, reference);
        for (int port : rxPorts) {
            if (port == reference) continue;
            loadedParser->ModifyRecordingResultByGroupIndex(slot, g, port, [&](PhasorList& phasors) {
                // A list replaced through SetRecordingResult may be longer
                // than its reference: refuse it whole rather than read past.
                if (phasors.size() > referencePhasors.size())
                    RAISE_XEXCEPTION_FOR(RECORD_INVALID_PARAMETER, "DivideByRef",
                                     "Reference port " + std::to_string(reference) + " holds fewer phasors than port " +
                                         std::to_string(port));
                // Divides element by element over the divided list's own length, so a shorter list
                // uses only the first values of the reference.
                for (std::size_t i = 0; i < phasors.size(); ++i) phasors[i] /= referencePhasors[i];
            });
        }
    }
}

void RecordingBlock::PhasorDivider(const std::vector<double>& realA, const std::vector<double>& imagA,
                                   const std::vector<double>& realB, const std::vector<double>& imagB,
                                   std::vector<std::pair<double, double>>& out)
{
    // The count comes from realA; values past it in the other lists are ignored.
    const std::size_t n = realA.size();
    if (imagA.size() < n || realB.size() < n || imagB.size() < n || out.size() < n)
        RAISE_XEXCEPTION_FOR(RECORD_INVALID_PARAMETER, "PhasorDivider", "Every list must hold the dividends' count");
    for (std::size_t i = 0; i < n; ++i) {
        const double a = realA[i], b = imagA[i], c = realB[i], d = imagB[i];
        const double denominator = c * c + d * d;
        out[i] = {(a * c + b * d) / denominator, (b * c - a * d) / denominator};
    }
}
