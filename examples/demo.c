/*
 * Drives libSenvaroAPI from plain C through its public header, on the
 * simulated sensor: initialise from a configuration file, list and connect
 * the device, try each scan profile, scan a few frames where a profile can
 * run, and clean up. Prints every step and its outcome.
 *
 * usage: senvaro_demo [configuration file]
 * Without a configuration file it only shows what needs none.
 */
#include <stdio.h>
#include <string.h>

#include "SenvaroAPI.h"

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

/* What the processing algorithms made of the frames: the tracker's targets
   and raw-image slice, the knock-knock image after its final pass. */
static void PrintAlgorithmResults(APP_PROFILE profile)
{
    if (profile == SENVARO_PROFILE_TRACKER) {
        TrackerTarget_struct* targets = NULL;
        int32_t count = 0;
        int32_t* slice = NULL;
        int32_t size1 = 0, size2 = 0;
        double depth = 0.0, power = 0.0;
        if (Step("Senvaro_GetTrackerTargets", Senvaro_GetTrackerTargets(&targets, &count)))
            printf("    %d tracker targets\n", (int)count);
        if (Step("Senvaro_GetRawImageSlice", Senvaro_GetRawImageSlice(&slice, &size1, &size2, &depth, &power)))
            printf("    raw image slice %d x %d, depth %g cm, power %g\n", (int)size1, (int)size2, depth, power);
    } else if (profile == SENVARO_PROFILE_KNOCK_KNOCK) {
        int32_t* image = NULL;
        int32_t sizeX = 0, sizeY = 0;
        if (Step("Senvaro_GetRawKnockKnockImage(final)",
                 Senvaro_GetRawKnockKnockImage(&image, &sizeX, &sizeY, NULL, NULL, NULL, NULL, NULL, true)))
            printf("    knock-knock image %d x %d\n", (int)sizeX, (int)sizeY);
    }
}

static void ScanFrames(APP_PROFILE profile)
{
    double start = 0.0, end = 0.0, resolution = 0.0;
    double threshold = 0.0;
    int frame;
    if (Step("Senvaro_GetArenaR", Senvaro_GetArenaR(&start, &end, &resolution)))
        printf("    R from %g to %g cm by %g\n", start, end, resolution);
    if (Step("Senvaro_GetThreshold", Senvaro_GetThreshold(&threshold)))
        printf("    threshold %g %%\n", threshold);
    if (!Step("Senvaro_Start", Senvaro_Start()))
        return;
    PrintStatus();
    for (frame = 0; frame < 5; ++frame)
        if (!Step("Senvaro_Trigger", Senvaro_Trigger()))
            break;
    PrintStatus();
    PrintAlgorithmResults(profile);
    Step("Senvaro_Stop", Senvaro_Stop());
    PrintStatus();
}

int main(int argc, char** argv)
{
    static const struct {
        const char* name;
        APP_PROFILE code;
    } profiles[] = {
        {"Imaging", SENVARO_PROFILE_IMAGING},
        {"Sensor", SENVARO_PROFILE_SENSOR},
        {"Tracker", SENVARO_PROFILE_TRACKER},
        {"DorodEruvo (knock-knock)", SENVARO_PROFILE_KNOCK_KNOCK},
    };
    char instruments[1024];
    size_t i;

    printf("SenvaroAPI demo on the simulated sensor\n");
    printf("  last error before any call: %s\n", Senvaro_GetErrorString());
    PrintStatus();
    if (argc != 2) {
        printf("usage: %s [configuration file]; without one there is nothing more to drive\n", argv[0]);
        return 0;
    }

    if (!Step("Senvaro_Initialize", Senvaro_Initialize(argv[1])))
        return 1;
    PrintStatus();
    if (!Step("Senvaro_GetInstrumentsList", Senvaro_GetInstrumentsList((int)sizeof instruments, instruments))) {
        Senvaro_Clean();
        return 1;
    }
    printf("    devices (id, tab, name):\n%s", instruments[0] ? instruments : "    none\n");
    if (!Step("Senvaro_ConnectAny", Senvaro_ConnectAny())) {
        Senvaro_Clean();
        return 1;
    }
    PrintStatus();

    for (i = 0; i < sizeof profiles / sizeof profiles[0]; ++i) {
        char what[64];
        snprintf(what, sizeof what, "Senvaro_SetProfile(%s)", profiles[i].name);
        if (!Step(what, Senvaro_SetProfile(profiles[i].code)))
            continue;
        PrintStatus();
        ScanFrames(profiles[i].code);
    }

    Step("Senvaro_Disconnect", Senvaro_Disconnect());
    PrintStatus();
    Step("Senvaro_Clean", Senvaro_Clean());
    PrintStatus();
    printf("Done.\n");
    return 0;
}
