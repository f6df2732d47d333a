#include "demo_settings/DemoSettings.h"

#include "demo_settings/ImagingFiles.h"
#include "demo_settings/OnlineProfiles.h"
#include "demo_settings/ProfileTable.h"

#include <sqlite3.h>

#include <cmath>
#include <complex>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/KorvatUtils/Impl/ProfileReader.h"
#include "Libraries/LibraryServices/IdGenerator.h"
#include "Libraries/LibraryServices/PropertyTreeConfig.h"
#include "Libraries/LibraryServices/Services.h"
#include "Libraries/Recorder/Impl/PhasorFiles.h"
#include "Libraries/RecordingUtils/Impl/PortAntennaMapper.h"
#include "Libraries/RecordingUtils/Impl/SamplingParamsCalculator.h"

namespace DemoSettings {

const Point DEMO_BREATHING_REFLECTOR = {0.10, 0.00, 1.00};
const double DEMO_REFLECTOR_AMPLITUDE = 1.0;
const double DEMO_NOISE_SIGMA = 0.001;
const char* const CONFIG_FILE_NAME = "senvaro.json";
const char* const USB_CONFIG_FILE_NAME = "usb.json";

namespace {

// ---------------------------------------------------------------------------
// The chosen values, all in this block.
//
// Device: the simulated device's model "kHome" (its database DB/kHome.db), one
// radar chip with 24 ports. Antennas 0..23 form a planar 6 x 4 grid, 20 mm
// apart (about half a wavelength at 7 GHz), numbered row by row; antennas 0
// and 23 are the far corners and serve as the references ("-1" in a group).
// Antenna a is wired to port 23 - a.
//
// Device limits ("GeneralParametersTable"): a 1200 MHz digital PLL clock,
// decimated recording (sample rate 100 MHz), RBW 1 kHz .. 1 MHz, windows of 12
// to 256 samples (64 preferred), CIC ratio 1 .. 32, fast step CW with CIC 8 and
// a 24-sample window, up to 64 averages; chirps of 2 MHz/us in 100 MHz
// sub-bands, NCO -60 .. 60 MHz, 8 guard samples each side, 20 us PLL settling.
//
// Profiles ("ConfigParameters"), all at 0 dBm, stepped CW inside 6-8 GHz:
//   Profile            mode          band GHz   points  RBW kHz  pairs
//   Imaging            SLOW_STEP_CW  6.0-8.0    41      80       20
//   ImagingSmallPairs  FAST_STEP_CW  6.0-8.0    21      80       8
//   DorodEruvo         FAST_STEP_CW  6.5-7.5    11      100      4
//   Sensor             FAST_STEP_CW  6.0-8.0    101     500      2
//   SensorNarrow       FAST_STEP_CW  6.8-7.2    21      100      2
//   Tracker            FAST_STEP_CW  6.0-8.0    51      200      12
//   WideBand           CHIRP         6.0-8.0    sweep 20000 us, delay 0.5 us, 2 pairs
// "Sensor" and "SensorNarrow" have the time domain method 3 (complex time
// signals): with real ones the range profile is the echo's envelope times
// its carrier fringe, and a reflector would peak on whichever fringe is
// highest rather than at its range. Their threshold factors, 0.04 and 0.008,
// are set for the images that method makes: at the default threshold (20 %)
// a target must peak above 0.2 x factor x 1.4, that is 0.0112 and 0.00224.
// The weakest place for a reflector of the demo scene's strength
// (DEMO_REFLECTOR_AMPLITUDE, spreading loss included) in the default arena
// is its far corner, 50 cm away and 0.4 rad off in both angles, where it
// peaks at 0.022 ("Sensor", 101 frequencies) and 0.0045 ("SensorNarrow",
// 21): the thresholds sit 6 dB below, so such a reflector anywhere in the
// arena is listed, while a frame of the demo's noise alone (DEMO_NOISE_SIGMA)
// peaks near 2e-6 and lists nothing. The factor 2.0 set for method 1's
// larger images listed such a reflector only within about 10 cm in "Sensor"
// and nowhere in "SensorNarrow".
//
// Phasor sets (text format, one per stepped-CW profile): a 10 frames/s scene
// of a breathing reflector 1 m in front of the array, 10 cm off its axis
// along x (DEMO_BREATHING_REFLECTOR; 5 mm along z at 0.25 Hz), a
// static reflector 2 m away and the direct coupling between the antennas,
// plus noise of standard deviation 0.001 from a fixed seed. "Imaging" and
// "ImagingSmallPairs" instead hold one noiseless point reflector (amplitude 1, no spreading loss) at
// DEMO_IMAGING_REFLECTOR = (2, -4, 8) cm, inside its arena and off the
// array's axis: its image peaks at grid point x(4), y(1), z(3) (from 0), that
// is cube voxel (i, j, k) = (1, 4, 3), the cube running along y, x, z.
// "DorodEruvo" instead holds the wall sweep (DEMO_WALL_SWEEP, WallSweepScene):
// the array 10 frames at rest, then 30 frames moving 1 cm each along +x
// (10 cm/s), then 10 frames at rest, over a wall whose surface lies 3 cm in
// front of it (reflectors every 1.5 cm along x on three lines along y, seeded
// amplitudes 0.0006 to 0.003, which give the registration its texture) and
// two studs 6 cm deep at x = 8 and 20 cm (lines along y of reflectors of
// 0.05 every cm), x counted from the array's place before the sweep; no
// direct coupling, the same noise. Its set holds one frame more than the
// sweep's 50 triggers (the recorder reads one ahead), or the frame count
// given when that is larger.
//
// Imaging block (ImagingFiles.cpp): <Profile>.mat per imaging-block profile
// (the "algoMatFile" is the profile's name) with "Cfg", "Measurements" (one
// record tagged "Measurement", one "Leakage") and "C" (Vacuum_Velocity
// 299792458), and for the array "kHome" in XITData/:
//   ArrayDefs/kHome_ants_array   rows 1..23 = antennas 1..23 at z = 0, axes
//                                those of the array (facing +z); default
//                                pairs = the Imaging pairs; one symmetry group
//                                per pair that a profile measures (online
//                                profiles included: the online leakage
//                                subtraction learns per group)
//   PortsCalib/kHome_calib_sw    ones over 5.9-8.1 GHz every 12.5 MHz; no
//                                shorted-calibration file
//   AntennaSims/kHome_air_calib_sim  one frequency-flat pattern on a 5 degree
//                                grid, E_theta = cos(phi), E_phi = -sin(phi),
//                                no radial part: every pair's calibration
//                                factor has one common phase, so a point
//                                reflector images at its own voxel
// Configuration: ImagingEngine 1 (Imaging, ImagingSmallPairs, WideBand) or 3
// (Sensor, SensorNarrow); Cartesian arena x, y -6..6 cm and z 2..12 cm by
// 2 cm, or polar theta, phi -0.4..0.4 rad by 0.2 and r 5..50 cm by 5 cm;
// FreqToTime: Oversampling 4, method 3, window "bh" over the band;
// KeepMeasurements; fix_delay 0; SimAntsGain grid the arena's centre line,
// Wiener SNR 20 dB; DAS: voxelThreshold 1e6, pulse_samples 0, no path-loss
// mode, no coherent factor, SarSummationAngleDeg 60; SingleTargetEst: pipes,
// search z 2..6 cm, distance 0..4 cm, angle 0..pi/2; one group of all pairs;
// no layers; no temporal filter (window [1 1], 10 frames/s, MTI 2 s,
// -20 dBc); GetLocations: 3 targets, stains of -20 dB over 2 cm, or on the
// polar sensor images 2 pi rad in angle, more than any arena spans (their
// two pairs cannot tell directions apart) and 10 cm ("Sensor") or 50 cm
// ("SensorNarrow") in range.
//
// Online profiles (OnlineProfiles.cpp): Tracker_imaging.mat, Tracker_calib.mat,
// DorodEruvo_imaging.mat and DorodEruvo_calib.mat, each holding "Cfg"; both
// files of a profile hold the same Cfg, because both profiles run on the
// calibration file's (the tracker hands it over to imaging, knock-knock never
// switches). Common, by engine stage:
//   driver: 10 frames/s; Tracker.DetectionThresholds [12 9 1 0.5 0 2 0.9]
//     (birth at a peak 12 times the noise level, life growing above 9, lock
//     at 1, unlock below 0.5, death at 0, life capped at 2).
//   preprocessing: FreqToTime Oversampling 2, method 3 (analytic signals), one
//     "bh" window with corners [0 1] (the whole sweep), no time signals kept
//     beyond the arena, no fixed Nfft; fix_delay 0, no shorted-calibration
//     file; ReduceLeakage.alg_to_use -1; online leakage learning window 10
//     "frames" from "measurement" records, "MRC_per_group" weights, allowed
//     asymmetry -20 dB; temporal filter off (MTI window 2 "sec" if turned
//     on); whitening off (if turned on: 10 "frames", loading 0 dB, time
//     window factor 4).
//   imaging model: air (InnerMediumEpsR 1), no ray tracer, no inside-cup
//     validation; all pairs in one group (grouping method 0); DAS image
//     normalised, Wiener factor 0, pulse_samples 0, no path-loss mode, no SAR
//     summation angle (no angular mask); antenna-gain calibration at 20 dB
//     SNR, no polarisation matrices, an ideal mirror.
//   post-processing: no quality scaling, no image temporal filter (MTI 2 s,
//     window [1 1] if turned on), no polarisation combining, smoothing window
//     [0 0 0] (off), no multiplication by the original, no axis compression
//     ("mean_abs" if turned on), no thresholds (0 dB, 0).
//   motion and pan: no pan combining (rotation 0, 1 mm snapping,
//     "list_fixed_size" pan images as large as the first frame's); registration
//     for 1 to 15 cm/s (at the 20 mm pitch and 10 frames/s, lags 1 to 21),
//     hash of 32, derivative lag at a -10 dB change, LLR gains [1 1] and zero
//     points [1 1], acceleration weight 0 dB, traceback of 300 frames,
//     detection at 5 one-frame LLRs, every frame kept, no row alignment (its
//     ring would hold 100 rows), no
//     periodic estimates (learning window 10 "frames"), direction bias ratio
//     0.5, no section autocompletion, the pairs chosen automatically, no
//     debug output or sound; motion detected over a 1-frame lag, still at or below -20 dB for 5
//     frames, moving at or above -10 dB for 2 frames, "internal" mode, user
//     override off (factors all 1).
//   Tracker: pairs from antennas 1 and 22 to the two middle rows, so that the
//     pairs' centres spread 10 cm along x and 4 cm along y (two columns alone
//     leave the angle ambiguous at 1 m); ImagingEngine 1; polar arena theta
//     -0.56..0.56 rad by 0.08 (8 cm at the breathing reflector), phi
//     -0.24..0.24 rad by 0.06 (narrower than the 0.53 rad between a reflector
//     and the grating lobe of the two rows of pairs) and range 0.3..3 m by
//     0.1 m; SimAntsGain grid (0, 0, 1.5); voxel pre-calculation memory 1e6 kB
//     (the delay tables are prepared); image mask tapering two steps (0.16
//     and 0.12 rad) at both ends of theta and phi; online leakage on,
//     so calibration learns the leakage the hand-over needs; no copy of the
//     frame before leakage subtraction. Target tracker: 3 slots; peak and
//     stain resolutions [0.1 0.1 0.1] (rad, rad, m), stain floors -40 dB on
//     all six sides; initial velocity spread 1 and RMS acceleration 1 per
//     second; no image threshold for corrections; competition factors [1 1];
//     no entry or exit edges; intensity averaged over 1 s, displayed location
//     smoothed over 0.5 s, noise level integrated over 10 s; magnitudes over
//     the noise level (no spatial noise level, not an LLR image);
//     peaks refined by a parabola. Breathing tracker and single-target
//     estimate off.
//   DorodEruvo: the knock-knock shape (ReduceLeakage -1, knock-knock and
//     registration on, online leakage off, no whitening, no antenna
//     combinations, ImagingEngine 0, single-target estimate off, no pan
//     combining, no SAR step), knock-knock over the measured pairs,
//     registration along [1 0 0] over the frames kept before leakage
//     subtraction; Cartesian arena x, y -20..20 cm, z 2..10 cm
//     by 1 cm. Knock-knock imaging on every frame that updates the
//     trajectory, depths 2..20 cm, background removed, "perpair" whitening
//     (window factor 4, loading 0 dB) restarted on every run, no arena
//     limit, packed data matrix, 1 cm voxels filled 2 cm along x and y,
//     "pca3" colours one image per component; studs: 3 "uniform" colour
//     classes, 3 repetitions of at most 50 iterations converging at -40 dB,
//     1 to 3 studs over at least 20 cm of wall, more than 6 cm apart,
//     covering half the rows, colour spread decisive only within 0.5 cm of
//     position cost, confidence 0 at 5 cm spread, bands 3 cm wide.
// ---------------------------------------------------------------------------

constexpr int ANTENNAS = 24;

int PortOfAntenna(int antenna)
{
    return ANTENNAS - 1 - antenna;
}

struct KeyValue {
    const char* key;
    const char* value;
};

const KeyValue GENERAL_PARAMETERS[] = {
    {"DigitalPllCloclInMhz", "1200"},
    {"RBW_Mhz_min", "0.001"},
    {"RBW_Mhz_max", "1.0"},
    {"N_averaging_max", "64"},
    {"N_window_min", "12"},
    {"N_window_max_desired", "64"},
    {"N_window_max_absolute", "256"},
    {"m_cicDecimationRatio_max", "32"},
    {"m_cicDecimationRatio_min", "1"},
    {"FixedWindow_cicDecimationRatio", "8"},
    {"FixedWindow_recording_N_window", "24"},
    {"TPT_per_stream_desired_Mhz", "2"},
    {"IF_rolloff", "0.2"},
    {"IF_tolerance", "0.5"},
    {"Low_Spectral_Signature_Mode", "1"},
    {"RecordingMode", "Decimated"},
    {"PllStabilizationTimeInUs", "20"},
    {"chirp_subBand_Mhz", "100"},
    {"chirp_maxNco_Mhz", "60"},
    {"chirp_minNco_Mhz", "-60"},
    {"chirp_samplesPrefixGuard", "8"},
    {"chirp_samplesSuffixGuard", "8"},
    {"chirp_txRate_Mhzus", "2"},
};


constexpr double FRAME_RATE_HZ = 10;
constexpr double SPEED_OF_LIGHT = 299792458.0;
constexpr unsigned NOISE_SEED = 20261214;

// The breathing scene of every set but "Imaging": a reflector 1 m in front
// of the array breathing 5 mm at 0.25 Hz and a static one 2 m away.
Scene BreathingScene()
{
    Scene scene;
    scene.reflectors = {{DEMO_BREATHING_REFLECTOR, DEMO_REFLECTOR_AMPLITUDE}, {{-0.30, 0.20, 2.00}, 0.5}};
    scene.coupling = 0.05;
    scene.noiseSigma = DEMO_NOISE_SIGMA;
    scene.noiseSeed = NOISE_SEED;
    scene.frameRate_Hz = FRAME_RATE_HZ;
    const std::vector<Reflector> rest = scene.reflectors;
    scene.reflectorsAt = [rest](int, double t) {
        std::vector<Reflector> now = rest;
        now[0].at.z += 0.005 * std::sin(2 * M_PI * 0.25 * t);
        return now;
    };
    return scene;
}



double Distance(const Point& a, const Point& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// ---------------------------------------------------------------------------

class SqliteFile {
public:
    explicit SqliteFile(const std::string& path)
    {
        std::filesystem::remove(path);
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot create " + path + ": " + message);
        }
    }
    ~SqliteFile() { sqlite3_close(db_); }
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    void Exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }

    // Inserts one row of texts (a null pointer is NULL) into a two-column table.
    void Insert(const std::string& table, const char* first, const char* second)
    {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "INSERT INTO " + table + " VALUES (?1, ?2)";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        sqlite3_bind_text(statement, 1, first, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, second, -1, SQLITE_TRANSIENT);
        const int result = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    }

    void InsertInts(const std::string& table, int first, int second)
    {
        Exec("INSERT INTO " + table + " VALUES (" + std::to_string(first) + ", " + std::to_string(second) + ")");
    }

private:
    sqlite3* db_ = nullptr;
};

void WriteGlobals(const std::string& dbFolder)
{
    SqliteFile db(dbFolder + "/globals.db");
    db.Exec("CREATE TABLE Parameters (Key TEXT PRIMARY KEY, Value TEXT);");
    db.Insert("Parameters", "Site", "demo");
    db.Exec("CREATE TABLE GeneralParametersTable (ParamKey TEXT PRIMARY KEY, ParamValue TEXT);");
    // No sensor board ids are known here: the USB device access selects no
    // board.
    db.Insert("GeneralParametersTable", "VIDPIDList", "");
}

void WriteDeviceDb(const std::string& dbFolder)
{
    SqliteFile db(dbFolder + "/" + DEVICE_MODEL + ".db");
    db.Exec("BEGIN;");
    db.Exec("CREATE TABLE Parameters (Key TEXT PRIMARY KEY, Value TEXT);");
    db.Insert("Parameters", "Site", DEVICE_MODEL);

    db.Exec("CREATE TABLE GeneralParametersTable (ParamKey TEXT PRIMARY KEY, ParamValue TEXT);");
    for (const KeyValue& row : GENERAL_PARAMETERS) db.Insert("GeneralParametersTable", row.key, row.value);

    db.Exec("CREATE TABLE ConfigParameters (Parameter TEXT PRIMARY KEY, Value TEXT);");
    for (const ProfileRow& p : PROFILES) {
        const std::string prefix = std::string(p.name) + "_";
        auto put = [&](const char* key, const char* value) {
            if (value) db.Insert("ConfigParameters", (prefix + key).c_str(), value);
        };
        put("SamplingMode", p.samplingMode);
        put("algoMatFile", p.name);
        put("antennaGroups", p.antennaGroups);
        put("freqStartGHz", p.freqStartGHz);
        put("freqStopGHz", p.freqStopGHz);
        put("powerDBm", "0");
        put("rbwKHz", p.rbwKHz);
        put("numSamples", p.numSamples);
        put("sweepTimeUs", p.sweepTimeUs);
        put("maxDelayUs", p.maxDelayUs);
        put("thresholdFactor", p.thresholdFactor);
        put("timeDomainMethod", p.timeDomainMethod);
    }

    db.Exec("CREATE TABLE AntennaToPortMappingTable (Antenna NUMERIC, Port NUMERIC, PRIMARY KEY(Antenna));");
    for (int antenna = 0; antenna < ANTENNAS; ++antenna)
        db.InsertInts("AntennaToPortMappingTable", antenna, PortOfAntenna(antenna));
    db.Exec("COMMIT;");
}

// Without the simulated device the library reaches the devices on USB.
Korvat::Infra::PropertyTree BaseConfig(const std::string& folder, bool simulatedDevice = true)
{
    Korvat::Infra::PropertyTree tree;
    tree.AddValue("Setting.path", folder);
    if (simulatedDevice) {
        tree.AddValue("DeviceAccessor.Simulate", "1");
        tree.AddValue("DeviceAccessor.SimModel", DEVICE_MODEL);
    }
    tree.AddValue("Recorder.Simulate", "1");
    tree.AddValue("Recorder.LoadPhasors_Mode", "ZeroPhasors");
    tree.AddValue("Log.enable", "1");
    tree.AddValue("Log.folder", folder + "/Logs");
    return tree;
}

// The library's own reading of a profile from the folder's database; the
// database is the process's one instance, open while this lives.
class ProfileDatabase {
public:
    explicit ProfileDatabase(const std::string& folder)
    {
        services_.config = std::make_shared<Korvat::LibraryServices::PropertyTreeConfig>(BaseConfig(folder));
        services_.idGenerator = std::make_shared<Korvat::LibraryServices::IdGenerator>();
        db_->Init_(folder + "/DB");
        db_->AllowUnsignedNamespace(DEVICE_MODEL);
    }
    ~ProfileDatabase() { db_->Fini(); }
    ProfileDatabase(const ProfileDatabase&) = delete;
    ProfileDatabase& operator=(const ProfileDatabase&) = delete;

    std::vector<Korvat::Interface::AntennaPair> Pairs(const std::string& name)
    {
        return Korvat::Recording::ProfilePortAntennaMapper(services_, DEVICE_MODEL, Profile(name)).GetAntennaPairs();
    }
    ProfileAxes Axes(const std::string& name)
    {
        const Korvat::RecordingProfile profile = Profile(name);
        ProfileAxes axes;
        axes.pairs = Korvat::Recording::ProfilePortAntennaMapper(services_, DEVICE_MODEL, profile).GetAntennaPairs();
        axes.frequencies_Hz =
            Korvat::Recording::SamplingParamsCalculator(services_, DEVICE_MODEL).Calculate(profile).outputFrequencies_Hz;
        return axes;
    }

private:
    Korvat::RecordingProfile Profile(const std::string& name)
    {
        return Korvat::DbProfileReader(services_, DEVICE_MODEL, name).GetRecordingProfile();
    }
    Korvat::Interface::Services services_;
    Database* db_ = Database::GetInstance();
};

// Where the array stands in a frame of the wall sweep.
double SweepPosition(int frame)
{
    const WallSweep& w = DEMO_WALL_SWEEP;
    return std::clamp(frame - (w.stillBefore - 1), 0, w.moving) * w.step;
}

Scene PointScene(const Point& at)
{
    Scene scene;
    scene.reflectors = {{at, 1.0}};
    scene.velocity_mps = SPEED_OF_LIGHT;
    scene.spreadingLoss = false;
    return scene;
}

}  // namespace

const Point DEMO_IMAGING_REFLECTOR = {0.02, -0.04, 0.08};
const WallSweep DEMO_WALL_SWEEP = {10, 30, 10, 0.01, {0.08, 0.20}};

Scene WallSweepScene()
{
    Scene scene;
    std::mt19937 texture(NOISE_SEED + 1);
    std::uniform_real_distribution<double> amplitude(0.2, 1.0);
    // The wall's surface 3 cm in front of the array, a reflector every 1.5 cm
    // along x on three lines along y, over more than the swept range.
    for (double x = -0.30; x <= 0.55; x += 0.015)
        for (double y : {-0.03, 0.0, 0.03})
            scene.reflectors.push_back({{x, y, 0.03}, 0.003 * amplitude(texture)});
    // Each stud a line along y, 6 cm deep.
    for (double studX : DEMO_WALL_SWEEP.studX)
        for (double y = -0.10; y <= 0.10 + 1e-9; y += 0.01)
            scene.reflectors.push_back({{studX, y, 0.06}, 0.05});
    scene.coupling = 0.0;
    scene.noiseSigma = DEMO_NOISE_SIGMA;
    scene.noiseSeed = NOISE_SEED;
    scene.frameRate_Hz = FRAME_RATE_HZ;
    scene.arrayOffset = [](int frame, double) { return Point{SweepPosition(frame), 0, 0}; };
    return scene;
}

std::vector<std::vector<std::complex<double>>> SceneFrame(const Scene& scene,
                                                          const std::vector<Korvat::Interface::AntennaPair>& pairs,
                                                          const std::vector<double>& frequencies_Hz, int frame,
                                                          std::mt19937& random)
{
    const double t = frame / scene.frameRate_Hz;
    const std::vector<Reflector> reflectors = scene.reflectorsAt ? scene.reflectorsAt(frame, t) : scene.reflectors;
    const Point offset = scene.arrayOffset ? scene.arrayOffset(frame, t) : Point{0, 0, 0};
    const auto place = [&](int antenna) {
        Point p = AntennaPosition(antenna);
        return Point{p.x + offset.x, p.y + offset.y, p.z + offset.z};
    };
    std::normal_distribution<double> noise(0.0, scene.noiseSigma > 0 ? scene.noiseSigma : 1.0);
    std::vector<std::vector<std::complex<double>>> result;
    for (const Korvat::Interface::AntennaPair& pair : pairs) {
        const Point tx = place(pair.tx);
        const Point rx = place(pair.rx);
        std::vector<std::complex<double>> phasors;
        for (double f : frequencies_Hz) {
            const double k = 2 * M_PI * f / scene.velocity_mps;
            std::complex<double> value = 0.0;
            if (scene.coupling != 0.0)
                value += scene.coupling * std::polar(1.0, -k * Distance(tx, rx));
            for (const Reflector& r : reflectors) {
                const double dTx = Distance(tx, r.at);
                const double dRx = Distance(r.at, rx);
                const double gain = scene.spreadingLoss ? r.amplitude / (dTx * dRx) : r.amplitude;
                value += gain * std::polar(1.0, -k * (dTx + dRx));
            }
            if (scene.noiseSigma > 0)
                value += std::complex<double>(noise(random), noise(random));
            phasors.push_back(value);
        }
        result.push_back(std::move(phasors));
    }
    return result;
}

void WriteScenePhasorSet(const std::string& setFolder, const Scene& scene, const std::vector<double>& frequencies_Hz,
                         const std::vector<Korvat::Interface::AntennaPair>& pairs, int frames)
{
    using namespace Korvat::Recording;
    std::filesystem::remove_all(setFolder);
    std::filesystem::create_directories(setFolder);
    Korvat::Infra::PropertyTree info;
    info.AddValue("General.PhasorsFormat", "Txt");
    info.AddValue(FREQUENCIES_HZ_KEY, CreateFrequenciesString(frequencies_Hz));
    info.AddValue(ANTENNA_PAIRS_KEY, CreateAntennaPairsString(pairs));
    std::mt19937 random(scene.noiseSeed);
    PhasorTextWriter writer;
    for (int n = 0; n < frames; ++n) {
        const std::string name = std::string(PHASORS_FILE_NAME) + "_" + std::to_string(n);
        info.AddValue("Files.File_" + std::to_string(n), name);
        writer.OpenFile(setFolder + "/" + name);
        for (const auto& phasors : SceneFrame(scene, pairs, frequencies_Hz, n, random))
            writer.WritePhasors(phasors);
        writer.CloseFile();
    }
    info.AddValue("General.PhasorFilesCount", std::to_string(frames));
    info.Serialize(setFolder + "/" + PHASORS_FILE_NAME + ".json", Korvat::Infra::PropertyTree::FileType::Json);
}

ProfileAxes ReadProfileAxes(const std::string& folder, const std::string& profile)
{
    ProfileDatabase database(std::filesystem::absolute(folder).lexically_normal().string());
    return database.Axes(profile);
}

void WritePointReflectorSet(const std::string& folder, const std::string& profile, const Point& at, int frames)
{
    const std::string root = std::filesystem::absolute(folder).lexically_normal().string();
    const ProfileAxes axes = ReadProfileAxes(root, profile);
    WriteScenePhasorSet(root + "/Phasors/" + profile, PointScene(at), axes.frequencies_Hz, axes.pairs, frames);
}

void Write(const std::string& folderArgument, int frames)
{
    const std::string folder = std::filesystem::absolute(folderArgument).lexically_normal().string();
    const std::string dbFolder = folder + "/DB";
    std::filesystem::create_directories(dbFolder);
    std::filesystem::create_directories(folder + "/Logs");
    WriteGlobals(dbFolder);
    WriteDeviceDb(dbFolder);

    BaseConfig(folder).Serialize(folder + "/" + CONFIG_FILE_NAME, Korvat::Infra::PropertyTree::FileType::Json);
    BaseConfig(folder, false).Serialize(folder + "/" + USB_CONFIG_FILE_NAME,
                                        Korvat::Infra::PropertyTree::FileType::Json);

    // The sets are cut to what the library itself derives from the database,
    // so that the simulated recorder accepts them.
    std::map<std::string, std::vector<Korvat::Interface::AntennaPair>> imagingPairs, onlinePairs;
    {
        ProfileDatabase database(folder);
        for (const ProfileRow& p : PROFILES) {
            const std::vector<std::string>& imaging = ImagingBlockProfiles();
            if (std::find(imaging.begin(), imaging.end(), p.name) != imaging.end())
                imagingPairs[p.name] = database.Pairs(p.name);
            const std::vector<std::string>& online = OnlineProfiles();
            if (std::find(online.begin(), online.end(), p.name) != online.end())
                onlinePairs[p.name] = database.Pairs(p.name);
            if (std::string(p.samplingMode) == "CHIRP") continue;
            const ProfileAxes axes = database.Axes(p.name);
            const std::string setFolder = folder + "/Phasors/" + p.name;
            Scene scene = BreathingScene();
            int setFrames = frames;
            if (std::string(p.name) == "Imaging" || std::string(p.name) == "ImagingSmallPairs")
                scene = PointScene(DEMO_IMAGING_REFLECTOR);
            if (std::string(p.name) == "DorodEruvo") {
                // The recorder reads one frame ahead of the triggers.
                scene = WallSweepScene();
                setFrames = std::max(frames, DEMO_WALL_SWEEP.Triggers() + 1);
            }
            WriteScenePhasorSet(setFolder, scene, axes.frequencies_Hz, axes.pairs, setFrames);

            Korvat::Infra::PropertyTree replay = BaseConfig(folder);
            replay.AddValue("Recorder.LoadPhasors_Mode", "PhasorFiles");
            replay.AddValue("Recorder.LoadPhasors_Folder", setFolder);
            replay.AddValue("Recorder.LoadPhasors_Format", "Txt");
            replay.Serialize(folder + "/replay-" + p.name + ".json", Korvat::Infra::PropertyTree::FileType::Json);
        }
    }
    // The array's symmetric groups cover the online profiles' pairs too: the
    // online leakage subtraction learns per group.
    std::map<std::string, std::vector<Korvat::Interface::AntennaPair>> measuredPairs = imagingPairs;
    measuredPairs.insert(onlinePairs.begin(), onlinePairs.end());
    WriteImagingBlockData(folder, measuredPairs);
    WriteOnlineProfiles(folder, onlinePairs);
}

}  // namespace DemoSettings
