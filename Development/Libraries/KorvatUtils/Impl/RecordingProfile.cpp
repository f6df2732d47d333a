/*
 * Fills in the recording-profile value types. It builds evenly spaced step-CW frequency vectors
 * and per-port RF source tables of 24 entries per chip, with per-port overrides. It also gives
 * access to the common settings of whichever sweep alternative the sampling policy selects.
 */
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"

#include "Libraries/ProjectUtils/XException.h"

namespace Korvat {

void FrequencyVector::Set(unsigned long count, double start, double stop)
{
    resize(count);
    if (count == 0) return;
    if (count == 1) {
        (*this)[0] = start;
        return;
    }
    // Each value is computed as i*step+start rather than by repeated addition, so rounding does
    // not build up. For example, count 3 from 1 to 2 gives step 0.5 and the values 1, 1.5 and 2.
    const double step = (stop - start) / static_cast<double>(count - 1);
    for (unsigned long i = 0; i < count; ++i) (*this)[i] = static_cast<double>(i) * step + start;
}

void FrequencyRange::Set(double start, double stop)
{
    startFreq = start;
    stopFreq = stop;
}

void RFSourceList::SetDefaultRFSources(int chipCount)
{
    // Two chips give 48 entries in each list. Zero or a negative count leaves both lists empty.
    const std::size_t ports = chipCount > 0 ? 24u * static_cast<std::size_t>(chipCount) : 0u;
    txSources.assign(ports, RF_SOURCE_0);
    rxSources.assign(ports, RF_SOURCE_1);
}

namespace {

void SetExceptions(std::vector<RFSource>& sources, const std::vector<int>& ports, RFSource moved,
                   const char* outOfBounds)
{
    for (int port : ports) {
        if (port < 0 || static_cast<std::size_t>(port) >= sources.size())
            RAISE_XEXCEPTION(1, 0x1, port, outOfBounds);
        sources[static_cast<std::size_t>(port)] = moved;
    }
}

}  // namespace

void RFSourceList::SetTxRFSourceExceptions(const std::vector<int>& ports)
{
    SetExceptions(txSources, ports, RF_SOURCE_1, "Port ID for Tx RF Source exception is out of bounds");
}

void RFSourceList::SetRxRFSourceExceptions(const std::vector<int>& ports)
{
    SetExceptions(rxSources, ports, RF_SOURCE_0, "Port ID for Rx RF Source exception is out of bounds");
}

void RFSourceList::SetRFSources(const std::vector<RFSource>& tx, const std::vector<RFSource>& rx)
{
    // Copying is skipped when a caller passes this object's own list back in.
    if (&tx != &txSources) txSources = tx;
    if (&rx != &rxSources) rxSources = rx;
}

const RecordingCommonProfile& RecordingProfile::Common() const
{
    if (samplingPolicy == CHIRP) return boost::get<ChirpProfile>(sweepProfile).commonProfile;
    return boost::get<StepCwProfile>(sweepProfile).commonProfile;
}

RecordingCommonProfile& RecordingProfile::Common()
{
    if (samplingPolicy == CHIRP) return boost::get<ChirpProfile>(sweepProfile).commonProfile;
    return boost::get<StepCwProfile>(sweepProfile).commonProfile;
}

}  // namespace Korvat
