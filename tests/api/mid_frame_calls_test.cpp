// Getters and setters called in the middle of a frame, through the C
// interface on the simulated sensor replaying the demo's phasor sets through
// the library's own algorithms: whatever was asked before in the frame, a
// getter returns what it returns in a fresh session of the same frame where
// only the setters in force were called before it.

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Core/Algo/Source/MatFileHandler.h"
#include "SenvaroAPI.h"
#include "demo_settings/ImagingFiles.h"
#include "session/support/ApiFixture.h"

namespace SessionTest {
namespace MidFrame {

std::string Number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A call's outcome as text: its values, or why it was refused.
std::string Outcome(SENVARO_RESULT result, const std::string& values)
{
    return result == SENVARO_RESULT_SUCCESS ? values : std::string("refused: ") + Senvaro_GetErrorString();
}

template <typename T>
std::string Join(const T* values, long count)
{
    std::string text;
    for (long i = 0; values && i < count; ++i)
        text += Number(double(values[i])) + " ";
    return text;
}

std::string RawImage()
{
    int32_t* values = nullptr;
    int32_t s1 = 0, s2 = 0, s3 = 0;
    double power = 0;
    const SENVARO_RESULT r = Senvaro_GetRawImage(&values, &s1, &s2, &s3, &power);
    return Outcome(r, std::to_string(s1) + "x" + std::to_string(s2) + "x" + std::to_string(s3) + " power " +
                          Number(power) + ": " + Join(values, long(s1) * s2 * s3));
}

std::string Slice()
{
    int32_t* values = nullptr;
    int32_t s1 = 0, s2 = 0;
    double depth = 0, power = 0;
    const SENVARO_RESULT r = Senvaro_GetRawImageSlice(&values, &s1, &s2, &depth, &power);
    return Outcome(r, std::to_string(s1) + "x" + std::to_string(s2) + " depth " + Number(depth) + " power " +
                          Number(power) + ": " + Join(values, long(s1) * s2));
}

std::string Energy()
{
    double energy = -1;
    const SENVARO_RESULT r = Senvaro_GetImageEnergy(&energy);
    return Outcome(r, Number(energy));
}

// A sensor or tracker target.
template <typename T>
std::string Fields(const T& t)
{
    return Number(t.xCm) + " " + Number(t.yCm) + " " + Number(t.zCm) + " " + Number(t.amplitude);
}

std::string Fields(const ImagingTarget_struct& t)
{
    return std::to_string(t.kind) + " " + Number(t.angleDeg) + " " + Number(t.xCm) + " " + Number(t.yCm) + " " +
           Number(t.zCm) + " " + Number(t.auxValue) + " " + Number(t.amplitude);
}

// The targets one of the target exports lists.
template <typename T>
std::string Targets(SENVARO_RESULT (*get)(T**, int32_t*))
{
    T* t = nullptr;
    int32_t count = 0;
    const SENVARO_RESULT r = get(&t, &count);
    std::string text = std::to_string(count) + " targets:";
    for (int32_t i = 0; t && i < count; ++i)
        text += " (" + Fields(t[i]) + ")";
    return Outcome(r, text);
}

std::string SensorTargets()
{
    return Targets(&Senvaro_GetSensorTargets);
}

std::string ImagingTargets()
{
    return Targets(&Senvaro_GetImagingTargets);
}

std::string TrackerTargets()
{
    return Targets(&Senvaro_GetTrackerTargets);
}

std::string Signal()
{
    AntennaPair_struct* pairs = nullptr;
    int32_t pairCount = 0;
    if (Senvaro_GetAntennaPairs(&pairs, &pairCount) != SENVARO_RESULT_SUCCESS || pairCount < 1)
        return Outcome(SENVARO_RESULT_FAILURE, "");
    double* signal = nullptr;
    double* time = nullptr;
    int32_t count = 0;
    const SENVARO_RESULT r = Senvaro_GetSignal(pairs[0].txAntenna, pairs[0].rxAntenna, &signal, &time, &count);
    return Outcome(r, std::to_string(count) + ": " + Join(signal, count) + "| " + Join(time, count));
}

std::string Movement()
{
    bool motion = false, start = false, end = false, zero = false, one = false;
    int32_t direction = -1;
    const SENVARO_RESULT r = Senvaro_GetKnockKnockMovementStatus(&motion, &start, &end, &zero, &one, &direction);
    return Outcome(r, std::to_string(motion) + std::to_string(start) + std::to_string(end) + std::to_string(zero) +
                          std::to_string(one) + " " + std::to_string(direction));
}

std::string Result(SENVARO_RESULT r)
{
    return Outcome(r, "done");
}

// Where LoadDoubledFrame writes its measurement file.
std::string measurementFile;

// Hands the session, through the hidden call, a measurement file holding the
// current frame's phasors doubled over a leakage of zeros.
std::string LoadDoubledFrame()
{
    AntennaPair_struct* pairs = nullptr;
    int32_t count = 0;
    if (Senvaro_GetAntennaPairs(&pairs, &count) != SENVARO_RESULT_SUCCESS)
        return Outcome(SENVARO_RESULT_FAILURE, "");
    std::vector<Xalgo::struct_Measurements> records(2);
    records[0].Tag = "Measurement";
    records[1].Tag = "Leakage";
    for (int32_t i = 0; i < count; ++i) {
        xcomplex_struct* phasors = nullptr;
        double* frequencies = nullptr;
        int32_t n = 0;
        HiddenFreqSignal_struct signal{pairs[i].txAntenna, pairs[i].rxAntenna, &phasors, &frequencies, &n};
        if (Senvaro_Hidden(HIDDEN_FUNC_GET_SIGNAL_FREQ_DOMAIN, &signal) != SENVARO_RESULT_SUCCESS)
            return Outcome(SENVARO_RESULT_FAILURE, "");
        for (Xalgo::struct_Measurements& r : records) {
            if (i == 0) {
                r.S_mat = Xalgo::XMat<std::complex<double>>::Zero(count, n);
                r.Pairs.resize(count, 2);
                r.Freqs.resize(1, n);
                for (int32_t k = 0; k < n; ++k)
                    r.Freqs(0, k) = frequencies[k];
            }
            r.Pairs(i, 0) = pairs[i].txAntenna;
            r.Pairs(i, 1) = pairs[i].rxAntenna;
        }
        for (int32_t k = 0; k < n; ++k)
            records[0].S_mat(i, k) = 2.0 * std::complex<double>(phasors[k].real, phasors[k].imag);
    }
    Xalgo::MatFileHandler file;
    file.container.AddObjValue("Note", std::string("the frame doubled"));
    file.Save(measurementFile);
    DemoSettings::AppendMeasurements(measurementFile, "Measurements", std::move(records));
    return Result(Senvaro_Hidden(HIDDEN_FUNC_SET_MEASUREMENT_FILE, const_cast<char*>(measurementFile.c_str())));
}

// Profile families, as a mask of the profiles a call is made in.
enum : unsigned {
    kCartesian = 1,  // Imaging, ImagingSmallPairs
    kSensor = 2,     // Sensor, SensorNarrow
    kWideBand = 4,
    kTracker = 8,
    kKnockKnock = 16,
    kBlock = kCartesian | kSensor | kWideBand,
};

struct Call {
    const char* name;
    unsigned profiles;
    std::string (*run)();
};

// The frame's results. The knock-knock wall image is left out: it tells
// whether the call brought a new image, so a second call differs by design;
// so are the advanced parameters, which are no frame results (the confidence
// factor is the last pipe estimate's).
const Call kGetters[] = {
    {"GetRawImage", kCartesian | kSensor, &RawImage},
    {"GetRawImageSlice", kCartesian | kSensor | kTracker, &Slice},
    {"GetImageEnergy", kCartesian | kSensor, &Energy},
    {"GetSensorTargets", kCartesian | kSensor, &SensorTargets},
    {"GetImagingTargets", kCartesian | kSensor, &ImagingTargets},
    {"GetTrackerTargets", kTracker, &TrackerTargets},
    {"GetSignal", kBlock, &Signal},
    {"GetKnockKnockMovementStatus", kKnockKnock, &Movement},
};

// The setters a running session takes, each to a value other than the
// session's own.
const Call kSetters[] = {
    {"SetThreshold(100)", kBlock | kTracker, [] { return Result(Senvaro_SetThreshold(100)); }},
    {"DielectricConstant 4", kBlock,
     [] { return Result(Senvaro_SetAdvancedParameter("DielectricConstant", 4.0)); }},
    {"AxisToReduce 1", kBlock, [] { return Result(Senvaro_SetAdvancedParameter("AxisToReduce", 1)); }},
    {"SetTrackerAquisitionThreshold(0.5)", kTracker, [] { return Result(Senvaro_SetTrackerAquisitionThreshold(0.5)); }},
    {"SetKnockKnockMovementStatus(right)", kKnockKnock,
     [] { return Result(Senvaro_SetKnockKnockMovementStatus(SENVARO_MOVEMENT_RIGHT)); }},
    {"DisableFeature(1)", kCartesian | kSensor, [] { return Result(SenvaroAPI_DisableFeature(1)); }},
    {"the frame doubled from a measurement file", kBlock, &LoadDoubledFrame},
};

struct Profile {
    const char* name;
    APP_PROFILE code;
    unsigned family;
};

const Profile kProfiles[] = {
    {"Imaging", SENVARO_PROFILE_IMAGING, kCartesian},
    {"ImagingSmallPairs", SENVARO_PROFILE_IMAGING_SMALL_PAIRS, kCartesian},
    {"Sensor", SENVARO_PROFILE_SENSOR, kSensor},
    {"SensorNarrow", SENVARO_PROFILE_SENSOR_NARROW, kSensor},
    {"WideBand", SENVARO_PROFILE_WIDE_BAND, kWideBand},
    {"Tracker", SENVARO_PROFILE_TRACKER, kTracker},
    {"DorodEruvo", SENVARO_PROFILE_KNOCK_KNOCK, kKnockKnock},
};

void PrintTo(const Profile& p, std::ostream* out)
{
    *out << p.name;
}

constexpr int kFrames = 4;

// One session of the profile up to its second frame, ended when it goes.
struct Session {
    Session(const SettingsFolder& settings, const Profile& p)
    {
        // WideBand chirps and has no replayed set: the simulated sensor's.
        const std::string config = p.family == kWideBand ? settings.configFile()
                                                         : settings.folder() + "/replay-" + p.name + ".json";
        EXPECT_OK(Senvaro_Initialize(config.c_str()));
        EXPECT_OK(Senvaro_ConnectAny());
        EXPECT_OK(Senvaro_SetProfile(p.code));
        if (p.family != kKnockKnock) {
            EXPECT_OK(Senvaro_SetThreshold(0));
        }
        EXPECT_OK(Senvaro_Start());
        // One imaging-target call switches the block's time-domain
        // preprocessing for the rest of the session: made on the first frame
        // in every session, so that the frame under test starts alike.
        if (p.family & (kCartesian | kSensor))
            ImagingTargets();
        EXPECT_OK(Senvaro_Trigger());
    }
    ~Session()
    {
        Senvaro_Stop();
        Senvaro_Disconnect();
        Senvaro_Clean();
    }
};

template <std::size_t N>
std::vector<const Call*> CallsIn(const Call (&table)[N], unsigned family)
{
    std::vector<const Call*> calls;
    for (const Call& c : table)
        if (c.profiles & family)
            calls.push_back(&c);
    return calls;
}

class MidFrameCalls : public testing::TestWithParam<Profile> {};

// For every first getter and every setter (or none): the first getter, the
// setter, then every getter in turn, starting with the one after the first
// and ending with the first again. Each of those returns what it returns in
// a fresh session of the same frame where only the setter was called before
// it.
TEST_P(MidFrameCalls, AGetterReturnsWhatItReturnsAloneAfterTheSettersInForce)
{
    const Profile& p = GetParam();
    SettingsFolder settings(kFrames);
    measurementFile = settings.folder() + "/doubled-frame.mat";
    const std::vector<const Call*> getters = CallsIn(kGetters, p.family);
    std::vector<const Call*> setters = CallsIn(kSetters, p.family);
    setters.insert(setters.begin(), nullptr);

    // (setter, getter) -> what the getter returns alone after the setter.
    std::map<std::pair<const Call*, const Call*>, std::string> alone;
    for (const Call* setter : setters)
        for (const Call* getter : getters) {
            Session session(settings, p);
            if (setter) {
                EXPECT_EQ(setter->run(), "done") << setter->name;
            }
            const std::string result = getter->run();
            // Each call is made only where the profile offers it.
            EXPECT_EQ(result.rfind("refused", 0), std::string::npos) << getter->name << ": " << result;
            alone[std::make_pair(setter, getter)] = result;
        }

    for (const Call* setter : setters)
        for (std::size_t first = 0; first < getters.size(); ++first) {
            std::string order = getters[first]->name;
            if (setter)
                order += std::string(", ") + setter->name;
            Session session(settings, p);
            getters[first]->run();
            if (setter) {
                EXPECT_EQ(setter->run(), "done") << setter->name;
            }
            for (std::size_t k = 1; k <= getters.size(); ++k) {
                const Call* getter = getters[(first + k) % getters.size()];
                order += std::string(", ") + getter->name;
                const std::string expected = alone[std::make_pair(setter, getter)];
                EXPECT_EQ(getter->run(), expected) << p.name << ": " << order;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(EveryProfile, MidFrameCalls, testing::ValuesIn(kProfiles),
                         [](const testing::TestParamInfo<Profile>& info) { return std::string(info.param.name); });

}  // namespace MidFrame
}  // namespace SessionTest
