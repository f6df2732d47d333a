/*
 * Turns one named profile of a device database into a RecordingProfile and a ProcessingProfile.
 * DbProfileReader forwards to a DbProfileReaderImpl, which loads the profile's rows into a map
 * once, when it is constructed. ProfileReaderImplHelper builds both profiles from typed getters.
 * ParameterLookupProfileReader gets each parameter's text through GetParameter and converts it
 * with boost::lexical_cast. DbProfileReaderImpl looks that text up in the map by the type's name
 * in the table. Any std::exception thrown while a profile is built is reported through RaiseError
 * as one profile-reading error, with the caught exception attached.
 */
#include "Libraries/KorvatUtils/Impl/ProfileReader.h"

#include <sstream>

#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/ErrorSubclassWithExceptionInfo.h"
#include "Libraries/LibraryServices/RaiseError.h"

namespace Korvat {

using Korvat::Interface::Error;
using Korvat::Interface::ErrorSubclassWithExceptionInfo;
using Korvat::Interface::RaiseError;

namespace {

const char* const PROFILE_READING_ERROR = "Error in profile reading";

}  // namespace

RecordingProfile ProfileReaderImplHelper::GetRecordingProfile()
{
    try {
        RecordingProfile profile;
        profile.samplingPolicy = GetSamplingPolicy();
        // The chirp branch reads only a frequency range and timing limits. Both step-CW policies,
        // slow and fast, take the else branch and need a sample count and an RBW instead.
        if (profile.samplingPolicy == CHIRP) {
            ChirpProfile chirp;
            chirp.frequencyRange.startFreq = GetFreqStart_Ghz();
            chirp.frequencyRange.stopFreq = GetFreqStop_Ghz();
            chirp.maxSweepTime_us = GetMaxSweepTime_us();
            chirp.maxDelay_us = GetMaxDelay_us();
            profile.sweepProfile = chirp;
        } else {
            StepCwProfile stepCw;
            // Stop is asked first, so a profile lacking both names the stop.
            const double stop = GetFreqStop_Ghz();
            const double start = GetFreqStart_Ghz();
            const int count = GetSamplesNum();
            // This check comes before the cast to unsigned long, where -1 would become a huge
            // size. The length_error is caught below and wrapped like any other failure.
            if (count < 0) throw std::length_error("Negative number of samples");
            // For example, count 5, start 1 and stop 2 give 1, 1.25, 1.5, 1.75 and 2 GHz.
            stepCw.frequencyVector.Set(static_cast<unsigned long>(count), start, stop);
            stepCw.rbw_Khz = GetRbw_Khz();
            profile.sweepProfile = stepCw;
        }
        // Common() picks the alternative by samplingPolicy, so it only works after sweepProfile
        // has been assigned above. For CHIRP, the default variant would still hold a
        // StepCwProfile, and boost::get would throw.
        RecordingCommonProfile& common = profile.Common();
        common.powerOut_Dbm = GetPowerOutDbm();
        common.txRxGroups = ParseTxRxGroups(GetTxRxGroups());
        common.txRxGroupType = GetTxRxGroupType();
        return profile;
    } catch (const std::exception& caught) {
        RaiseError(services_, ErrorSubclassWithExceptionInfo<Error>(KORVAT_ERROR_SRC_INFO(), caught,
                                                                    PROFILE_READING_ERROR));
    }
}

ProcessingProfile ProfileReaderImplHelper::GetProcessingProfile()
{
    try {
        ProcessingProfile profile;
        profile.algoMatFile = GetMatFileName();
        profile.thresholdFactor = GetThresholdFactor();
        profile.timeDomainMethod = GetTimeDomainMethod();
        return profile;
    } catch (const std::exception& caught) {
        RaiseError(services_, ErrorSubclassWithExceptionInfo<Error>(KORVAT_ERROR_SRC_INFO(), caught,
                                                                    PROFILE_READING_ERROR));
    }
}

std::vector<TxRxGroup> ProfileReaderImplHelper::ParseTxRxGroups(const std::string& text)
{
    constexpr auto npos = std::string::npos;
    // Once one search fails, every later search also yields npos, so the single check on e catches
    // a missing brace anywhere in a group.
    auto findFrom = [&text](char c, std::size_t from) { return from == npos ? npos : text.find(c, from); };

    std::vector<TxRxGroup> groups;
    std::size_t pos = 0;
    while (true) {
        // Trace "[{1,2}{3}][{4}{5,6}]": the first pass finds braces at 1, 5, 6 and 8 and reads tx
        // "1,2" and rx "3". The second pass resumes at 8, skipping the ']', and reads tx "4" and
        // rx "5,6". The third pass finds no '[' and returns. Text with no '[' gives no groups.
        const std::size_t open = findFrom('[', pos);
        if (open == npos) return groups;
        const std::size_t a = findFrom('{', open);
        const std::size_t b = findFrom('}', a);
        const std::size_t c = findFrom('{', b);
        const std::size_t e = findFrom('}', c);
        if (e == npos)
            RaiseError(services_, Error(KORVAT_ERROR_SRC_INFO(), "Parse error in antenna-groups field parameter"));
        TxRxGroup group;
        group.txList = ParseTxRxList(text.substr(a + 1, b - a - 1));
        group.rxList = ParseTxRxList(text.substr(c + 1, e - c - 1));
        groups.push_back(std::move(group));
        pos = e;
    }
}

std::vector<int> ProfileReaderImplHelper::ParseTxRxList(const std::string& text)
{
    std::vector<int> values;
    // Empty text yields no values, since the first getline already fails. boost::lexical_cast
    // throws bad_lexical_cast for any item that is not a whole int after trimming.
    std::istringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        boost::algorithm::trim(item);
        values.push_back(boost::lexical_cast<int>(item));
    }
    return values;
}

SamplingPolicy ParameterLookupProfileReader::GetSamplingPolicy()
{
    const boost::optional<std::string> text = GetParameter(ParamType::SamplingMode, false);
    // An absent mode defaults to fast step CW. Names are matched exactly, so a lower-case or
    // padded value raises, with the value in the message.
    if (!text || *text == "FAST_STEP_CW") return FAST_STEP_CW;
    if (*text == "SLOW_STEP_CW") return SLOW_STEP_CW;
    if (*text == "CHIRP") return CHIRP;
    RaiseError(services_, Error(KORVAT_ERROR_SRC_INFO(), "Unsupported sampling policy: " + *text));
}

std::string ParameterLookupProfileReader::GetMatFileName()
{
    return *GetParameter(ParamType::AlgoMatFile, true);
}

std::string ParameterLookupProfileReader::GetTxRxGroups()
{
    return *GetParameter(ParamType::AntennaGroups, true);
}

double ParameterLookupProfileReader::GetFreqStart_Ghz()
{
    return boost::lexical_cast<double>(*GetParameter(ParamType::FreqStartGHz, true));
}

double ParameterLookupProfileReader::GetFreqStop_Ghz()
{
    return boost::lexical_cast<double>(*GetParameter(ParamType::FreqStopGHz, true));
}

double ParameterLookupProfileReader::GetPowerOutDbm()
{
    return boost::lexical_cast<double>(*GetParameter(ParamType::PowerDBm, true));
}

double ParameterLookupProfileReader::GetRbw_Khz()
{
    return boost::lexical_cast<double>(*GetParameter(ParamType::RbwKHz, true));
}

int ParameterLookupProfileReader::GetSamplesNum()
{
    return boost::lexical_cast<int>(*GetParameter(ParamType::NumSamples, true));
}

unsigned int ParameterLookupProfileReader::GetMaxSweepTime_us()
{
    return boost::lexical_cast<unsigned int>(*GetParameter(ParamType::SweepTimeUs, true));
}

double ParameterLookupProfileReader::GetMaxDelay_us()
{
    return boost::lexical_cast<double>(*GetParameter(ParamType::MaxDelayUs, true));
}

namespace {

boost::optional<double> OptionalDouble(const boost::optional<std::string>& text)
{
    if (!text) return boost::none;
    return boost::lexical_cast<double>(*text);
}

}  // namespace

boost::optional<double> ParameterLookupProfileReader::GetThresholdFactor()
{
    return OptionalDouble(GetParameter(ParamType::ThresholdFactor, false));
}

boost::optional<double> ParameterLookupProfileReader::GetTimeDomainMethod()
{
    return OptionalDouble(GetParameter(ParamType::TimeDomainMethod, false));
}

bool ParameterLookupProfileReader::HasParameter(ParamType type)
{
    return GetParameter(type, false).has_value();
}

const ProfileParamNames& DbProfileReaderImpl::PARAM_NAMES = ProfileParameterNames();

DbProfileReaderImpl::DbProfileReaderImpl(Korvat::Interface::Services& services, const std::string& deviceDbName,
                                         const std::string& profileName)
    : ParameterLookupProfileReader(services), deviceDbName(deviceDbName), profileName(profileName)
{
    try {
        ConfigParameters table(deviceDbName, "");
        // The "_" keeps profile "P1" from taking the rows of "P10". GetParameter later looks these
        // rows up by the bare parameter name. Any std::exception from opening or reading the
        // database is wrapped below.
        profileParameters = table.SelectByPrefix(profileName + "_", true);
    } catch (const std::exception& caught) {
        RaiseError(services_, ErrorSubclassWithExceptionInfo<Error>(KORVAT_ERROR_SRC_INFO(), caught,
                                                                    "Exception in profile DB reading"));
    }
}

TxRxGroupType DbProfileReaderImpl::GetTxRxGroupType()
{
    return Antennas;
}

boost::optional<std::string> DbProfileReaderImpl::GetParameter(ParamType type, bool required)
{
    // at() throws std::out_of_range for a type missing from the table. The table holds a name for
    // each of the twelve ProfileParamType values.
    const std::string& key = PARAM_NAMES.at(type);
    auto it = profileParameters.find(key);
    if (it != profileParameters.end()) return it->second;
    // A missing optional parameter gives an empty result. A missing required one raises, naming
    // the parameter, the profile and the device.
    if (!required) return boost::none;
    RaiseError(services_, Error(KORVAT_ERROR_SRC_INFO(),
                                "No " + key + " in profile " + profileName + " in device " + deviceDbName));
}

// The database is read here, so a bad device or profile fails when the reader is constructed, not
// at the first Get call.
DbProfileReader::DbProfileReader(Korvat::Interface::Services& services, const std::string& deviceDbName,
                                 const std::string& profileName)
    : impl_(std::make_unique<DbProfileReaderImpl>(services, deviceDbName, profileName))
{
}

DbProfileReader::~DbProfileReader() = default;

RecordingProfile DbProfileReader::GetRecordingProfile()
{
    return impl_->GetRecordingProfile();
}

ProcessingProfile DbProfileReader::GetProcessingProfile()
{
    return impl_->GetProcessingProfile();
}

}  // namespace Korvat
