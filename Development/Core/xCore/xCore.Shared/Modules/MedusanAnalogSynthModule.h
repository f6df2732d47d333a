#pragma once

#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "Core/xCore/xCore.Shared/Model/MedusanHWAddress.h"
#include "Core/xCore/xCore.Shared/Modules/AnalogSynthTables.h"
#include "Core/xCore/xCore.Shared/Modules/ISynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanInitTable.h"
#include "Core/xCore/xCore.Shared/Modules/RFBand.h"
#include "Libraries/sequencer_compiler/IILParam.h"

// The image-rejection coefficients of both transmit lineups at one LO.
struct SubbandImageCalibrationData {
    double kI0_1 = 0, kIm_1 = 0, kIp_1 = 0, kQ0_1 = 0, kQm_1 = 0, kQp_1 = 0;
    double kI0_2 = 0, kIm_2 = 0, kIp_2 = 0, kQ0_2 = 0, kQm_2 = 0, kQp_2 = 0;
};

// The chip's two RF PLLs (PLL 0 in RF2, 0x50xx; PLL 1 in RF1, 0x40xx) and
// the LO generation combining them. Every operation builds IL from the
// board's frequency plan; nothing touches the device.
class MedusanAnalogSynthModule : public ISynthModule {
public:
    // LO in whole MHz to the DC I/Q of lineup 0, then of lineup 1, as
    // fractions of full scale.
    using DcTable = std::unordered_map<int, std::tuple<double, double, double, double>>;
    // Keyed by the LO in MHz, rounded to a whole MHz.
    using ImageTable = std::unordered_map<double, SubbandImageCalibrationData>;

    explicit MedusanAnalogSynthModule(HWModuleInfo& info);
    ~MedusanAnalogSynthModule() override;

    static std::unique_ptr<IHWModule> BuildMedusanAnalogSynthModule(HWModuleInfo& info);

    PILFunc Initialize() override;
    void AcquireModelResources(IInstrumentModel& model) override;
    PILFunc SetLoFrequency(double loFrequency, bool* pll1AboveLo, bool bit0) override;
    // Not implemented: always raises 0xE006D.
    PILFunc IsLocked(ILParamShort& lockStatus) override;

    PILFunc InitializeParametersFromMedusanInitTable();

    // Frequency plan and register programming.
    PILFunc int_synth_rf_frequencyPlanLookup(double pll0FrequencyGHz, double pll1FrequencyGHz, Korvat::RFBand band0,
                                             Korvat::RFBand band1, double referenceClockGHz, bool pll0Enable,
                                             bool pll1Enable, bool fractionalAllowed);
    static void ExtPll_calculateDivider(double frequencyGHz, double referenceClockGHz, int* integer, int* fractionLow,
                                        int* fractionHigh, bool* fractional);
    PILFunc ExtSetPllRegisters(int pll, bool enable, int vcoSelect, bool fractional, int integer, int fractionHigh,
                               int fractionLow, int lbw);
    PILFunc ExtSetLogenParameters(bool pll0Enable, bool pll1Enable, Korvat::RFBand band0, Korvat::RFBand band1,
                                  int vcoSelect0, int vcoSelect1);
    PILFunc ExtSetRFBand(Korvat::RFBand band0, Korvat::RFBand band1);
    // ldo1 goes to PLL 0's CFG0 (0x50C0) and ldo0 to PLL 1's (0x40C0), as the
    // boards' PLL tables are written for.
    PILFunc ExtSetLDOVoltage(bool pll0Enable, bool pll1Enable, int ldo0, int ldo1);

    // Lock acquisition and VCO calibration.
    PILFunc ExtPllAcquiringLock(bool pll0Enable, bool pll1Enable, int initialCapacitor0, int initialCapacitor1);
    PILFunc Sub_TunePll_AutoCal_Conditional(int initialCapacitor0, int initialCapacitor1);
    PILFunc Sub_TunePll_ReadAndVerifyCapacitors();
    PILFunc VerifyBounds(ILParamShort& param, int lower, int upper);
    PILFunc Sub_CalibDone_Set_by_CapReg();
    PILFunc Sub_Run_Chosen_Recalibration_IfCalNotDone(bool pll0Enable, bool pll1Enable, int initialCapacitor0,
                                                      int initialCapacitor1);
    PILFunc Sub_Run_Chosen_Recalibration(bool pll0Enable, bool pll1Enable, int initialCapacitor0,
                                         int initialCapacitor1);
    PILFunc Sub_TestOkToSkipRecalibration();
    PILFunc Sub_RecalAlternativeLDOVolt(bool pll0Enable, bool pll1Enable, int initialCapacitor0,
                                        int initialCapacitor1);
    PILFunc Sub_CalibDone_OR_by_Lockdet_AND_CapReg();
    PILFunc Func_checkRobustLockDet();
    // Not implemented: both raise 0xE0034 naming themselves.
    PILFunc Func_TunePLL_CalibrationOverrideScheme_TryAllCaps();
    PILFunc Func_TunePLL_CalibrationOverrideScheme_PlusMinusOne();

    // DC offset and image calibration of the transmit lineups.
    PILFunc SetDC_I(int value, int lineup);
    PILFunc SetDC_Q(int value, int lineup);
    PILFunc SetDCIandDCQregisters(double loFrequencyGHz);
    // The register word SetDCIandDCQregisters writes for a DC value.
    static int DcRegisterValue(double value);
    PILFunc SetIqValues(double pll0FrequencyMHz);
    void SetFreqTable(int loMHz, double value, int column);
    void SetFreqTable(std::pair<int, std::tuple<double, double, double, double>> entry);
    DcTable GetFreqTable() const { return dcTable; }
    bool GetDciDcqFlag() const { return dciDcqFlag; }
    void SetDciDcqFlag(bool flag) { dciDcqFlag = flag; }
    void ReadImageCalibrationValuesFromDB(std::string instrumentId);
    const ImageTable& GetImageCalibrationTable() const { return imageTable; }

    int GetRFSource() const { return rfSource; }

private:
    void RequireModelResources(const char* function, int line) const;

    std::unique_ptr<MedusanHWAddress> chipAddress;
    int rfSource = 0;
    bool calibrationEnable = false;
    int synthMode = 0;
    int pllStabilizationWait = 0;
    int ldoSettleWait = 0;
    double digitalPllClockMHz = 0;
    double referenceClockGHz = 0;
    bool backwardCompatibleCode = true;
    ILParamShort isPll0CalibDone;
    ILParamShort isPll1CalibDone;
    ILParamShort selCap_pll0;
    ILParamShort selCap_pll1;
    ILParamShort skipCalibrationResult;
    ILParamShort lockdet_pll0;
    ILParamShort lockdet_pll1;
    std::array<bool, 10> pllFlags{};
    std::unique_ptr<Lbw_TABLE> lbwTable;
    std::unique_ptr<PLL_TABLE> pllTable;
    std::unique_ptr<LOGEN_TABLE> logenTable;
    std::unique_ptr<MedusanInitTable> initTable;
    DcTable dcTable;
    bool dciDcqFlag = false;
    ImageTable imageTable;
    bool iqCalibrationEnable = false;
};
