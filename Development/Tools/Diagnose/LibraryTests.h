#pragma once

#include <cstdint>
#include <string>

#include "SenvaroLibrary.h"
#include "TestWithLogs.h"

namespace Korvat::Diagnose {

// What one scan test asks of the library; the calls themselves are made the
// same way by every scan test.
struct ScanPlan {
    enum class Arena { Polar, Cartesian };
    enum class FrameQueries { SensorTargetsAndSlice, ImageEnergy, ImagingTargetsAndSlice };
    APP_PROFILE profile;
    Arena arena;
    double ranges[3][3];  // start, end, resolution of R/Theta/Phi or X/Y/Z
    FILTER_TYPE filter;
    bool calibrate;
    uint32_t frames;
    FrameQueries queries;
};

class ConnectAnyTest : public TestWithLogs {
public:
    explicit ConnectAnyTest(std::string logFolder);

protected:
    void runWithLogs() override;
};

// The library tests' scans: the full variant asks for results around every
// frame, the stress variant only triggers.
class ScanTest : public TestWithLogs {
public:
    ScanTest(std::string testName, std::string logFolder, bool full, const ScanPlan& plan);

protected:
    void runWithLogs() override;

private:
    bool full_;
    ScanPlan plan_;
};

class SimpleSensorTest : public ScanTest {
public:
    SimpleSensorTest(std::string testName, std::string logFolder, bool full);
};

class BreathingTest : public ScanTest {
public:
    BreathingTest(std::string testName, std::string logFolder, bool full);
};

class InWallTest : public ScanTest {
public:
    InWallTest(std::string testName, std::string logFolder, bool full);
};

}  // namespace Korvat::Diagnose
