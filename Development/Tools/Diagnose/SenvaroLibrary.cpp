/*
 * Keeps one process-wide export table that the tests call through. It starts as the real exports,
 * and SetSenvaroLibrary overwrites it as a whole, which later CurrentSenvaroLibrary calls and
 * references it already returned then see.
 */
#include "SenvaroLibrary.h"

namespace Korvat::Diagnose {

namespace {

SenvaroLibrary& Current()
{
    // Built on the first call of either accessor, from the real exports.
    static SenvaroLibrary library = RealSenvaroLibrary();
    return library;
}

}  // namespace

SenvaroLibrary RealSenvaroLibrary()
{
    SenvaroLibrary l;
    l.GetErrorString = Senvaro_GetErrorString;
    l.Hidden = Senvaro_Hidden;
    l.Initialize = Senvaro_Initialize;
    l.ConnectAny = Senvaro_ConnectAny;
    l.SetProfile = Senvaro_SetProfile;
    l.SetArenaR = Senvaro_SetArenaR;
    l.SetArenaTheta = Senvaro_SetArenaTheta;
    l.SetArenaPhi = Senvaro_SetArenaPhi;
    l.SetArenaX = Senvaro_SetArenaX;
    l.SetArenaY = Senvaro_SetArenaY;
    l.SetArenaZ = Senvaro_SetArenaZ;
    l.SetDynamicImageFilter = Senvaro_SetDynamicImageFilter;
    l.Start = Senvaro_Start;
    l.StartCalibration = Senvaro_StartCalibration;
    l.GetStatus = Senvaro_GetStatus;
    l.Trigger = Senvaro_Trigger;
    l.GetSensorTargets = Senvaro_GetSensorTargets;
    l.GetImagingTargets = Senvaro_GetImagingTargets;
    l.GetRawImageSlice = Senvaro_GetRawImageSlice;
    l.GetImageEnergy = Senvaro_GetImageEnergy;
    l.Stop = Senvaro_Stop;
    l.Disconnect = Senvaro_Disconnect;
    l.Clean = Senvaro_Clean;
    return l;
}

const SenvaroLibrary& CurrentSenvaroLibrary()
{
    return Current();
}

void SetSenvaroLibrary(const SenvaroLibrary& library)
{
    // Copies every entry, so a fake must fill each one a test will call; passing
    // RealSenvaroLibrary() restores the defaults.
    Current() = library;
}

}  // namespace Korvat::Diagnose
