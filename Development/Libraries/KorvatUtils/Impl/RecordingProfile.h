#pragma once

#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/variant.hpp>

namespace Korvat {

enum SamplingPolicy : int {
    SLOW_STEP_CW = 1,  // window sized from the RBW
    FAST_STEP_CW = 2,  // fixed window from the device limits
    CHIRP = 3,
};

// The local-oscillator path of a chip port. Profiles use 0 and 1; 2 stands
// for both of the chip's sources (its analog LO synthesizer carries 2) and 3
// for none.
enum RFSource : int {
    RF_SOURCE_0 = 0,
    RF_SOURCE_1 = 1,
    RF_SOURCE_2 = 2,
    RF_SOURCE_NONE = 3,
};

// Frequencies in sweep order; GHz in a recording profile.
class FrequencyVector : public std::vector<double> {
public:
    using std::vector<double>::vector;
    FrequencyVector() = default;
    FrequencyVector(const std::vector<double>& values) : std::vector<double>(values) {}
    FrequencyVector& operator=(const std::vector<double>& values)
    {
        std::vector<double>::operator=(values);
        return *this;
    }

    // Exactly `count` frequencies equally spaced from start to stop; count 1
    // gives start alone.
    void Set(unsigned long count, double start, double stop);
};

struct FrequencyRange {
    double startFreq = 0;
    double stopFreq = 0;

    void Set(double start, double stop);
};

struct TxRxGroup {
    // Antenna numbers, or port numbers when the profile's group type is Ports.
    std::vector<int> txList;
    std::vector<int> rxList;
    // Absent: the mapper uses chip 0.
    boost::optional<int> masterChip;
};

// Readers test only for zero: any other value means port numbers.
enum TxRxGroupType : int {
    Antennas = 0,
    Ports = 1,
};

// The RF source of every port of the device, 24 ports per chip.
class RFSourceList {
public:
    std::vector<RFSource> txSources;
    std::vector<RFSource> rxSources;

    // 24 x chipCount entries each: every transmit source 0, every receive 1.
    void SetDefaultRFSources(int chipCount);
    // Moves the listed transmit ports to source 1, in order; a port out of
    // range raises XException 0x1 with the port as reason, earlier ports
    // staying set.
    void SetTxRFSourceExceptions(const std::vector<int>& ports);
    // Moves the listed receive ports to source 0, like the transmit form.
    void SetRxRFSourceExceptions(const std::vector<int>& ports);
    void SetRFSources(const std::vector<RFSource>& tx, const std::vector<RFSource>& rx);
};

struct RecordingCommonProfile {
    TxRxGroupType txRxGroupType = Antennas;
    std::vector<TxRxGroup> txRxGroups;
    double powerOut_Dbm = 0;
    // Absent: the device keeps its current sources.
    boost::optional<RFSourceList> rfSources;
};

class StepCwProfile {
public:
    virtual ~StepCwProfile() = default;

    FrequencyVector frequencyVector;  // GHz, sweep order
    double rbw_Khz = 0;
    RecordingCommonProfile commonProfile;
};

class ChirpProfile {
public:
    virtual ~ChirpProfile() = default;

    FrequencyRange frequencyRange;  // GHz
    unsigned int maxSweepTime_us = 0;
    double maxDelay_us = 0;
    RecordingCommonProfile commonProfile;
};

// How one frame is recorded. sweepProfile holds a ChirpProfile exactly when
// samplingPolicy is CHIRP; producers set both together.
class RecordingProfile {
public:
    virtual ~RecordingProfile() = default;

    SamplingPolicy samplingPolicy = FAST_STEP_CW;
    boost::variant<StepCwProfile, ChirpProfile> sweepProfile;

    // The common part of the alternative the policy selects; boost::bad_get
    // when the variant holds the other one.
    const RecordingCommonProfile& Common() const;
    RecordingCommonProfile& Common();
};

struct ProcessingProfile {
    std::string algoMatFile;
    boost::optional<double> thresholdFactor;
    boost::optional<double> timeDomainMethod;
};

}  // namespace Korvat
