/*
 * Drives libSenvaroAPI from plain C through its public header, on the
 * simulated sensor of a settings folder written by the demo settings
 * generator: for each scan profile, one session of its own (initialise from
 * the profile's replay-<Profile>.json, or senvaro.json when the profile has
 * no phasor set; list and connect the device; set the profile; scan a few
 * frames; disconnect and clean up), all seven profiles in turn, each showing
 * its result: for the imaging profiles the raw image's peak and where the
 * scene's reflector lies in it; for the sensor profiles their targets; for
 * "Tracker" its targets frame by frame until they lock; for knock-knock the
 * movement status over the whole wall sweep, the final wall image and the
 * studs found in it; for "WideBand" the size of a pair's time signal. Prints
 * every step and its outcome.
 *
 * With --usb it drives the sensors on USB instead (usb.json of the folder):
 * it lists them and connects the first one found.
 *
 * usage: senvaro_demo <settings folder>
 *        senvaro_demo --usb <settings folder>
 * Without a settings folder it only shows what needs none.
 */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "SenvaroAPI.h"

/* The demo scenes' reflectors (tools/demo_settings/DemoSettings.cpp), in
 * centimetres: the "Imaging" set's point reflector, and the breathing
 * reflector of the other sets. */
static const double kImagingReflectorCm[3] = {2.0, -4.0, 8.0};
static const double kBreathingReflectorCm[3] = {10.0, 0.0, 100.0};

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

/* The colour of column i when the whole column has one, else -1. */
static int32_t ColumnColour(const int32_t* image, int32_t sizeX, int32_t sizeY, int32_t i)
{
    int32_t j;
    for (j = 1; j < sizeY; ++j)
        if (image[i + sizeX * j] != image[i])
            return -1;
    return image[i] & 0xFFFFFF;
}

/* The studs marked in a knock-knock wall image: each is a band of whole
 * columns painted in the stud colour, which fills more whole columns than
 * any other (the columns beside a band share a second colour). Prints the
 * centre of each band in centimetres along the wall. */
static void PrintStuds(const int32_t* image, int32_t sizeX, int32_t sizeY, double left, double right)
{
    const double step = sizeX > 1 ? (right - left) / (sizeX - 1) : 0.0;
    int32_t studColour = -1, i, k;
    int best = 0, studs = 0;
    for (i = 0; i < sizeX; ++i) {
        const int32_t colour = ColumnColour(image, sizeX, sizeY, i);
        int count = 0;
        for (k = 0; colour >= 0 && k < sizeX; ++k)
            count += ColumnColour(image, sizeX, sizeY, k) == colour;
        if (count > best) {
            best = count;
            studColour = colour;
        }
    }
    for (i = 0; studColour >= 0 && i < sizeX;) {
        const int32_t first = i;
        while (i < sizeX && ColumnColour(image, sizeX, sizeY, i) == studColour)
            ++i;
        if (i == first) {
            ++i;
            continue;
        }
        if (++studs == 1)
            printf("    studs found at x =");
        printf("%s %.1f cm", studs > 1 ? "," : "", left + step * (first + i - 1) / 2.0);
    }
    printf(studs ? "\n" : "    no studs found in the wall image\n");
}

/* The sensor targets of the last frame. */
static void PrintSensorTargets(void)
{
    SensorTarget_struct* targets = NULL;
    int32_t count = 0, i;
    if (!Step("Senvaro_GetSensorTargets", Senvaro_GetSensorTargets(&targets, &count)))
        return;
    printf("    %d sensor targets; the scene's breathing reflector is at (%g, %g, %g) cm, and two antenna pairs\n"
           "    tell its range, not its direction\n",
           (int)count, kBreathingReflectorCm[0], kBreathingReflectorCm[1], kBreathingReflectorCm[2]);
    for (i = 0; i < count; ++i)
        printf("      at (%.1f, %.1f, %.1f) cm, amplitude %g\n", targets[i].xCm, targets[i].yCm, targets[i].zCm,
               targets[i].amplitude);
}

/* The time signal of the profile's first antenna pair. */
static void PrintSignal(void)
{
    AntennaPair_struct* pairs = NULL;
    int32_t pairCount = 0, count = 0;
    double* signal = NULL;
    double* time = NULL;
    if (!Step("Senvaro_GetAntennaPairs", Senvaro_GetAntennaPairs(&pairs, &pairCount)))
        return;
    printf("    %d antenna pairs\n", (int)pairCount);
    if (pairCount < 1)
        return;
    if (Step("Senvaro_GetSignal", Senvaro_GetSignal(pairs[0].txAntenna, pairs[0].rxAntenna, &signal, &time, &count)))
        printf("    pair %d-%d: time signal of %d samples%s", (int)pairs[0].txAntenna, (int)pairs[0].rxAntenna,
               (int)count, count > 1 ? "" : "\n");
    if (count > 1)
        printf(", %g to %g ns\n", time[0] * 1e9, time[count - 1] * 1e9);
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
        if (sizeX > 0 && sizeY > 0)
            PrintStuds(image, sizeX, sizeY, left, right);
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
 * voxel of the scene's reflector. The cube runs along y, then x, then z. */
static void PrintImagingImage(const double* reflectorCm)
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
    if (Senvaro_GetArenaX(&x[0], &x[1], &x[2]) != SENVARO_RESULT_SUCCESS ||
        Senvaro_GetArenaY(&y[0], &y[1], &y[2]) != SENVARO_RESULT_SUCCESS ||
        Senvaro_GetArenaZ(&z[0], &z[1], &z[2]) != SENVARO_RESULT_SUCCESS) {
        printf("    arena query failed: %s\n", Senvaro_GetErrorString());
        return;
    }
    if (n > 0)
        printf("    peak %d at voxel (i, j, k) = (%ld, %ld, %ld), (x, y, z) = (%g, %g, %g) cm\n", (int)image[peak],
               peak % s1, (peak / s1) % s2, peak / ((long)s1 * s2), x[0] + x[2] * ((peak / s1) % s2),
               y[0] + y[2] * (peak % s1), z[0] + z[2] * (peak / ((long)s1 * s2)));
    ix = GridIndex(reflectorCm[0], x[0], x[1], x[2]);
    iy = GridIndex(reflectorCm[1], y[0], y[1], y[2]);
    iz = GridIndex(reflectorCm[2], z[0], z[1], z[2]);
    if (ix < 0 || iy < 0 || iz < 0) {
        printf("    the scene's reflector at (%g, %g, %g) cm lies outside the arena\n", reflectorCm[0], reflectorCm[1],
               reflectorCm[2]);
        return;
    }
    printf("    the scene's reflector at (%g, %g, %g) cm: voxel (i, j, k) = (%d, %d, %d)%s\n", reflectorCm[0],
           reflectorCm[1], reflectorCm[2], iy, ix, iz,
           peak == iy + (long)s1 * (ix + (long)s2 * iz) ? ", the peak" : "");
}

static void ScanFrames(APP_PROFILE profile)
{
    const int imaging = profile == SENVARO_PROFILE_IMAGING || profile == SENVARO_PROFILE_IMAGING_SMALL_PAIRS;
    const int sensor = profile == SENVARO_PROFILE_SENSOR || profile == SENVARO_PROFILE_SENSOR_NARROW;
    /* Knock-knock images through its own algorithm: no arena or threshold
     * of an imaging block to show. */
    const int hasImagingBlock = profile != SENVARO_PROFILE_KNOCK_KNOCK;
    double start = 0.0, end = 0.0, resolution = 0.0;
    double threshold = 0.0;
    const int frames = FramesToScan(profile);
    char movement[160] = "";
    int frame;
    if (hasImagingBlock && Step("Senvaro_GetArenaR", Senvaro_GetArenaR(&start, &end, &resolution)))
        printf("    R from %g to %g cm by %g\n", start, end, resolution);
    if (hasImagingBlock && Step("Senvaro_GetThreshold", Senvaro_GetThreshold(&threshold)))
        printf("    threshold %g %%\n", threshold);
    /* The threshold is an absolute level: 0 lets every voxel of the image
     * show. */
    if (imaging)
        Step("Senvaro_SetThreshold(0)", Senvaro_SetThreshold(0));
    /* A sensor target is a peak above the threshold. The default 20 % suits
     * reflectors within the default 50 cm; the scene's reflector, 1 m away,
     * images about half as strong as that level. 5 % lists it, while the
     * image's noise, some 70 dB below it, lists nothing: at 0 every speck of
     * noise left after the reflector's stain would be a target. */
    if (sensor)
        Step("Senvaro_SetThreshold(5)", Senvaro_SetThreshold(5));
    /* The sensor scenes hold the breathing reflector 1 m away, beyond the
     * profiles' default range: look around it. */
    if (sensor && Step("Senvaro_SetArenaR(50, 150, 5)", Senvaro_SetArenaR(50, 150, 5)))
        printf("    R from 50 to 150 cm by 5\n");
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
        PrintImagingImage(kImagingReflectorCm);
    if (sensor)
        PrintSensorTargets();
    if (profile == SENVARO_PROFILE_WIDE_BAND)
        PrintSignal();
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
        {"ImagingSmallPairs", "ImagingSmallPairs", SENVARO_PROFILE_IMAGING_SMALL_PAIRS},
        {"Sensor", "Sensor", SENVARO_PROFILE_SENSOR},
        {"SensorNarrow", "SensorNarrow", SENVARO_PROFILE_SENSOR_NARROW},
        {"Tracker", "Tracker", SENVARO_PROFILE_TRACKER},
        {"DorodEruvo (knock-knock)", "DorodEruvo", SENVARO_PROFILE_KNOCK_KNOCK},
        {"WideBand", "WideBand", SENVARO_PROFILE_WIDE_BAND},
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
        printf("usage: %s <settings folder>\n       %s --usb <settings folder>\n"
               "without a settings folder there is nothing more to drive\n",
               argv[0], argv[0]);
        return 0;
    }
    for (i = 0; i < sizeof profiles / sizeof profiles[0]; ++i)
        RunProfile(argv[1], profiles[i].name, profiles[i].set, profiles[i].code);
    printf("Done.\n");
    return 0;
}
