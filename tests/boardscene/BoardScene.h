#pragma once

#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Libraries/LibraryServices/Id.h"
#include "dbfixtures/SweepDb.h"
#include "recordingsupport/RecordingTestSupport.h"
#include "softboard/ManualClock.h"
#include "support/TempDir.h"

class SeqPage;
namespace SoftBoard {
class Bus;
class Chip;
}  // namespace SoftBoard
namespace Korvat::Device {
class DeviceAccessor;
}
namespace Korvat::Recording {
struct SamplingParams;
}

// Recording real frames end to end on software boards: a device database
// that records with the compiled-code cache on, the scene every chip's
// receive ports hear, and the oracle a divided frame is checked against.
namespace BoardScene {

// What global receive port `port` hears at frequency index `f` of group `g`:
// amplitudes of a few thousand counts, so rounding on the board stays far
// below the checked tolerance, and phases that differ in every argument.
std::complex<double> Tone(int f, int g, int port);

// One port group of a profile, transmit ports first; the last receive port
// is the group's reference. Antennas are ports in the test database.
struct Group {
    std::vector<int> tx;
    std::vector<int> rx;
};

// A step-CW profile as rows of "ConfigParameters".
struct StepCwProfile {
    std::string name;
    std::vector<Group> groups;
    double startGHz = 3.0;
    double stopGHz = 3.5;
    int points = 2;
    double rbwKHz = 200;  // one window per recording: no on-chip averaging
};
// A chirp profile as the sweep tests' database has it (5000 us sweeps, 0.5 us
// delay, -10 dBm), over a band whose LOs the boards' plans tune.
struct ChirpProfile {
    std::string name;
    std::vector<Group> groups;
    double startGHz = 3.0;
    double stopGHz = 3.2;
};
std::string ProfileSql(const StepCwProfile& profile);
std::string ProfileSql(const ChirpProfile& profile);

// Two groups on one board, and on two boards (one chip each, every group
// across both chips).
StepCwProfile TwoGroupsOneBoard();
StepCwProfile TwoGroupsTwoBoards();

// The recording device <name> of `boards` boards in `folder`, its cache on,
// `extra` general parameters and the profiles' rows in; signed last.
// `internalTuner` gives it the chirp profile's tuner. `loCalibration` adds
// the LO leakage calibration's rows (dbfixtures/CalibrationDb.h, "cal_enable"
// 1 unless `extra` says otherwise) and the internal tuner it needs: attaching
// the device then calibrates every chip, whose scene must be the leakage
// (SoftBoard::CalibrationLeakageScene) until the recording's scene is armed.
std::string MakeRecordingSet(const std::string& folder, const std::string& name, int boards,
                             const std::vector<std::string>& profileSql, DbFixtures::ParameterRows extra = {},
                             bool internalTuner = false, bool loCalibration = false);

// A chip that runs its pages and answers its start's lock polls at once.
void PrepareChip(SoftBoard::Chip& chip);

// The chips' scenes, mapped from the pages that the cache files in `folder`
// hold for each chip (chip c reads "_chip<c>_CompiledCode.bin" files).
// Keeps the pages the scenes refer to.
class CachedScenes {
public:
    CachedScenes() = default;
    ~CachedScenes();
    CachedScenes(const CachedScenes&) = delete;
    CachedScenes& operator=(const CachedScenes&) = delete;

    // Returns the number of cache files read; chip c's local port p is global
    // port 24c + p.
    int Arm(const std::string& folder, const Korvat::Recording::SamplingParams& sampling,
            const std::vector<SoftBoard::Chip*>& chips);

private:
    std::vector<std::vector<SeqPage*>> programs_;
};

// A recording device of software boards (one chip each) behind the library's
// USB device accessor, which trusts the fixtures' root key: the settings
// folder holds the signed set (MakeRecordingSet) and the process database is
// opened on it. Device "Soft"; the accessor's waits pass on a manual clock.
struct RigOptions {
    int boards = 1;
    std::vector<std::string> profileSql;
    DbFixtures::ParameterRows extra;  // general parameters
    bool internalTuner = false;
    RecordingTest::TestServices::Keys keys;  // configuration
};

class BoardsRig {
public:
    explicit BoardsRig(const RigOptions& options);
    ~BoardsRig();

    // Lists, connects and starts the device, as a session connecting does.
    Korvat::Id StartDevice();
    std::string Folder() const { return dir.str(); }
    // Where the block keeps the compiled-code cache.
    std::string CacheFolder() const { return dir.file("BuiltSweep"); }
    std::vector<SoftBoard::Chip*> Chips() const;

    TestSupport::TempDir dir;
    SoftBoard::ManualClock clock;
    RecordingTest::TestServices services;
    SoftBoard::Bus* bus = nullptr;  // owned by the accessor
    std::shared_ptr<Korvat::Device::DeviceAccessor> accessor;
    std::vector<Korvat::Id> boardIds;
};

// The phasors of a pair of one frame, by ports.
using PairReader = std::function<std::vector<std::complex<double>>(int tx, int rx)>;
// Every non-reference pair of every group at every one of `frequencies`
// frequency indexes must read Tone(f, g, rx) / Tone(f, g, reference) within
// 1e-3 relative.
void ExpectSceneRatios(const std::vector<Group>& groups, std::size_t frequencies, const PairReader& read);

}  // namespace BoardScene
