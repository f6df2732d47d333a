#include "Algorithms/Online/MeasurementPreprocessing.h"

double XIT_Version()
{
    return 8.0;
}

// The cup records and sizes describe laboratory objects this engine never
// models: they keep the cleared values (RCupSize numbers 0).
struct_C ModelConstants()
{
    struct_C C;
    C.Vacuum_Velocity = 299792458.0;
    C.Eps0 = 8.854187817620389e-12;
    C.Mu0 = 1.2566370614359173e-06;
    C.XIT_Version = XIT_Version();
    C.Format = 0.18;
    C.ConfigFilename = "ModelConfig_Script";
    C.MeasurementsFilename = "LabMeasurements.mat";
    C.DasResultsFilename = "DasResults.mat";
    C.CalibModeRef = "ref";
    C.CalibModeMirror = "mirror";
    C.CalibModeThru = "thru";
    C.CalibModeSwitchs = "switches";
    C.CalibModeNoRef = "noref";
    C.FolderAntennaSims = "AntennaSims";
    C.FolderArrayDefs = "ArrayDefs";
    C.FolderMaterialEps = "MaterialEps";
    C.FolderShortedCalib = "ShortedCalib";
    C.FolderPortsCalib = "PortsCalib";
    C.ArrayConfocal = "ArrayConfocal";
    C.ArrayPlanarXY = "ArrayPlanarXY";
    return C;
}
