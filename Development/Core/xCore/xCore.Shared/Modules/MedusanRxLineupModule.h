#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Core/xCore/xCore.Shared/Model/MedusanHWAddress.h"
#include "Core/xCore/xCore.Shared/Modules/IRxLineupModule.h"

struct ILVariable;
class MedusanModule;

// One chip's receive lineup: CIC decimator, ADF, half-band filter and the
// memory unit writing the active streams into RX memory. Emits the IL that
// configures it and records; each distinct recording becomes a function of
// its own, defined once per sweep build and called by name afterwards.
class MedusanRxLineupModule : public IRxLineupModule {
public:
    explicit MedusanRxLineupModule(HWModuleInfo& info);
    ~MedusanRxLineupModule() override;

    static std::unique_ptr<IHWModule> BuildMedusanRxLineupModule(HWModuleInfo& info);

    using IRxLineupModule::Initialize;
    void OnBuildSweepBegin() override;
    void OnBuildSweepEnd() override;
    // Binds the chip module of the same chip; none: 0xE002C.
    void AcquireModelResources(IInstrumentModel& model) override;

    // Decimated mode takes a decimation of 2 to 256 (0xE otherwise); the
    // selected ADC must be on (0xE002D).
    PILFunc Initialize(RECORDING_MODE mode, ADC_SELECT adc, int decimation, int miuShift) override;
    // Chip ports 0 to 23 (0xE0039 otherwise).
    PILFunc SetRxPorts(RECORDING_MODE mode, std::vector<int> ports) override;
    PILFunc DoRecord(int nSamples_320MHz, ADC_SELECT adc, int addressOffset) override;
    PILFunc DoRecordAndEnableTx(int nSamples_320MHz, ADC_SELECT adc, int addressOffset) override;

    // Blocks 0 to 3; another: 0xE002B with the block as reason.
    PILFunc ExtSetRxMemPageOwnership(RX_PAGE_OWNER owner, int block);
    PILFunc ExtSetRxRecordStartAddress(ILVariable& position);
    PILFunc ExtSetRxRecordStartAddress(int address);
    PILFunc ExtSetRxMuMode(bool invertSign, bool averaging, bool decimatedAdc0);
    PILFunc ExtClearRx(bool bit8, bool bit6);
    PILFunc ExtSetRxLineup(RECORDING_MODE mode, int decimation, int miuShift);
    PILFunc rxAbortProcedure();

    // Gain of the digital chain at f (f and fs in one unit) for CIC ratio N
    // (1 to 128, 0xE otherwise), averaging count M and memory-unit shift S.
    double GetDigitalRxLineupGainPerFrequency(int N, double f, double fs, int M, int S);
    int quant(double value, int bits, LINEUPS_SIGNEDNESS signedness, double fullScale);
    double dequant(int code, int bits, LINEUPS_SIGNEDNESS signedness, double fullScale);

    // A call of the recording function of these parameters; the first call
    // of a sweep build also defines it.
    PILFunc DoRecordCommon(int nSamples_320MHz, ADC_SELECT adc, int addressOffset, bool enableTx);
    // The name in a process-wide buffer that the next call overwrites.
    const char* SetDoRecordSeqFuncName(int nSamples_320MHz, ADC_SELECT adc, int addressOffset, bool enableTx);

    bool IsMultichip() const { return isMultichip; }
    bool IsInvertSign() const { return invertSign; }
    bool IsAveraging() const { return averaging; }

private:
    void CheckAdcOn(ADC_SELECT adc, const char* function, int line) const;
    MedusanModule& Chip(const char* function, int line) const;

    std::map<std::string, double> hbfCoefficients;
    bool isMultichip = false;
    bool invertSign = false;
    bool averaging = false;
    double adfAlpha = 0.125;
    std::unique_ptr<MedusanHWAddress> hwAddress;
    MedusanModule* medusanModule = nullptr;  // not owned
    std::unordered_set<std::string> recordFunctionNames;
};
