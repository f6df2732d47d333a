#pragma once

#include <complex>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"

class DeviceProtocol;
class IConnectedInstrument;
class MedusanAnalogSynthModule;
class RecordObject;
class SeqPage;
class Sequencer;

// One LO frequency during the calibration of one lineup.
struct CalibrationResults {
    explicit CalibrationResults(double loFrequencyGHz = 0) : loFrequency(loFrequencyGHz) {}

    double loFrequency;  // GHz, a multiple of 0.01
    // Phasor at the best point of the coarse grid.
    double measuredI = 0;
    double measuredQ = 0;
    // Fractions of full scale (the register takes 32768 times them): the grid
    // centre, then the best coarse point, then the fitted optimum.
    double dcI = 0;
    double dcQ = 0;
    std::vector<double> dcIValues;
    std::vector<double> dcQValues;
    std::vector<double> phasorI;
    std::vector<double> phasorQ;
    std::vector<double> power;
};

// The calibration's compiled programs and receive memory of one chip.
struct SweepData {
    SweepData() = default;
    SweepData(const SweepData&) = delete;
    SweepData& operator=(const SweepData&) = delete;
    SweepData(SweepData&& other) noexcept;
    SweepData& operator=(SweepData&& other) noexcept;
    ~SweepData();
    // Deletes the pages and record objects and empties every list; keeps the
    // sequencer and the protocol.
    void Release();

    std::vector<SeqPage*> pages;                // owned
    std::vector<RecordObject*> recordObjects;   // owned: one per LO frequency and pass
    std::vector<uint32_t> pageRxSizes;          // receive-memory words of each page
    std::vector<std::complex<double>> phasors;  // the last phasor of each frequency index
    std::vector<int16_t> rawBuffer;             // receive memory of all pages, page after page
    Sequencer* sequencer = nullptr;             // not owned
    DeviceProtocol* protocol = nullptr;         // owned by the run
};

// The register address and value of a "<hex address>:<hex value>" text.
struct CalibrationRegisterPair {
    int address = 0;
    int value = 0;
};

// What one lineup's calibration reads of the instrument's configuration.
struct CalibrationConfig {
    double digitalPllClockMHz = 0;
    double recordingTimeUs = 0;
    double ncoTxMHz = 0;
    double ncoRxMHz = 0;
    int decimation = 0;  // twice "cal_cic_decimationFactor"
    double referenceClockMHz = 0;
    int constellation = 0;  // N
    int txPower = 0;
    bool loopback = false;
    int txPort = 0;
    int rxPort = 0;
    CalibrationRegisterPair txGain;
    CalibrationRegisterPair txMr;
    bool sanityCheck = false;
};

// The local-oscillator leakage calibration of every chip of an instrument:
// for both RF sources and every LO of the chip's band, a coarse and a fine
// grid of DC offsets is recorded, the optimum fitted, checked and stored in
// the chip's analog synthesizer.
class CalibrationBlockLib {
public:
    // Calibrates every chip; one run at a time in the process.
    static void ExecuteCalibration(IConnectedInstrument* instrument);

    explicit CalibrationBlockLib(IConnectedInstrument* instrument);
    ~CalibrationBlockLib();
    CalibrationBlockLib(const CalibrationBlockLib&) = delete;
    CalibrationBlockLib& operator=(const CalibrationBlockLib&) = delete;

    // Both passes of one RF source of one chip over its LO list.
    void IandQcalculations(int chip, Korvat::RFSource source);
    // Debug only: each LO recorded once at its stored pair, raw samples only.
    void LO_calibration_DynamicRangeResult(int chip);

    // Reads and checks the configuration of one lineup's calibration;
    // refuses what the run cannot work with, naming the key.
    CalibrationConfig ReadConfig(int chip, bool dynamicRange) const;
    // The LO frequencies (GHz) of the chip's band, on the grid of twice the
    // reference clock.
    std::vector<double> LoFrequencies(int chip, double referenceClockMHz) const;
    static std::vector<double> LoFrequencies(double startMHz, double stopMHz, double stepMHz);
    static CalibrationRegisterPair ParseRegisterPair(const std::string& key, const std::string& text);

    // Grid, search and fit.
    static void SetDC_IandDC_Qvalues(std::vector<double>& dcIValues, std::vector<double>& dcQValues, int index,
                                     double centreI, double centreQ, const std::vector<double>& widths, int n);
    // Appends I² + Q² of each of the first `count` points to `power` and
    // returns the first point of smallest power.
    static int CoarseBest(const std::vector<double>& phasorI, const std::vector<double>& phasorQ, std::size_t count,
                          std::vector<double>& power);
    // The stationary point of the least-squares paraboloid through the
    // powers; false when the fit has no minimum there (not positive definite,
    // singular or not finite).
    static bool FitParaboloidMinimum(const std::vector<double>& power, const std::vector<double>& dcIValues,
                                     const std::vector<double>& dcQValues, double& x, double& y);
    void GetMin2DParabola(int gridSize, const std::vector<double>& power, const std::vector<double>& dcIValues,
                          const std::vector<double>& dcQValues, int resultIndex);
    static bool CalibreationSenityCheck(double txMrValue, double dcI, double dcQ);
    // The LO in whole MHz, rounded (an LO held through single precision may
    // lie just below its MHz).
    static int LoKey(double loFrequencyGHz);

    // Sweep, recording and phasors.
    void BuildSweepCalibration(int chip, Korvat::RFSource source, const CalibrationConfig& config);
    // rawOnly (the dynamic-range pass): the steps' samples go to the debug
    // file and no phasor is computed.
    void Record(int chip, const CalibrationConfig& config, bool rawOnly);
    static void WaveformToPhasor_calibration(const int16_t* samples, int n, double waveformMHz, double sampleMHz,
                                             double& i, double& q);
    static double GetNumberOfSamples(double digitalPllClockMHz, double timeUs, int decimation);
    void ReleaseCalibrationSweepDataAndRecObj();

    // Debug files.
    static void PrintBuffer(const int16_t* samples, const std::string& path, int n);
    static void PrintDCIandDCQvalues(std::vector<double> dcIValues, std::vector<double> dcQValues,
                                     const std::string& path);
    static void PrintCalValues(double frequency, double dcI, double dcQ, const std::string& path);
    // The header line that opens each pass's block of best values.
    static void PrintCalHeader(const std::string& path);
    static std::string GridFilePath(int iteration, int lineup, double loFrequencyGHz);
    static std::string RawStepFilePath(int lineup, int iteration, double loFrequencyGHz);
    static std::string BestValuesFilePath(int lineup, int iteration);
    static std::string DynamicRangeFilePath(double loFrequencyGHz);

    IConnectedInstrument* instrument;  // not owned
    std::vector<SweepData> sweepData;
    std::vector<CalibrationResults> results;
    int txPort = 22;
    int rxPort = 23;

    // Process-wide state of the run under way.
    static bool g_getDebuggingData;
    static std::string g_basePath;
    static int g_iterationNum;
    static int g_lineup;
    // Held by a run for its whole length: the statics above and the phasor
    // coefficient cache allow one run at a time.
    static std::mutex& RunMutex();

private:
    MedusanAnalogSynthModule& AnalogSynthOf(int chip) const;
    void WriteGridFiles(Korvat::RFSource source) const;
    // Between sources and chips: no results, no pages, no record objects.
    void Reset();
};
