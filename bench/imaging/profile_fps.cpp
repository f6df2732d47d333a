// Frames per second of every scan profile through the C interface, on the
// simulated sensor of the demo settings: per profile one session, 5 warm-up
// frames, then 50 frames of Trigger + the profile's main result (the raw
// image, the first pair's time signal, the tracker's targets or the
// knock-knock movement status). Prints per profile the time per frame, the
// frames per second, CPU over wall time and the page faults per frame.
//
// usage: imaging_profile_fps [settings folder [profile ...]]
// Without a folder it writes one of 60 frames per set into a temporary folder
// with the demo settings generator.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "SenvaroAPI.h"

namespace {

// Warm-up frames run before the clock starts and are not counted; kFrames is the divisor of every
// per-frame figure printed.
constexpr int kWarmUp = 5;
constexpr int kFrames = 50;

// A snapshot of the process's cumulative CPU seconds (user plus system) and page faults (minor
// plus major). Run takes one before and one after the timed frames and prints the differences.
struct Usage {
    double cpu = 0;
    long faults = 0;
};

Usage Now()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    Usage u;
    // Seconds and microseconds are summed apart and then combined: user 1 s 600000 us with system
    // 0 s 500000 us gives 1 + 1.1 = 2.1 s.
    u.cpu = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
            static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
    u.faults = r.ru_minflt + r.ru_majflt;
    return u;
}

// Returns true on success. Otherwise it prints the profile, the failed step and the library's
// error string, and that line takes the place of the profile's timing line.
bool Ok(SENVARO_RESULT result, const char* what, const char* profile)
{
    if (result == SENVARO_RESULT_SUCCESS)
        return true;
    std::printf("%-18s %s failed: %s\n", profile, what, Senvaro_GetErrorString());
    return false;
}

// Which call MainResult makes after each Trigger.
enum class Result { Image, Signal, Tracker, KnockKnock };

struct Profile {
    const char* name;
    APP_PROFILE code;
    Result result;
};

// Fetches the profile's main result into local outputs that are then dropped, so only the call's
// success is returned. The pair is read only for Signal.
bool MainResult(Result kind, const AntennaPair_struct& pair)
{
    switch (kind) {
    case Result::Image: {
        int32_t* image = nullptr;
        int32_t a = 0, b = 0, c = 0;
        double power = 0;
        return Senvaro_GetRawImage(&image, &a, &b, &c, &power) == SENVARO_RESULT_SUCCESS;
    }
    case Result::Signal: {
        double* signal = nullptr;
        double* time = nullptr;
        int32_t count = 0;
        return Senvaro_GetSignal(pair.txAntenna, pair.rxAntenna, &signal, &time, &count) == SENVARO_RESULT_SUCCESS;
    }
    case Result::Tracker: {
        TrackerTarget_struct* targets = nullptr;
        int32_t count = 0;
        return Senvaro_GetTrackerTargets(&targets, &count) == SENVARO_RESULT_SUCCESS;
    }
    case Result::KnockKnock: {
        // Outputs are never read; they only give the call somewhere to write.
        bool a = false, b = false, c = false, d = false, e = false;
        int32_t direction = 0;
        return Senvaro_GetKnockKnockMovementStatus(&a, &b, &c, &d, &e, &direction) == SENVARO_RESULT_SUCCESS;
    }
    }
    // Reached only when kind is none of the four enumerators.
    return false;
}

void Run(const std::string& folder, const Profile& p)
{
    // A readable per-profile replay file is preferred, for example folder/replay-Tracker.json;
    // otherwise every profile uses the shared senvaro.json.
    std::string config = folder + "/replay-" + p.name + ".json";
    if (access(config.c_str(), R_OK) != 0)
        config = folder + "/senvaro.json";
    if (!Ok(Senvaro_Initialize(config.c_str()), "Senvaro_Initialize", p.name))
        return;
    if (Ok(Senvaro_ConnectAny(), "Senvaro_ConnectAny", p.name)) {
        // Short-circuit order: the threshold is set to 0 only for Image profiles. Any failing step
        // skips Start and the frames, but Disconnect and Clean still run.
        if (Ok(Senvaro_SetProfile(p.code), "Senvaro_SetProfile", p.name) &&
            (p.result != Result::Image || Ok(Senvaro_SetThreshold(0), "Senvaro_SetThreshold", p.name)) &&
            Ok(Senvaro_Start(), "Senvaro_Start", p.name)) {
            // Falls back to pair {1, 2} when the library fails or reports no pairs.
            AntennaPair_struct first{1, 2};
            AntennaPair_struct* pairs = nullptr;
            int32_t count = 0;
            if (Senvaro_GetAntennaPairs(&pairs, &count) == SENVARO_RESULT_SUCCESS && count > 0)
                first = pairs[0];
            // The first failure ends both loops and suppresses the timing line. MainResult's bool
            // is turned back into a result code so that Ok can report it.
            bool fine = true;
            for (int k = 0; k < kWarmUp && fine; ++k)
                fine = Ok(Senvaro_Trigger(), "Senvaro_Trigger", p.name) &&
                       Ok(MainResult(p.result, first) ? SENVARO_RESULT_SUCCESS : SENVARO_RESULT_FAILURE,
                          "the main result", p.name);
            // The rusage snapshot and the steady clock bracket only the timed frames.
            const Usage before = Now();
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < kFrames && fine; ++k)
                fine = Ok(Senvaro_Trigger(), "Senvaro_Trigger", p.name) &&
                       Ok(MainResult(p.result, first) ? SENVARO_RESULT_SUCCESS : SENVARO_RESULT_FAILURE,
                          "the main result", p.name);
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const Usage after = Now();
            // For example, 50 frames in 0.5 s print 10.000 ms/frame and 100.0 frames/s. A cpu/wall
            // above 1 means more than one CPU was busy on average.
            if (fine)
                std::printf("%-18s %9.3f ms/frame %8.1f frames/s  cpu/wall %.2f  %7.1f page faults/frame\n", p.name,
                            wall / kFrames * 1e3, kFrames / wall, (after.cpu - before.cpu) / wall,
                            static_cast<double>(after.faults - before.faults) / kFrames);
            Senvaro_Stop();
        }
        Senvaro_Disconnect();
    }
    Senvaro_Clean();
}

}  // namespace

int main(int argc, char** argv)
{
    // The name is printed, forms the replay file's suffix and is matched against the profile
    // arguments. Each name goes with the library's profile code and the kind of main result to
    // fetch.
    static const Profile profiles[] = {
        {"Imaging", SENVARO_PROFILE_IMAGING, Result::Image},
        {"ImagingSmallPairs", SENVARO_PROFILE_IMAGING_SMALL_PAIRS, Result::Image},
        {"WideBand", SENVARO_PROFILE_WIDE_BAND, Result::Signal},
        {"Sensor", SENVARO_PROFILE_SENSOR, Result::Image},
        {"SensorNarrow", SENVARO_PROFILE_SENSOR_NARROW, Result::Image},
        {"Tracker", SENVARO_PROFILE_TRACKER, Result::Tracker},
        {"DorodEruvo", SENVARO_PROFILE_KNOCK_KNOCK, Result::KnockKnock},
    };
    std::string folder;
    // The temporary folder, set only when it is created here, and removed at the end.
    std::filesystem::path made;
    // Benchmark options (a run with the least work passes some) are not a folder.
    if (argc > 1 && std::string(argv[1]).rfind("--", 0) != 0) {
        folder = argv[1];
    } else {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/senvaro-fps-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        made = pattern;
        folder = made.string() + "/settings";
        // The folder is single-quoted for the shell, the generator's output is discarded, and a
        // nonzero exit status ends the program.
        const std::string command = std::string(SENVARO_SETTINGS_GENERATOR) + " '" + folder + "' 60 > /dev/null";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "writing the demo settings failed: %s\n", command.c_str());
            return 1;
        }
    }
    for (const Profile& p : profiles) {
        // With no profile arguments every profile runs; otherwise only exact name matches among
        // argv[2] onward run. For example, "imaging_profile_fps dir Tracker" runs Tracker alone.
        bool chosen = argc <= 2;
        for (int k = 2; k < argc; ++k)
            chosen = chosen || p.name == std::string(argv[k]);
        if (chosen)
            Run(folder, p);
    }
    if (!made.empty()) {
        std::error_code ignored;
        // The error_code overload reports failures instead of throwing, and they are ignored here.
        std::filesystem::remove_all(made, ignored);
    }
    return 0;
}
