/*
 * SenvaroAPI.h - the C interface of libSenvaroAPI.
 *
 * Every function that reports success or failure returns a SENVARO_RESULT:
 * 0 for success, 1 for failure; after a failure Senvaro_GetErrorString gives
 * the text of the last error. A failing call writes none of its outputs
 * (Senvaro_GetStatus excepted, see there).
 * Before initialisation (and after Senvaro_Clean) every function fails with
 * "Senvaro library is not initialized", except those marked otherwise below;
 * a required output given as NULL fails with "Output parameter can't be
 * null". Pointer parameters are outputs unless marked "in".
 *
 * Arrays handed out (images, targets, signals, debug items) stay owned by
 * the library: never free them. Each stays valid, with the count handed out
 * with it, until the next successful call of the same function (from any
 * thread) refills it; it survives Senvaro_Clean.
 *
 * Threads: any thread may call any function. The library serialises its
 * calls on one lock, held for the whole call, so a long Senvaro_Trigger holds
 * off the others. Senvaro_GetStatus, SenvaroAPI_GetSupportedFeatures and
 * Senvaro_GetExtendedError take no lock and answer at any time, also while
 * another thread initialises or cleans up. Arrays and the last-error text
 * are shared by all threads: an application that reads them on one thread
 * while another may refill them serialises that itself.
 *
 * Order of use: Senvaro_Initialize (or Senvaro_SetSettingsFolder), connect,
 * Senvaro_SetProfile, arena, threshold and filter, Senvaro_Start, optionally
 * Senvaro_StartCalibration, then Senvaro_Trigger and the result getters in a
 * loop, Senvaro_Stop, Senvaro_Disconnect, Senvaro_Clean. The library can be
 * initialised again after Senvaro_Clean.
 *
 * Compiles as C99 and as C++.
 */
#ifndef SENVARO_API_H
#define SENVARO_API_H

#include <stdbool.h>
#include <stdint.h>

#if defined(SENVARO_BUILDING_LIBRARY)
#define SENVARO_API __attribute__((visibility("default")))
#else
#define SENVARO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum SENVARO_RESULT_ENUM {
    SENVARO_RESULT_SUCCESS = 0,
    SENVARO_RESULT_FAILURE = 1
} SENVARO_RESULT_ENUM;

typedef int32_t SENVARO_RESULT;

/* Scan profiles given to Senvaro_SetProfile. */
typedef enum APP_PROFILE_ENUM {
    SENVARO_PROFILE_IMAGING = 0x10000,
    SENVARO_PROFILE_IMAGING_SMALL_PAIRS = 0x10001,
    SENVARO_PROFILE_KNOCK_KNOCK = 0x10002,
    SENVARO_PROFILE_SENSOR = 0x20000,
    SENVARO_PROFILE_SENSOR_NARROW = 0x20001,
    SENVARO_PROFILE_TRACKER = 0x30000,
    SENVARO_PROFILE_WIDE_BAND = 0x40000
} APP_PROFILE_ENUM;

typedef int32_t APP_PROFILE;

/* Statuses written by Senvaro_GetStatus. */
typedef enum APP_STATUS_ENUM {
    SENVARO_STATUS_NOT_INITIALIZED = 0,
    SENVARO_STATUS_DISCONNECTED = 1,
    SENVARO_STATUS_CONNECTED = 2,
    SENVARO_STATUS_CONFIGURED = 3,
    SENVARO_STATUS_SCANNING = 4,
    SENVARO_STATUS_CALIBRATING = 5,
    /* Calibrating, and no frame was accepted during the last 4 seconds:
       move the sensor. */
    SENVARO_STATUS_CALIBRATING_NO_MOVEMENT = 6
} APP_STATUS_ENUM;

typedef int32_t APP_STATUS;

/* Dynamic image filters. */
typedef enum FILTER_TYPE_ENUM {
    SENVARO_FILTER_NONE = 0,
    SENVARO_FILTER_DERIVATIVE = 1,
    SENVARO_FILTER_MTI = 2
} FILTER_TYPE_ENUM;

typedef int32_t FILTER_TYPE;

/* One target of the sensor profiles, centimetres. */
typedef struct SensorTarget_struct {
    double xCm;
    double yCm;
    double zCm;
    double amplitude;
} SensorTarget_struct;

/* One target of the imaging profiles. kind: 1 pipe, 5 stud, 0 none. */
typedef struct ImagingTarget_struct {
    int32_t kind;
    double angleDeg;
    double xCm;
    double yCm;
    double zCm;
    double auxValue;
    double amplitude;
} ImagingTarget_struct;

typedef struct TrackerTarget_struct {
    double xCm;
    double yCm;
    double zCm;
    double amplitude;
} TrackerTarget_struct;

typedef struct AntennaPair_struct {
    int32_t txAntenna;
    int32_t rxAntenna;
} AntennaPair_struct;

/* Knock-knock movement directions. */
typedef enum MOVEMENT_DIRECTION_ENUM {
    SENVARO_MOVEMENT_NONE = 0,
    SENVARO_MOVEMENT_RIGHT = 1,
    SENVARO_MOVEMENT_DOWN = 2,
    SENVARO_MOVEMENT_LEFT = 3,
    SENVARO_MOVEMENT_UP = 4
} MOVEMENT_DIRECTION_ENUM;

/* Last error: the text of the last failing call of any thread, "No Error"
   before the first; successful calls leave it. Works before initialisation.
   Never NULL; the text is the library's and stays valid until the next
   failing call replaces it (copy it before another thread may fail a call).
   Takes the library lock only while it reads the pointer. */
SENVARO_API const char* Senvaro_GetErrorString(void);
/* Always 0; takes no lock and works before initialisation. */
SENVARO_API int32_t Senvaro_GetExtendedError(void);

/* Initialisation and clean-up. Senvaro_Initialize reads the configuration
   file configFile (in; INI or JSON); Senvaro_SetSettingsFolder takes only
   the settings folder (in), every other setting at its default;
   Senvaro_Initialize_ is both, isConfigFile choosing. They work only while
   not initialised ("Senvaro_Initialize was called twice without
   Senvaro_Clean" otherwise). Senvaro_Clean disconnects and releases the
   session; the library can then be initialised again. */
SENVARO_API SENVARO_RESULT Senvaro_Initialize(const char* configFile);
SENVARO_API SENVARO_RESULT Senvaro_SetSettingsFolder(const char* folder);
SENVARO_API SENVARO_RESULT Senvaro_Initialize_(bool isConfigFile, const char* text);
SENVARO_API SENVARO_RESULT Senvaro_Clean(void);

/* Connection and session control. Senvaro_GetInstrumentsList writes into
   the caller's buffer of bufferSize bytes (in) one line per device: its id,
   a tab, its name and "\n", then a zero byte; a text that does not fit with
   its zero byte fails with "Buffer is too small" and leaves the buffer alone.
   Senvaro_Connect takes a device id (in) from that list; Senvaro_ConnectAny
   the first device found; Senvaro_ConnectOnAndroid a device already opened
   by the caller: its file descriptor and path (in). Senvaro_SetProfile (in:
   one of APP_PROFILE_ENUM) works while connected or configured; then
   Senvaro_Start starts scanning and measures the first frame, each
   Senvaro_Trigger measures and processes the next, and Senvaro_Stop goes
   back to configured. Senvaro_StartCalibration calibrates on the frames
   that follow until it completes or Senvaro_CancelCalibration. */
SENVARO_API SENVARO_RESULT Senvaro_GetInstrumentsList(int bufferSize, char* buffer);
SENVARO_API SENVARO_RESULT Senvaro_Connect(const char* deviceId);
SENVARO_API SENVARO_RESULT Senvaro_ConnectOnAndroid(int64_t fileDescriptor, const char* devicePath);
SENVARO_API SENVARO_RESULT Senvaro_ConnectAny(void);
SENVARO_API SENVARO_RESULT Senvaro_Disconnect(void);
SENVARO_API SENVARO_RESULT Senvaro_SetProfile(APP_PROFILE profile);
SENVARO_API SENVARO_RESULT Senvaro_Start(void);
SENVARO_API SENVARO_RESULT Senvaro_Stop(void);
SENVARO_API SENVARO_RESULT Senvaro_Trigger(void);
SENVARO_API SENVARO_RESULT Senvaro_StartCalibration(void);
SENVARO_API SENVARO_RESULT Senvaro_CancelCalibration(void);
/* Takes no lock: safe to call from another thread at any time, also during
   a long call of another thread and while another thread initialises or
   cleans up. status is required; before initialisation it receives
   SENVARO_STATUS_NOT_INITIALIZED and the call succeeds. While calibrating,
   statusParam receives the progress in percent and is required (without
   it the call fails after writing status); otherwise,
   when given, the mode of the last calibration (0 none, 1 done, 2 done on a
   surface). */
SENVARO_API SENVARO_RESULT Senvaro_GetStatus(APP_STATUS* status, double* statusParam);

/* Arena: the grid the image is computed on, from start to end (in) by
   resolution (in); the getters write the same three (out, all required).
   X, Y, Z and R in centimetres, Theta and Phi in degrees. The Cartesian
   axes X, Y, Z belong to the imaging profiles, R, Theta and Phi to the
   sensor and tracker profiles. Set between Senvaro_SetProfile and
   Senvaro_Start. */
SENVARO_API SENVARO_RESULT Senvaro_SetArenaX(double start, double end, double resolution);
SENVARO_API SENVARO_RESULT Senvaro_SetArenaY(double start, double end, double resolution);
SENVARO_API SENVARO_RESULT Senvaro_SetArenaZ(double start, double end, double resolution);
SENVARO_API SENVARO_RESULT Senvaro_SetArenaR(double start, double end, double resolution);
SENVARO_API SENVARO_RESULT Senvaro_SetArenaTheta(double start, double end, double resolution);
SENVARO_API SENVARO_RESULT Senvaro_SetArenaPhi(double start, double end, double resolution);
SENVARO_API SENVARO_RESULT Senvaro_GetArenaX(double* start, double* end, double* resolution);
SENVARO_API SENVARO_RESULT Senvaro_GetArenaY(double* start, double* end, double* resolution);
SENVARO_API SENVARO_RESULT Senvaro_GetArenaZ(double* start, double* end, double* resolution);
SENVARO_API SENVARO_RESULT Senvaro_GetArenaR(double* start, double* end, double* resolution);
SENVARO_API SENVARO_RESULT Senvaro_GetArenaTheta(double* start, double* end, double* resolution);
SENVARO_API SENVARO_RESULT Senvaro_GetArenaPhi(double* start, double* end, double* resolution);

/* Threshold (in; the getter's output required) below which voxels of the
   normalised image are 0, in percent (0 to 100); the tracker's acquisition
   threshold (in); the dynamic image filter (in, one of FILTER_TYPE_ENUM; the
   getter's output required) applied across frames. The thresholds and the
   getters work while configured, calibrating or scanning; a threshold set
   to the value in force changes nothing, so it may be set on every frame.
   The filter is set only while configured (after Senvaro_SetProfile or
   Senvaro_Stop, before Senvaro_Start; else "This function works only in
   configured state"): set to the value in force it changes nothing, and
   another filter starts afresh, with no history of earlier frames. On
   Tracker a changed threshold or filter restarts the tracker, which then
   locks on again; every acquisition threshold set scales the detection
   thresholds by (threshold / 100 + 0.5) on top of the earlier ones and
   restarts the tracker, so set it once. */
SENVARO_API SENVARO_RESULT Senvaro_SetThreshold(double threshold);
SENVARO_API SENVARO_RESULT Senvaro_GetThreshold(double* threshold);
SENVARO_API SENVARO_RESULT Senvaro_SetTrackerAquisitionThreshold(double threshold);
SENVARO_API SENVARO_RESULT Senvaro_SetDynamicImageFilter(FILTER_TYPE filter);
SENVARO_API SENVARO_RESULT Senvaro_GetDynamicImageFilter(FILTER_TYPE* filter);

/* Image results of the current frame, while scanning or calibrating (else
   "State must be calibrating or scanning before calling this function").
   Senvaro_Start measures the first frame, so right after it these return
   that frame's results. All outputs are required. A result agrees with the
   settings in force when it is asked for, whatever was asked before in the
   frame: after a threshold or dielectric constant set in the middle of a
   frame, the frame's later results are made under the new value.

   Senvaro_GetRawImage: the image normalised to 0 to 255 (voxels below the
   threshold 0) and its three sizes; voxel (i, j, k), from 0, is element
   i + size1 * (j + size2 * k). The axes, on the arena's grid from its start:
     Imaging, ImagingSmallPairs (Cartesian): i along Y, j along X, k along Z,
       in centimetres;
     Sensor, SensorNarrow (polar): i along Theta, j along Phi (degrees),
       k along R (centimetres).
   power is 100 times the largest voxel magnitude. Tracker, knock-knock and
   WideBand have no such image and fail.
   Senvaro_GetRawImageSlice: the image reduced to two dimensions, element
   (i, j) at i + size1 * j:
     Cartesian profiles: reduced along Z (or the axis set by the advanced
       parameter "AxisToReduce", 1 Y, 2 X, 3 Z), i along Y and j along X;
       depth is the slice's Z in centimetres;
     sensor profiles: reduced along Theta, i along R and j along Phi; depth
       is the Theta of the image's peak in hundredths of a radian;
     Tracker: the tracker's image reduced along Theta (root mean square),
       i along R and j along Phi, the last Phi first; depth is the R of the
       image's peak in centimetres;
     knock-knock: no slice: NULL, sizes, depth and power 0.
   power is 100 times the slice's peak. Senvaro_GetImageEnergy: the sum of
   the magnitudes of all voxels.
   The arrays stay valid until the same function succeeds again; an image
   without voxels gives NULL and sizes 0. */
SENVARO_API SENVARO_RESULT Senvaro_GetRawImage(int32_t** image, int32_t* size1, int32_t* size2, int32_t* size3,
                                               double* power);
SENVARO_API SENVARO_RESULT Senvaro_GetRawImageSlice(int32_t** image, int32_t* size1, int32_t* size2, double* depth,
                                                    double* power);
SENVARO_API SENVARO_RESULT Senvaro_GetImageEnergy(double* energy);
/* The image sweep is not offered: these always fail. */
SENVARO_API SENVARO_RESULT Senvaro_StartImageSweep(void);
SENVARO_API SENVARO_RESULT Senvaro_StopImageSweep(void);
SENVARO_API SENVARO_RESULT Senvaro_GetRawImageSweep(int32_t** image, int32_t* size1, int32_t* size2, double* a,
                                                    double* b, double* c, double* d, int32_t* e);

/* Targets of the current frame and the profile's antenna pairs: the array
   (out) and its count (out), both required; the array stays valid until
   the same function succeeds again, and is NULL or unread when the count is
   0. Sensor targets belong to the sensor profiles, imaging targets to the
   imaging profiles, tracker targets to Tracker (which reports none until it
   locks, a few frames after Senvaro_Start); positions in centimetres. While
   scanning or calibrating only, as the images. On Imaging and
   ImagingSmallPairs, Senvaro_GetSensorTargets lists what a sensor image
   made for it holds, and leaves the frame's image, slice and energy as they
   are.
   Senvaro_GetImagingTargets also changes how the session forms images: its
   first call switches the profile it is called on to time-domain
   preprocessing (complex time signals under a raised-cosine band window)
   for the rest of the session. Every image, slice, energy, sensor target
   and signal made after it, from that same frame on, is formed that way,
   and may differ from what a session that never called it gets. */
SENVARO_API SENVARO_RESULT Senvaro_GetSensorTargets(SensorTarget_struct** targets, int32_t* count);
SENVARO_API SENVARO_RESULT Senvaro_GetImagingTargets(ImagingTarget_struct** targets, int32_t* count);
SENVARO_API SENVARO_RESULT Senvaro_GetTrackerTargets(TrackerTarget_struct** targets, int32_t* count);
SENVARO_API SENVARO_RESULT Senvaro_GetAntennaPairs(AntennaPair_struct** pairs, int32_t* count);

/* Knock-knock ("DorodEruvo" profile) wall image: pixels 0xRRGGBB, pixel
   (i, j), i along x and j along y, at i + sizeX * (sizeY - 1 - j) (the top
   row first); image, sizeX and sizeY required, newImage (whether this call
   brought a new image) and the axis ends in centimetres may be NULL.
   finalize (in) ends the sweep and makes the final image, studs marked as
   bands of whole columns. Until the first image: NULL and sizes 0; after
   Senvaro_Start the sizes are 0 until a new image arrives. The array stays
   valid until a call brings a new image.
   The movement status: all six outputs required; direction is one of
   MOVEMENT_DIRECTION_ENUM. Senvaro_SetKnockKnockMovementStatus tells the
   algorithm the direction of motion (in). */
SENVARO_API SENVARO_RESULT Senvaro_GetRawKnockKnockImage(int32_t** image, int32_t* sizeX, int32_t* sizeY,
                                                         bool* newImage, double* xAxisLeft, double* xAxisRight,
                                                         double* yAxisBottom, double* yAxisTop, bool finalize);
SENVARO_API SENVARO_RESULT Senvaro_GetKnockKnockMovementStatus(bool* isMotion, bool* startMotion, bool* endMotion,
                                                               bool* velocityZero, bool* velocityOne,
                                                               int32_t* direction);
/* Codes other than 1 to 4 are ignored. */
SENVARO_API SENVARO_RESULT Senvaro_SetKnockKnockMovementStatus(int32_t direction);

/* Advanced parameters, by name (in): "DielectricConstant" and
   "AxisToReduce" can be set (value in); those and "ConfidenceFactor",
   "NumberOfTargets", "FrameRate" and "CalibMode" read (value out, required).
   Another name fails with "Invalid parameter name". A "DielectricConstant"
   equal to the one in force changes nothing, so it may be set on every
   frame; a changed one rebuilds the imaging for the new medium and restarts
   the dynamic image filter, whose first image after it is then empty (the
   moving-target filter takes that frame as its background), and the current
   frame's results are made again under it. */
SENVARO_API SENVARO_RESULT Senvaro_SetAdvancedParameter(const char* name, double value);
SENVARO_API SENVARO_RESULT Senvaro_GetAdvancedParameter(const char* name, double* value);

/* Feature bits 0 to 3 of the connected board, less those disabled
   (features in, a bit mask; the query's output required). The query takes
   no lock and answers also while another thread initialises or cleans up. */
SENVARO_API SENVARO_RESULT SenvaroAPI_DisableFeature(int32_t features);
SENVARO_API SENVARO_RESULT SenvaroAPI_GetSupportedFeatures(int32_t* features);

/* Rate monitor: feed values (in) with the interval since the previous one
   (in, seconds), then read the dominant rate within [lowestRate,
   highestRate] over the last window (in) at the given resolution: rate,
   peakToMean and peak (out, all required). */
SENVARO_API SENVARO_RESULT SenvaroAPI_RateMonitorUpdateValue(double value, double interval);
SENVARO_API SENVARO_RESULT SenvaroAPI_RateMonitorGetRate(double* rate, double* peakToMean, double* peak,
                                                         double window, double lowestRate, double highestRate,
                                                         double resolution);

/* Time-domain signal of one antenna pair (txAntenna, rxAntenna in, as
   Senvaro_GetAntennaPairs gives them) of the current frame and its time
   axis in seconds: two arrays of count values (all outputs required); they
   stay valid until the next call. */
SENVARO_API SENVARO_RESULT Senvaro_GetSignal(int32_t txAntenna, int32_t rxAntenna, double** signal, double** timeAxis,
                                             int32_t* count);
/* Position of an antenna (in, numbered from 1): x, y, z (out, all
   required) in the board's own units. */
SENVARO_API SENVARO_RESULT Senvaro_GetAntennaLocation(int32_t antenna, double* x, double* y, double* z);

typedef struct xcomplex_struct {
    double real;
    double imag;
} xcomplex_struct;

/* Selectors of Senvaro_Hidden; the argument's type depends on each. The
   arrays a selector hands out stay valid until the same selector succeeds
   again. */
#define HIDDEN_FUNC_SET_MEASUREMENT_FILE ((int32_t)0xBAD0CB03) /* const char* path */
#define HIDDEN_FUNC_GET_SIGNAL_FREQ_DOMAIN ((int32_t)0xBAD0CB06) /* HiddenFreqSignal_struct* */
#define HIDDEN_FUNC_GET_RAW_IMAGE ((int32_t)0xBAD0CB07) /* HiddenRawImage_struct* */
/* Works before initialisation: the pair applies to every later one. */
#define HIDDEN_FUNC_SET_CONFIG_PARAM ((int32_t)0xFBA1DA85) /* HiddenConfigParam_struct* */

typedef struct HiddenFreqSignal_struct {
    int32_t txAntenna;
    int32_t rxAntenna;
    xcomplex_struct** signal;
    double** frequencies;
    int32_t* count;
} HiddenFreqSignal_struct;

typedef struct HiddenRawImage_struct {
    double** image;
    int32_t* size1;
    int32_t* size2;
    int32_t* size3;
} HiddenRawImage_struct;

typedef struct HiddenConfigParam_struct {
    const char* key; /* dotted configuration path, e.g. "Log.enable" */
    const char* value;
} HiddenConfigParam_struct;

SENVARO_API SENVARO_RESULT Senvaro_Hidden(int32_t selector, void* argument);

/* Debug data saving: what to save, and where (config in, copied), while
   the session runs; enable and disable switch it. */
typedef struct DebugDataSavingConfig {
    const char* path;
    bool imagingMeasurements;
    bool recorderPhasors;
} DebugDataSavingConfig;

SENVARO_API SENVARO_RESULT Senvaro_ConfigureDebugDataSaving(const DebugDataSavingConfig* config);
SENVARO_API SENVARO_RESULT Senvaro_EnableDebugDataSaving(void);
SENVARO_API SENVARO_RESULT Senvaro_DisableDebugDataSaving(void);

/* Named diagnostic values of the last frame and "lastUserError": the array
   and its count (out, both required); texts are cut to 31 characters. The
   array stays valid until the next call. */
typedef struct DebugItem_struct {
    char key[32];
    char value[32];
} DebugItem_struct;

SENVARO_API SENVARO_RESULT SenvaroAPI_GetDebugItems(DebugItem_struct** items, int32_t* count);

/* The version (out, required): "1.2.2_" and the 40-character build id;
   works before initialisation. The text stays valid while the library is
   loaded. */
SENVARO_API SENVARO_RESULT Senvaro_GetVersion(const char** version);

#ifdef __cplusplus
}
#endif

#endif /* SENVARO_API_H */
