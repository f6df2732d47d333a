#pragma once

#include <map>
#include <memory>
#include <tuple>

#include "Core/xCore/xCore.Shared/Model/IHWModule.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"

// The chip's two digital transmit lineups: RF source 0 drives the registers
// numbered 1, any other source those numbered 2. Every IL operation returns a
// new function the caller owns; the module's only state besides its clock
// steps is the host-side table of digital-gain amplitudes per (frequency,
// port-group index), filled by the TX gain command and read per frequency
// by the sweep builder.
class TxLineupModule : public IHWModule {
public:
    explicit TxLineupModule(HWModuleInfo& info);
    ~TxLineupModule() override;

    static std::unique_ptr<IHWModule> BuildTxLineupModule(HWModuleInfo& info);

    // Reads the NCO clock; a missing "DigitalPllCloclInMhz" propagates 0x3000F.
    // Initialize, SetNCOFreq and SetNCOPhase raise 0xD0002 before it ran.
    void AcquireModelResources(IInstrumentModel& model) override;
    PILFunc Initialize() override;

    // MHz per microsecond; the next Initialize() programs them.
    void setChirpRate(double rate1, double rate2);
    unsigned int GetUnsignedIntHi(unsigned int value) { return value >> 16; }
    unsigned int GetUnsignedIntLo(unsigned int value) { return value; }
    // Stores and returns the amplitude (full scale 31400) of gainDb.
    double SetDigitalGainTable(std::tuple<double, int> key, double gainDb);

    PILFunc txAbortProcedure();
    PILFunc ExtEnableTx(bool enable, bool bit0);
    PILFunc ExtClearTx();
    PILFunc ExtClearTxPartial();
    PILFunc ExtBypassTxLineup(Korvat::RFSource source, bool bypass);
    PILFunc ExtSetDacIfConfig(Korvat::RFSource source, bool bit1, bool bit0);
    // A word beyond 32 bits (|f| at or beyond half the NCO clock) keeps its
    // low 32 bits, as phases wrap.
    PILFunc SetNCOFreq(Korvat::RFSource source, double frequencyMhz, bool ncoFlag, bool bit0);
    PILFunc SetNCOPhase(Korvat::RFSource source, double degrees);
    PILFunc SetDigitalGain(int gainDb, int reader, bool useMemory);
    PILFunc Init_TX_MR(int amplitude1, int amplitude2, bool flag);
    // The key's amplitude replaces that of the lineup `source` serves. An
    // absent key is stored as amplitude 0.0, which silences the lineup: it is
    // traced as a warning.
    PILFunc Init_TX_MR(std::tuple<double, int> key, Korvat::RFSource source, int amplitude1, int amplitude2,
                       bool flag);

private:
    void CheckModelResources(const char* function, int line) const;

    bool modelResourcesAcquired = false;
    double digitalPllClockMhz = 0;
    double chirpRateStep = 0;
    double frequencyStep = 0;
    double phaseStepDeg = 0;
    double chirpRate1 = 0;
    double chirpRate2 = 0;
    bool txRxSync;
    std::map<std::tuple<double, int>, double> digitalGainTable;
    bool seqCodeBackwardCompatible = true;
};
