#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/optional.hpp>

#include "Libraries/KorvatUtils/Impl/ProfileParameterNames.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"

namespace Korvat::Interface {
struct Services;
}

namespace Korvat {

class IProfileReader {
public:
    virtual ~IProfileReader() = default;
    virtual RecordingProfile GetRecordingProfile() = 0;
    virtual ProcessingProfile GetProcessingProfile() = 0;
};

// Assembles both profiles from typed getters, independent of where the
// parameters come from, and parses the antenna-groups field.
class ProfileReaderImplHelper : public IProfileReader {
public:
    explicit ProfileReaderImplHelper(Korvat::Interface::Services& services) : services_(services) {}
    ~ProfileReaderImplHelper() override = default;

    RecordingProfile GetRecordingProfile() override;
    ProcessingProfile GetProcessingProfile() override;

    virtual TxRxGroupType GetTxRxGroupType() = 0;
    virtual SamplingPolicy GetSamplingPolicy() = 0;
    virtual std::string GetMatFileName() = 0;
    virtual std::string GetTxRxGroups() = 0;
    virtual double GetFreqStart_Ghz() = 0;
    virtual double GetFreqStop_Ghz() = 0;
    virtual double GetPowerOutDbm() = 0;
    virtual double GetRbw_Khz() = 0;
    virtual int GetSamplesNum() = 0;
    virtual unsigned int GetMaxSweepTime_us() = 0;
    virtual double GetMaxDelay_us() = 0;
    virtual boost::optional<double> GetThresholdFactor() = 0;
    virtual boost::optional<double> GetTimeDomainMethod() = 0;

    // "[{tx,...}{rx,...}][{...}{...}]..." into groups; only the braces of
    // each bracket are read.
    virtual std::vector<TxRxGroup> ParseTxRxGroups(const std::string& text);
    // Comma-separated ints; a trailing comma is ignored, an empty item fails.
    std::vector<int> ParseTxRxList(const std::string& text);

protected:
    Korvat::Interface::Services& services_;
};

// The typed getters over one lookup: the text of a parameter by type.
class ParameterLookupProfileReader : public ProfileReaderImplHelper {
public:
    using ParamType = Korvat::ProfileParamType;

    using ProfileReaderImplHelper::ProfileReaderImplHelper;

    SamplingPolicy GetSamplingPolicy() override;
    std::string GetMatFileName() override;
    std::string GetTxRxGroups() override;
    double GetFreqStart_Ghz() override;
    double GetFreqStop_Ghz() override;
    double GetPowerOutDbm() override;
    double GetRbw_Khz() override;
    int GetSamplesNum() override;
    unsigned int GetMaxSweepTime_us() override;
    double GetMaxDelay_us() override;
    boost::optional<double> GetThresholdFactor() override;
    boost::optional<double> GetTimeDomainMethod() override;

    // Absent when the profile lacks it and it is not required; a missing
    // required parameter raises.
    virtual boost::optional<std::string> GetParameter(ParamType type, bool required) = 0;
    bool HasParameter(ParamType type);
};

// The lookup over the profile's rows ("<profile>_<name>") of the device
// database's "ConfigParameters", read once at construction.
class DbProfileReaderImpl : public ParameterLookupProfileReader {
public:
    static const ProfileParamNames& PARAM_NAMES;

    DbProfileReaderImpl(Korvat::Interface::Services& services, const std::string& deviceDbName,
                        const std::string& profileName);

    // Database profiles always list antennas.
    TxRxGroupType GetTxRxGroupType() override;
    boost::optional<std::string> GetParameter(ParamType type, bool required) override;

private:
    std::unordered_map<std::string, std::string> profileParameters;
    std::string deviceDbName;
    std::string profileName;
};

// What callers hold: one named profile of one device database.
class DbProfileReader : public IProfileReader {
public:
    DbProfileReader(Korvat::Interface::Services& services, const std::string& deviceDbName,
                    const std::string& profileName);
    ~DbProfileReader() override;

    RecordingProfile GetRecordingProfile() override;
    ProcessingProfile GetProcessingProfile() override;

private:
    std::unique_ptr<DbProfileReaderImpl> impl_;
};

}  // namespace Korvat
