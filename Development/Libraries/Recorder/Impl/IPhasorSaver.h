#pragma once

#include <string>

namespace Korvat::Recording {

// Frame format of phasor files.
enum class PhasorFileFormat : int {
    Txt = 0,
    Mat = 1,
};

struct PhasorSaverConfig {
    std::string folder;
    bool flushInfoOnChange = true;
    PhasorFileFormat format = PhasorFileFormat::Mat;
};

// Saves every recorded frame's phasors as a file set; configured, enabled
// and disabled by the session.
class IPhasorSaver {
public:
    virtual ~IPhasorSaver() = default;

    virtual void Configure(const PhasorSaverConfig& config) = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    // A named entry of the information saved with the files.
    virtual void AddInfo(const std::string& key, const std::string& value) = 0;
    // An unnamed, numbered entry.
    virtual void AddInfo(const std::string& value) = 0;
    virtual void ResetInfo() = 0;
};

// The saver of recorders that save nothing.
class DummyPhasorSaver : public IPhasorSaver {
public:
    void Configure(const PhasorSaverConfig&) override {}
    void Enable() override {}
    void Disable() override {}
    void AddInfo(const std::string&, const std::string&) override {}
    void AddInfo(const std::string&) override {}
    void ResetInfo() override {}
};

}  // namespace Korvat::Recording
