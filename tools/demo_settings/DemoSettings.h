#pragma once

#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "demo_settings/ImagingFiles.h"

namespace DemoSettings {

// Layout written under `folder` (made when missing; files of an earlier run
// are replaced):
//   senvaro.json                 configuration: simulated device and recorder,
//                                zero phasors, logs in Logs/
//   usb.json                     the same without the simulated device: the
//                                devices on USB
//   replay-<Profile>.json        the same, replaying Phasors/<Profile>/
//   DB/globals.db, DB/kHome.db   the global and the simulated device's databases;
//                                globals.db selects no USB board (empty
//                                "VIDPIDList")
//   Phasors/<Profile>/           a text phasor set of `frames` frames for each
//                                stepped-CW profile
//   Logs/
void Write(const std::string& folder, int frames);

// The scene the simulated sensor records: point reflectors, an optional
// direct coupling between each pair's antennas, complex noise from a seed,
// and the array's pose per frame. Frame n lies at time n / frameRate_Hz.
struct Reflector {
    Point at;
    double amplitude;
};
struct Scene {
    std::vector<Reflector> reflectors;
    double velocity_mps = 299792458.0;  // in the medium
    bool spreadingLoss = true;          // each echo divided by d_tx * d_rx
    double coupling = 0.0;              // amplitude of the direct path
    double noiseSigma = 0.0;
    unsigned noiseSeed = 0;
    double frameRate_Hz = 10.0;
    // The reflectors of a frame (moving ones); unset: `reflectors`.
    std::function<std::vector<Reflector>(int frame, double t)> reflectorsAt;
    // Offset of every antenna in a frame (the array moved); unset: at rest.
    std::function<Point(int frame, double t)> arrayOffset;
};

// One frame: per pair, its phasors over the frequencies.
std::vector<std::vector<std::complex<double>>> SceneFrame(const Scene& scene,
                                                          const std::vector<Korvat::Interface::AntennaPair>& pairs,
                                                          const std::vector<double>& frequencies_Hz, int frame,
                                                          std::mt19937& noise);

// A text phasor set of `frames` frames of the scene in `setFolder` (replaced).
void WriteScenePhasorSet(const std::string& setFolder, const Scene& scene, const std::vector<double>& frequencies_Hz,
                         const std::vector<Korvat::Interface::AntennaPair>& pairs, int frames);

// The pairs and frequencies of a stepped-CW profile as the library derives
// them from the database of a written settings folder.
struct ProfileAxes {
    std::vector<Korvat::Interface::AntennaPair> pairs;
    std::vector<double> frequencies_Hz;
};
ProfileAxes ReadProfileAxes(const std::string& folder, const std::string& profile);

// Replaces Phasors/<profile>/ of a written settings folder (the set its
// replay-<profile>.json replays) by `frames` frames of one noiseless point
// reflector at `at`: every pair sees exp(-i 2 pi f tau), tau its path over
// the speed of light (the demo's inner medium is air).
void WritePointReflectorSet(const std::string& folder, const std::string& profile, const Point& at, int frames);

// Where the demo's "Imaging" set puts its reflector: the voxel
// (x, y, z) = (2, -4, 8) cm of the "Imaging" arena, off the array's axis.
extern const Point DEMO_IMAGING_REFLECTOR;

// The breathing reflector of the demo's breathing scene (every stepped-CW set
// but "Imaging" and "DorodEruvo"), at rest: 1 m in front of the array, 10 cm
// off its axis along x.
extern const Point DEMO_BREATHING_REFLECTOR;
// Its amplitude, before the spreading loss, and the standard deviation of
// the complex noise added to every phasor of the demo's scenes.
extern const double DEMO_REFLECTOR_AMPLITUDE;
extern const double DEMO_NOISE_SIGMA;

// The demo's "DorodEruvo" set: the array swept along +x over a wall with two
// studs behind it, still before and after the motion. x is measured from the
// array's place before the sweep.
struct WallSweep {
    int stillBefore;   // frames at rest before the motion
    int moving;        // frames of motion, `step` metres each
    int stillAfter;    // frames at rest after it
    double step;       // metres per frame along +x
    double studX[2];   // the studs' centres
    int Triggers() const { return stillBefore + moving + stillAfter; }
};
extern const WallSweep DEMO_WALL_SWEEP;

// The wall-sweep scene: a textured wall surface (point reflectors of seeded
// amplitudes) in front of the array, the studs as vertical lines of
// reflectors behind it, and the array's offset per frame.
Scene WallSweepScene();

// Name of the main configuration file inside the folder.
extern const char* const CONFIG_FILE_NAME;
// Name of the configuration file of the devices on USB.
extern const char* const USB_CONFIG_FILE_NAME;

}  // namespace DemoSettings
