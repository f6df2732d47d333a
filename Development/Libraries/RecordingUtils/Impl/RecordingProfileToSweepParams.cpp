/*
 * Copies a recording profile into sweep parameters and its transmit/receive groups into a
 * port/antenna setter. The sampling policy selects which sweep-profile variant is read. Step CW
 * policies set bandwidth, frequencies and power; chirp sets sweep time, delay, frequency bounds
 * and power. Groups then go in as antennas or ports, with their master chip when one is given. RF
 * sources are set when present, the sweep is marked dirty, and the setter is committed last.
 */
#include "Libraries/RecordingUtils/Impl/RecordingProfileToSweepParams.h"

#include "Applications/AppBlocks/Common/SweepParameters.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/RaiseError.h"

namespace Korvat::Recording {

void SetSweepParametersFromRecordingProfile(SweepParameters& sweep, IPortAntennaSetter& setter,
                                            const Korvat::RecordingProfile& profile,
                                            const SamplingParamsCalculator& calculator,
                                            Korvat::Interface::Services& services)
{
    sweep.SetSamplingPolicy(profile.samplingPolicy);
    sweep.SetSamplingCalculator(calculator);

    switch (profile.samplingPolicy) {
    case Korvat::SLOW_STEP_CW:
    case Korvat::FAST_STEP_CW: {
        // boost::get on a reference throws boost::bad_get if the variant holds a different profile
        // than the policy names.
        const auto& stepCw = boost::get<Korvat::StepCwProfile>(profile.sweepProfile);
        sweep.SetRBW(stepCw.rbw_Khz);
        sweep.SetFrequencyVector(stepCw.frequencyVector);
        sweep.SetPower(stepCw.commonProfile.powerOut_Dbm);
        break;
    }
    case Korvat::CHIRP: {
        const auto& chirp = boost::get<Korvat::ChirpProfile>(profile.sweepProfile);
        sweep.SetMaxSweepTime(chirp.maxSweepTime_us);
        sweep.SetMaxDelay(chirp.maxDelay_us);
        sweep.SetFrequencyBounds(chirp.frequencyRange.startFreq, chirp.frequencyRange.stopFreq);
        sweep.SetPower(chirp.commonProfile.powerOut_Dbm);
        break;
    }
    default:
        // The error's source is a fixed path and function name with the current line.
        Korvat::Interface::RaiseError(
            services, Korvat::Interface::Error(
                          Korvat::Interface::ErrorSrcInfo::Here(
                              "Development/Libraries/RecordingUtils/Impl/RecordingProfileToSweepParams",
                              "SetSweepParametersFromRecordingProfile", __LINE__),
                          "Unsupported sampling policy"));
    }

    const Korvat::RecordingCommonProfile& common = profile.Common();
    // One group type covers every group of the profile.
    const bool antennas = common.txRxGroupType == Korvat::Antennas;
    for (const Korvat::TxRxGroup& group : common.txRxGroups) {
        if (antennas) {
            // Without a master chip the short overload is used, which gives the group chip 0.
            if (group.masterChip)
                setter.AddAntennas(*group.masterChip, group.txList, group.rxList);
            else
                setter.AddAntennas(group.txList, group.rxList);
        } else {
            if (group.masterChip)
                setter.AddPorts(*group.masterChip, group.txList, group.rxList, {});
            else
                setter.AddPorts(group.txList, group.rxList, {});
        }
    }
    // RF sources are optional; when absent, the sweep's sources are left as they were.
    if (common.rfSources) sweep.RFSources().SetRFSources(common.rfSources->txSources, common.rfSources->rxSources);
    sweep.SetDirtyFlag();
    // Committed only after every group is added, so the setter derives its pair lists once from
    // the full set.
    setter.Commit();
}

}  // namespace Korvat::Recording
