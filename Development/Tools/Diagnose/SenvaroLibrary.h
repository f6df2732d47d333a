/*
 * Declares the library's entry points as plain function pointers with the exports' own signatures.
 * Each real export can therefore be stored directly, and a fake needs only free functions or
 * captureless lambdas. The tests read a SENVARO_RESULT of zero as success.
 */
#pragma once

#include "Libraries/API/SenvaroCApi/SenvaroAPI.h"

namespace Korvat::Diagnose {

// The library's exports the program calls, as a table the tests can replace
// with a scripted fake. By default every entry is the real export.
struct SenvaroLibrary {
    // Read after a failed call; the tests log a null return as an empty text.
    const char* (*GetErrorString)();
    SENVARO_RESULT (*Hidden)(int32_t selector, void* argument);
    SENVARO_RESULT (*Initialize)(const char* configFile);
    SENVARO_RESULT (*ConnectAny)();
    SENVARO_RESULT (*SetProfile)(APP_PROFILE profile);
    SENVARO_RESULT (*SetArenaR)(double start, double end, double resolution);
    SENVARO_RESULT (*SetArenaTheta)(double start, double end, double resolution);
    SENVARO_RESULT (*SetArenaPhi)(double start, double end, double resolution);
    SENVARO_RESULT (*SetArenaX)(double start, double end, double resolution);
    SENVARO_RESULT (*SetArenaY)(double start, double end, double resolution);
    SENVARO_RESULT (*SetArenaZ)(double start, double end, double resolution);
    SENVARO_RESULT (*SetDynamicImageFilter)(FILTER_TYPE filter);
    SENVARO_RESULT (*Start)();
    SENVARO_RESULT (*StartCalibration)();
    SENVARO_RESULT (*GetStatus)(APP_STATUS* status, double* statusParam);
    SENVARO_RESULT (*Trigger)();
    // The library writes an array pointer and its count into the outputs; the tests keep the
    // pointer and never free it.
    SENVARO_RESULT (*GetSensorTargets)(SensorTarget_struct** targets, int32_t* count);
    SENVARO_RESULT (*GetImagingTargets)(ImagingTarget_struct** targets, int32_t* count);
    SENVARO_RESULT (*GetRawImageSlice)(int32_t** image, int32_t* size1, int32_t* size2, double* depth,
                                       double* power);
    SENVARO_RESULT (*GetImageEnergy)(double* energy);
    SENVARO_RESULT (*Stop)();
    SENVARO_RESULT (*Disconnect)();
    SENVARO_RESULT (*Clean)();
};

SenvaroLibrary RealSenvaroLibrary();
const SenvaroLibrary& CurrentSenvaroLibrary();
void SetSenvaroLibrary(const SenvaroLibrary& library);

}  // namespace Korvat::Diagnose
