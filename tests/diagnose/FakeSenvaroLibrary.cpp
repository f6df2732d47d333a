/*
 * Fakes the library's exported functions for tests by filling a Korvat::Diagnose::SenvaroLibrary
 * table with local functions and installing it through SetSenvaroLibrary. Each fake call goes
 * through Answer or Hidden. These append a text form of the call to one function-static State and
 * look up a scripted failure. Hidden also keeps each accepted key and value, and Initialize later
 * reads "Log.folder" from them. Because the state is shared by the whole process, constructing a
 * FakeSenvaroLibrary resets it, and the accessors read whatever the latest fake recorded.
 */
#include "FakeSenvaroLibrary.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "SenvaroLibrary.h"

namespace DiagnoseTest {

namespace {

// One record shared by all fake exports and the accessors; lastError starts as "No Error" and
// changes only when a scripted failure or a refused parameter fires.
struct State {
    FakeLibraryScript script;
    std::vector<std::string> calls;
    std::map<std::string, std::string> parameters;
    std::string lastError = "No Error";
};

// A function-local static, so the state exists on first use, whichever export or accessor comes
// first.
State& S()
{
    static State state;
    return state;
}

// Uses default stream formatting, so 30.0 prints as "30" and 0.5 as "0.5", giving records such as
// "Senvaro_SetArenaR(30, 200, 3)".
std::string Format(double v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

// Records only whether an output pointer was passed; none of the fakes writes through it.
const char* Out(const void* p)
{
    return p ? "out" : "null";
}

// Appends "Senvaro_<function>(<arguments>)" and returns 0 unless the script names that export. In
// that case its text becomes the error string and 1 is returned. For example, failures
// {"Senvaro_Start": "busy"} make Start return 1 and GetErrorString give "busy".
SENVARO_RESULT Answer(const std::string& function, const std::string& arguments)
{
    const std::string name = "Senvaro_" + function;
    S().calls.push_back(name + "(" + arguments + ")");
    const auto failure = S().script.failures.find(name);
    if (failure == S().script.failures.end())
        return 0;
    S().lastError = failure->second;
    return 1;
}

// Points into the shared state, so the text stays valid only until lastError is next assigned.
const char* GetErrorString()
{
    return S().lastError.c_str();
}

// The selector is recorded in hexadecimal with a 0x prefix. A refused key sets the error text and
// is not stored; any other key overwrites an earlier value under the same key.
SENVARO_RESULT Hidden(int32_t selector, void* argument)
{
    const auto* parameter = static_cast<const HiddenConfigParam_struct*>(argument);
    std::ostringstream args;
    args << std::hex << "0x" << static_cast<uint32_t>(selector) << ", " << parameter->key << ", " << parameter->value;
    S().calls.push_back("Senvaro_Hidden(" + args.str() + ")");
    if (parameter->key == S().script.refusedParameterKey) {
        S().lastError = S().script.refusedParameterText;
        return 1;
    }
    S().parameters[parameter->key] = parameter->value;
    return 0;
}

// Log files are written only when Initialize succeeds and "Log.folder" was set through Hidden
// before it. Each scripted severity gets "<folder>/<severity>.log" holding one line, e.g.
// "ERROR.log" with "ERROR log of the fake".
SENVARO_RESULT Initialize(const char* configFile)
{
    const SENVARO_RESULT result = Answer("Initialize", configFile);
    const auto folder = S().parameters.find("Log.folder");
    if (result == 0 && folder != S().parameters.end())
        for (const std::string& severity : S().script.logSeverities)
            std::ofstream(folder->second + "/" + severity + ".log") << severity << " log of the fake\n";
    return result;
}

// #function turns the export's name into text, so ConnectAny records "Senvaro_ConnectAny()" and
// FAKE_RANGE exports record their three formatted doubles.
#define FAKE_NO_ARGUMENTS(function) \
    SENVARO_RESULT function() { return Answer(#function, ""); }
#define FAKE_RANGE(function)                                                       \
    SENVARO_RESULT function(double start, double end, double resolution)           \
    {                                                                              \
        return Answer(#function, Format(start) + ", " + Format(end) + ", " + Format(resolution)); \
    }

FAKE_NO_ARGUMENTS(ConnectAny)
FAKE_NO_ARGUMENTS(Start)
FAKE_NO_ARGUMENTS(StartCalibration)
FAKE_NO_ARGUMENTS(Trigger)
FAKE_NO_ARGUMENTS(Stop)
FAKE_NO_ARGUMENTS(Disconnect)
FAKE_NO_ARGUMENTS(Clean)
FAKE_RANGE(SetArenaR)
FAKE_RANGE(SetArenaTheta)
FAKE_RANGE(SetArenaPhi)
FAKE_RANGE(SetArenaX)
FAKE_RANGE(SetArenaY)
FAKE_RANGE(SetArenaZ)

SENVARO_RESULT SetProfile(APP_PROFILE profile)
{
    // Room for "0x", eight hex digits and the terminator, which any 32-bit unsigned value fits.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(profile));
    return Answer("SetProfile", text);
}

SENVARO_RESULT SetDynamicImageFilter(FILTER_TYPE filter)
{
    return Answer("SetDynamicImageFilter", std::to_string(filter));
}

SENVARO_RESULT GetStatus(APP_STATUS* status, double* value)
{
    return Answer("GetStatus", std::string(Out(status)) + ", " + Out(value));
}

SENVARO_RESULT GetSensorTargets(SensorTarget_struct** targets, int32_t* count)
{
    return Answer("GetSensorTargets", std::string(Out(targets)) + ", " + Out(count));
}

SENVARO_RESULT GetImagingTargets(ImagingTarget_struct** targets, int32_t* count)
{
    return Answer("GetImagingTargets", std::string(Out(targets)) + ", " + Out(count));
}

SENVARO_RESULT GetRawImageSlice(int32_t** image, int32_t* size1, int32_t* size2, double* depth, double* power)
{
    return Answer("GetRawImageSlice", std::string(Out(image)) + ", " + Out(size1) + ", " + Out(size2) + ", " +
                                          Out(depth) + ", " + Out(power));
}

SENVARO_RESULT GetImageEnergy(double* energy)
{
    return Answer("GetImageEnergy", Out(energy));
}

}  // namespace

// Replaces the whole shared state, so calls and parameters left by an earlier fake are dropped
// before the table is filled and installed.
FakeSenvaroLibrary::FakeSenvaroLibrary(FakeLibraryScript script)
{
    S() = State{std::move(script), {}, {}, "No Error"};
    Korvat::Diagnose::SenvaroLibrary l;
    l.GetErrorString = GetErrorString;
    l.Hidden = Hidden;
    l.Initialize = Initialize;
    l.ConnectAny = ConnectAny;
    l.SetProfile = SetProfile;
    l.SetArenaR = SetArenaR;
    l.SetArenaTheta = SetArenaTheta;
    l.SetArenaPhi = SetArenaPhi;
    l.SetArenaX = SetArenaX;
    l.SetArenaY = SetArenaY;
    l.SetArenaZ = SetArenaZ;
    l.SetDynamicImageFilter = SetDynamicImageFilter;
    l.Start = Start;
    l.StartCalibration = StartCalibration;
    l.GetStatus = GetStatus;
    l.Trigger = Trigger;
    l.GetSensorTargets = GetSensorTargets;
    l.GetImagingTargets = GetImagingTargets;
    l.GetRawImageSlice = GetRawImageSlice;
    l.GetImageEnergy = GetImageEnergy;
    l.Stop = Stop;
    l.Disconnect = Disconnect;
    l.Clean = Clean;
    Korvat::Diagnose::SetSenvaroLibrary(l);
}

// Puts the real exports back but leaves the recorded calls and parameters in place.
FakeSenvaroLibrary::~FakeSenvaroLibrary()
{
    Korvat::Diagnose::SetSenvaroLibrary(Korvat::Diagnose::RealSenvaroLibrary());
}

const std::vector<std::string>& FakeSenvaroLibrary::Calls() const
{
    return S().calls;
}

// Cuts each record at its first '(', so "Senvaro_SetArenaR(30, 200, 3)" gives "Senvaro_SetArenaR".
std::vector<std::string> FakeSenvaroLibrary::CallNames() const
{
    std::vector<std::string> names;
    for (const std::string& call : S().calls)
        names.push_back(call.substr(0, call.find('(')));
    return names;
}

const std::map<std::string, std::string>& FakeSenvaroLibrary::Parameters() const
{
    return S().parameters;
}

}  // namespace DiagnoseTest
