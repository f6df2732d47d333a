/*
 * Drives libSenvaroAPI from plain C through its public header, on the
 * simulated sensor of a settings folder written by the demo settings
 * generator: for each scan profile, one session of its own (initialise from
 * the profile's replay-<Profile>.json, or senvaro.json when the profile has
 * no phasor set; list and connect the device; set the profile; scan a few
 * frames where it can run; disconnect and clean up). For "Imaging" it prints
 * the raw image and where the demo's point reflector lies; for "Tracker" its
 * targets frame by frame until they lock; for knock-knock the movement status
 * over the whole wall sweep and the final wall image's size and range. Prints
 * every step and its outcome.
 *
 * With --usb it drives the sensors on USB instead (usb.json of the folder):
 * it lists them and connects the first one found.
 *
 * usage: senvaro_demo [--usb] [settings folder]
 * Without a settings folder it only shows what needs none.
 */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "SenvaroAPI.h"

/* The demo "Imaging" set's reflector (tools/demo_settings/DemoSettings.cpp),
 * in centimetres. */
static const double kReflectorCm[3] = {2.0, -4.0, 8.0};

static const char* StatusName(APP_STATUS status)
{
    switch (status) {
    case SENVARO_STATUS_NOT_INITIALIZED: return "not initialised";
    case SENVARO_STATUS_DISCONNECTED: return "disconnected";
    case SENVARO_STATUS_CONNECTED: return "connected";
    case SENVARO_STATUS_CONFIGURED: return "configured";
    case SENVARO_STATUS_SCANNING: return "scanning";
    case SENVARO_STATUS_CALIBRATING: return "calibrating";
    case SENVARO_STATUS_CALIBRATING_NO_MOVEMENT: return "calibrating, move the sensor";
    default: return "unknown";
    }
}

static void PrintStatus(void)
{
    APP_STATUS status = SENVARO_STATUS_NOT_INITIALIZED;
    double param = 0.0;
    if (Senvaro_GetStatus(&status, &param) == SENVARO_RESULT_SUCCESS)
        printf("    status: %d (%s), parameter %g\n", (int)status, StatusName(status), param);
    else
        printf("    status: query failed: %s\n", Senvaro_GetErrorString());
}

/* Prints one step's outcome; returns 1 when it succeeded. */
static int Step(const char* what, SENVARO_RESULT result)
{
    if (result == SENVARO_RESULT_SUCCESS) {
        printf("  %-40s ok\n", what);
        return 1;
    }
    printf("  %-40s not done: %s\n", what, Senvaro_GetErrorString());
    return 0;
}

/* The demo "DorodEruvo" set's wall sweep (tools/demo_settings/DemoSettings.cpp,
 * DEMO_WALL_SWEEP): 10 still frames, 30 frames moving 1 cm each along +x, 10
 * still frames. */
static const int kWallSweepFrames = 50;

/* Frames each profile scans. The tracker calibrates on its first frame,
 * hands over on the second and locks a few frames later; its target getter is
 * called once per frame, well below the 30 calls after which the session
 * measures the frame rate and resets the tracker. Knock-knock scans the whole
 * sweep before the wall image is finalised. */
static int FramesToScan(APP_PROFILE profile)
{
    if (profile == SENVARO_PROFILE_TRACKER)
        return 10;
    return profile == SENVARO_PROFILE_KNOCK_KNOCK ? kWallSweepFrames : 5;
}

/* The knock-knock movement status after a frame, printed when it changed
 * since `last` (updated). */
static void PrintMovementStatus(int frame, char* last, size_t lastSize)
{
    static const char* const directions[] = {"none", "right", "down", "left", "up"};
    bool isMotion = false, startMotion = false, endMotion = false, velocityZero = false, velocityOne = false;
    int32_t direction = 0;
    char text[160];
    if (Senvaro_GetKnockKnockMovementStatus(&isMotion, &startMotion, &endMotion, &velocityZero, &velocityOne,
                                            &direction) != SENVARO_RESULT_SUCCESS) {
        printf("    frame %d: Senvaro_GetKnockKnockMovementStatus failed: %s\n", frame, Senvaro_GetErrorString());
        return;
    }
    snprintf(text, sizeof text, "%s%s%s, direction %s", isMotion ? "moving" : "still",
             startMotion ? ", motion starts" : "", endMotion ? ", motion ends" : "",
             direction >= 0 && direction <= 4 ? directions[direction] : "unknown");
    if (strcmp(text, last) != 0)
        printf("    frame %d: %s\n", frame, text);
    snprintf(last, lastSize, "%s", text);
}

/* The tracker's targets after a frame: their count, and where they are once
 * `list` is set. */
static void PrintTrackerTargets(int frame, int list)
{
    TrackerTarget_struct* targets = NULL;
    int32_t count = 0, i;
    if (Senvaro_GetTrackerTargets(&targets, &count) != SENVARO_RESULT_SUCCESS) {
        printf("    frame %d: Senvaro_GetTrackerTargets failed: %s\n", frame, Senvaro_GetErrorString());
        return;
    }
    printf("    frame %d: %d tracker targets\n", frame, (int)count);
    for (i = 0; list && i < count; ++i)
        printf("      at (%.1f, %.1f, %.1f) cm, amplitude %g\n", targets[i].xCm, targets[i].yCm, targets[i].zCm,
               targets[i].amplitude);
}

/* What the processing algorithms made of the frames: the tracker's targets
   and raw-image slice, the knock-knock image after its final pass. */
static void PrintAlgorithmResults(APP_PROFILE profile, int frames)
{
    if (profile == SENVARO_PROFILE_TRACKER) {
        int32_t* slice = NULL;
        int32_t size1 = 0, size2 = 0;
        double depth = 0.0, power = 0.0;
        PrintTrackerTargets(frames, 1);
        if (Step("Senvaro_GetRawImageSlice", Senvaro_GetRawImageSlice(&slice, &size1, &size2, &depth, &power)))
            printf("    raw image slice %d x %d, depth %g cm, power %g\n", (int)size1, (int)size2, depth, power);
    } else if (profile == SENVARO_PROFILE_KNOCK_KNOCK) {
        int32_t* image = NULL;
        int32_t sizeX = 0, sizeY = 0;
        bool fresh = false;
        double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
        if (Step("Senvaro_GetRawKnockKnockImage(final)", Senvaro_GetRawKnockKnockImage(&image, &sizeX, &sizeY, &fresh,
                                                                                     &left, &right, &bottom, &top,
                                                                                     true)))
            printf("    knock-knock image %d x %d, x from %g to %g cm, y from %g to %g cm\n", (int)sizeX, (int)sizeY,
                   left, right, bottom, top);
    }
}

/* Index of a value on the grid start:resolution:end, or -1 outside it. */
static int GridIndex(double value, double start, double end, double resolution)
{
    if (!(resolution > 0.0) || value < start - resolution / 2 || value > end + resolution / 2)
        return -1;
    /* Not below -0.5 here, so truncating rounds to the nearest. */
    return (int)((value - start) / resolution + 0.5);
}

/* The raw image of the last frame: sizes, power, its peak voxel and the
 * voxel of the demo reflector. The cube runs along y, then x, then z. */
static void PrintImagingImage(void)
{
    int32_t* image = NULL;
    int32_t s1 = 0, s2 = 0, s3 = 0;
    double power = 0.0;
    double x[3], y[3], z[3];
    long n, k, peak = 0;
    int ix, iy, iz;
    if (!Step("Senvaro_GetRawImage", Senvaro_GetRawImage(&image, &s1, &s2, &s3, &power)))
        return;
    n = (long)s1 * s2 * s3;
    for (k = 1; k < n; ++k)
        if (image[k] > image[peak])
            peak = k;
    printf("    raw image %d x %d x %d, power %g\n", (int)s1, (int)s2, (int)s3, power);
    if (n > 0)
        printf("    peak %d at voxel (i, j, k) = (%ld, %ld, %ld)\n", (int)image[peak], peak % s1, (peak / s1) % s2,
               peak / ((long)s1 * s2));
    if (Senvaro_GetArenaX(&x[0], &x[1], &x[2]) != SENVARO_RESULT_SUCCESS ||
        Senvaro_GetArenaY(&y[0], &y[1], &y[2]) != SENVARO_RESULT_SUCCESS ||
        Senvaro_GetArenaZ(&z[0], &z[1], &z[2]) != SENVARO_RESULT_SUCCESS) {
        printf("    arena query failed: %s\n", Senvaro_GetErrorString());
        return;
    }
    ix = GridIndex(kReflectorCm[0], x[0], x[1], x[2]);
    iy = GridIndex(kReflectorCm[1], y[0], y[1], y[2]);
    iz = GridIndex(kReflectorCm[2], z[0], z[1], z[2]);
    if (ix < 0 || iy < 0 || iz < 0) {
        printf("    the demo reflector at (%g, %g, %g) cm lies outside the arena\n", kReflectorCm[0], kReflectorCm[1],
               kReflectorCm[2]);
        return;
    }
    printf("    demo reflector at (%g, %g, %g) cm: voxel (i, j, k) = (%d, %d, %d)%s\n", kReflectorCm[0],
           kReflectorCm[1], kReflectorCm[2], iy, ix, iz,
           peak == iy + (long)s1 * (ix + (long)s2 * iz) ? ", the peak" : "");
}

static void ScanFrames(APP_PROFILE profile)
{
    const int imaging = profile == SENVARO_PROFILE_IMAGING;
    double start = 0.0, end = 0.0, resolution = 0.0;
    double threshold = 0.0;
    const int frames = FramesToScan(profile);
    char movement[160] = "";
    int frame;
    if (Step("Senvaro_GetArenaR", Senvaro_GetArenaR(&start, &end, &resolution)))
        printf("    R from %g to %g cm by %g\n", start, end, resolution);
    if (Step("Senvaro_GetThreshold", Senvaro_GetThreshold(&threshold)))
        printf("    threshold %g %%\n", threshold);
    /* The threshold is an absolute level: 0 lets every voxel of the image
     * show. */
    if (imaging)
        Step("Senvaro_SetThreshold(0)", Senvaro_SetThreshold(0));
    if (!Step("Senvaro_Start", Senvaro_Start()))
        return;
    PrintStatus();
    for (frame = 1; frame <= frames; ++frame) {
        /* A knock-knock sweep triggers quietly; its movement status tells. */
        if (profile == SENVARO_PROFILE_KNOCK_KNOCK) {
            if (Senvaro_Trigger() != SENVARO_RESULT_SUCCESS) {
                Step("Senvaro_Trigger", SENVARO_RESULT_FAILURE);
                break;
            }
            PrintMovementStatus(frame, movement, sizeof movement);
            continue;
        }
        if (!Step("Senvaro_Trigger", Senvaro_Trigger()))
            break;
        if (profile == SENVARO_PROFILE_TRACKER && frame < frames)
            PrintTrackerTargets(frame, 0);
    }
    if (profile == SENVARO_PROFILE_KNOCK_KNOCK)
        printf("    %d frames triggered\n", frame - 1);
    PrintStatus();
    if (imaging)
        PrintImagingImage();
    PrintAlgorithmResults(profile, frames);
    Step("Senvaro_Stop", Senvaro_Stop());
    PrintStatus();
}

/* One session of a profile over its own phasor set, when it has one. */
static void RunProfile(const char* folder, const char* name, const char* setName, APP_PROFILE code)
{
    char config[4096];
    char instruments[1024];
    char what[96];
    snprintf(config, sizeof config, "%s/replay-%s.json", folder, setName);
    if (access(config, R_OK) != 0)
        snprintf(config, sizeof config, "%s/senvaro.json", folder);
    printf("%s (%s)\n", name, config);
    if (!Step("Senvaro_Initialize", Senvaro_Initialize(config)))
        return;
    PrintStatus();
    if (Step("Senvaro_GetInstrumentsList", Senvaro_GetInstrumentsList((int)sizeof instruments, instruments)))
        printf("    devices (id, tab, name):\n%s", instruments[0] ? instruments : "    none\n");
    if (Step("Senvaro_ConnectAny", Senvaro_ConnectAny())) {
        PrintStatus();
        snprintf(what, sizeof what, "Senvaro_SetProfile(%s)", name);
        if (Step(what, Senvaro_SetProfile(code))) {
            PrintStatus();
            ScanFrames(code);
        }
        Step("Senvaro_Disconnect", Senvaro_Disconnect());
        PrintStatus();
    }
    Step("Senvaro_Clean", Senvaro_Clean());
    PrintStatus();
}

/* One session over the sensors on USB: what is found, and connecting the
 * first one. */
static void RunUsb(const char* folder)
{
    char config[4096];
    char instruments[1024];
    snprintf(config, sizeof config, "%s/usb.json", folder);
    printf("Sensors on USB (%s)\n", config);
    if (!Step("Senvaro_Initialize", Senvaro_Initialize(config)))
        return;
    PrintStatus();
    if (Step("Senvaro_GetInstrumentsList", Senvaro_GetInstrumentsList((int)sizeof instruments, instruments))) {
        printf("    devices (id, tab, name):\n%s", instruments[0] ? instruments : "    none\n");
        if (instruments[0] && Step("Senvaro_ConnectAny", Senvaro_ConnectAny())) {
            PrintStatus();
            Step("Senvaro_Disconnect", Senvaro_Disconnect());
        }
    }
    Step("Senvaro_Clean", Senvaro_Clean());
    PrintStatus();
}

int main(int argc, char** argv)
{
    static const struct {
        const char* name;
        const char* set;
        APP_PROFILE code;
    } profiles[] = {
        {"Imaging", "Imaging", SENVARO_PROFILE_IMAGING},
        {"Sensor", "Sensor", SENVARO_PROFILE_SENSOR},
        {"Tracker", "Tracker", SENVARO_PROFILE_TRACKER},
        {"DorodEruvo (knock-knock)", "DorodEruvo", SENVARO_PROFILE_KNOCK_KNOCK},
    };
    size_t i;

    if (argc == 3 && strcmp(argv[1], "--usb") == 0) {
        printf("SenvaroAPI demo on the sensors on USB\n");
        RunUsb(argv[2]);
        printf("Done.\n");
        return 0;
    }
    printf("SenvaroAPI demo on the simulated sensor\n");
    printf("  last error before any call: %s\n", Senvaro_GetErrorString());
    PrintStatus();
    if (argc != 2) {
        printf("usage: %s [settings folder]; without one there is nothing more to drive\n", argv[0]);
        return 0;
    }
    for (i = 0; i < sizeof profiles / sizeof profiles[0]; ++i)
        RunProfile(argv[1], profiles[i].name, profiles[i].set, profiles[i].code);
    printf("Done.\n");
    return 0;
}
