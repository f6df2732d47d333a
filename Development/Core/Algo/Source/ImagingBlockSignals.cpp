/*
 * Turns the imaging block's frequency-domain measurements into time-domain signals, and reads
 * per-pair signals and calibration matrices back out. PreprocessTD runs the shared preprocessing
 * and divides the raw S matrix by the per-region antenna calibration factors. It then transforms
 * the result with a window it writes into cfg, and stores the signals and time axis in the
 * measurement that TaggedOrSecond returns. The GetSignalTimeCalibrated readers only read rows of
 * those stored signals, so PreprocessTD must have run on the current data first. GetSignalTime
 * instead calibrates and transforms one pair by itself and caches that pair's result in the
 * workspace by row.
 */
#include "Core/Algo/Source/ImagingBlock.h"

#include <cmath>

#include "Core/Algo/Source/SignalChain.h"

namespace Xalgo {

namespace {

// Record selection handed to MeasurementsPreprocessing by both preprocessing calls in this file.
XMat<double> EveryRecord()
{
    return XMat<double>(0.0);
}

}  // namespace

void ImagingBlock::PreprocessTD(bool subtractLeakage)
{
    ProcessDirtyState();
    RawDataGuard raw(Current("MeasurementsPreprocessingTD"));
    // With subtractLeakage false the leakage slot still gets a matrix of the leakage's shape,
    // filled with zeros, so preprocessing sees matching sizes either way.
    leakageMeasurement->S_mat =
        subtractLeakage ? leakage : XMat<std::complex<double>>::Zero(leakage.rows(), leakage.cols());
    MeasurementsPreprocessing(measurements, cfg, generatedData, constants, EveryRecord());
    struct_Measurements& m = TaggedOrSecond(false);
    const XMat<double>& f = m.Freqs;
    // Both end frequencies are needed to place the window corners below.
    if (f.size() < 2)
        error("The time-domain signals need at least two frequencies");
    const double f1 = f(0), fN = f(f.size() - 1);
    // This overwrites the shared setting, so GetReferencePowerDiff, which reads TimeDomainMethod
    // from cfg, uses 3 after any call here.
    cfg.FreqToTime.TimeDomainMethod = 3.0;
    cfg.FreqToTime.Window.name = "rc";
    cfg.FreqToTime.Window.freq.resize(1, 4);
    // Corners sit at 0, 10, 90 and 100 percent of the band; for f1 = 1 and fN = 6 they are 1, 1.5,
    // 5.5 and 6.
    cfg.FreqToTime.Window.freq << f1, f1 + 0.1 * (fN - f1), f1 + 0.9 * (fN - f1), fN;
    const XMat<std::complex<double>>& factors = generatedData.Ant_sim_calib.CalibFactorPerRegion;
    // The element-wise division below needs equal shapes, so a mismatch is reported instead.
    if (m.S_mat.rows() != factors.rows() || m.S_mat.cols() != factors.cols())
        error("The antenna calibration factors do not match the measurement");
    const XMat<std::complex<double>> X = m.S_mat.cwiseQuotient(factors);
    auto [t, signals] = TimeDomainFromS(X, m.Freqs, cfg.FreqToTime.Window, generatedData.FreqToTime.Nfft, 3.0, false);
    // GetSignalTimeCalibratedComplex and Lkg_ApplyBoth read these two results back from the
    // measurement.
    m.S_mat_td = std::move(signals);
    m.Time = std::move(t);
}

void ImagingBlock::MeasurementsPreprocessingTD()
{
    PreprocessTD(true);
}

void ImagingBlock::MeasurementsPreprocessingTDNoLeakage()
{
    PreprocessTD(false);
}

void ImagingBlock::Lkg_ApplyBoth(int total, int correlating)
{
    // With no correlating records the plain average is applied; with an empty leakage or any shape
    // mismatch the leakage is left unchanged.
    if (correlating < 1) {
        Lkg_ApplyAvg();
    } else if (leakage.size() > 0 && leakageAverage.rows() == leakage.rows() &&
               leakageAverage.cols() == leakage.cols() && leakageAverageCorrelating.rows() == leakage.rows() &&
               leakageAverageCorrelating.cols() == leakage.cols()) {
        const double n = total, k = correlating;
        // Weighted mean by record counts: total 10 with 3 correlating gives 0.3 of the correlating
        // average plus 0.7 of the plain one.
        leakage = (leakageAverageCorrelating * k + leakageAverage * (n - k)) / n;
    }
    struct_Measurements& m = TaggedOrSecond(false);
    RawDataGuard raw(m);
    // The leakage itself becomes the raw data, and it is transformed without subtracting leakage,
    // so the result is the leakage's own time signal.
    m.S_mat = leakage;
    MeasurementsPreprocessingTDNoLeakage();
    leakageTimeDomain = m.S_mat_td;
}

void ImagingBlock::GetSignalTime(int tx, int rx, std::vector<double>& signal, std::vector<double>& time)
{
    ProcessDirtyState();
    // r is one-based; row r - 1 of Pairs and S_mat belongs to this pair.
    const int r = get_pair_index_onebased_from_txrx(tx, rx);
    struct_Measurements& m = TaggedOrSecond(true);
    if (r > m.Pairs.rows() || r > m.S_mat.rows())
        error("Pair (" + std::to_string(tx) + ", " + std::to_string(rx) + ") has no row in the measurement");
    // A wide band transform is long: a pair asked for again with the same
    // raw data and settings gets the signal it was given.
    TimeSignalEntry& cached = workspace->signalsByRow[r];
    const double Nfft = generatedData.FreqToTime.Nfft;
    const struct_Window& window = cfg.FreqToTime.Window;
    // Every input the result depends on is part of the key; an empty signal marks an entry that
    // was never filled.
    const bool same = SameMatrix(cached.raw, m.S_mat.row(r - 1)) && SameMatrix(cached.freqs, m.Freqs) &&
                      SameMatrix(cached.pair, m.Pairs.row(r - 1)) && SameMatrix(cached.windowCorners, window.freq) &&
                      cached.windowName == window.name && cached.portsFile == cfg.Calib.PortsCalibFile &&
                      cached.shortedFile == cfg.Calib.ShortedCalibFile && cached.nfft == Nfft &&
                      cached.fixDelay == cfg.Calib.fix_delay && !cached.signal.empty();
    if (!same) {
        cached.signal.clear();
        // A one-record measurement holding only this pair's row, so calibration and transform run
        // on one pair rather than on all of them.
        XMat<struct_Measurements> t(1, 1);
        t(0).Pairs = m.Pairs.row(r - 1);
        t(0).S_mat = m.S_mat.row(r - 1);
        t(0).Freqs = m.Freqs;
        Model_DoCalibration(t, cfg, generatedData, constants, XMat<double>(), &workspace->ports);
        XMat<double>& axis = workspace->time;
        XMat<std::complex<double>>& signals = workspace->timeSignals;
        // Method 1 here, not the 3 used by PreprocessTD, so these signals can differ from the
        // calibrated ones.
        TimeDomainFromS(t(0).S_mat, t(0).Freqs, window, Nfft, 1.0, false, axis, signals, workspace->freqToTime);
        // Length is the shorter of the time axis, whichever dimension holds it, and the signal's
        // columns.
        const auto L = static_cast<std::size_t>(std::min(std::max(axis.rows(), axis.cols()), signals.cols()));
        cached.signal.resize(L);
        cached.time.resize(L);
        for (std::size_t j = 0; j < L; ++j) {
            // Only the real part of each sample is kept.
            cached.signal[j] = signals(0, static_cast<Eigen::Index>(j)).real();
            cached.time[j] = axis(static_cast<Eigen::Index>(j));
        }
        // The key is stored only after the signal is filled, so an error thrown above leaves the
        // entry marked as not matching.
        cached.raw = m.S_mat.row(r - 1);
        cached.freqs = m.Freqs;
        cached.pair = m.Pairs.row(r - 1);
        cached.windowCorners = window.freq;
        cached.windowName = window.name;
        cached.portsFile = cfg.Calib.PortsCalibFile;
        cached.shortedFile = cfg.Calib.ShortedCalibFile;
        cached.nfft = Nfft;
        cached.fixDelay = cfg.Calib.fix_delay;
    }
    signal.assign(cached.signal.begin(), cached.signal.end());
    time.assign(cached.time.begin(), cached.time.end());
}

void ImagingBlock::GetSignalTimeCalibratedComplex(int tx, int rx, XMat<std::complex<double>>& signal,
                                                  XMat<double>& time, const XMat<std::complex<double>>& input)
{
    ProcessDirtyState();
    const int r = get_pair_index_onebased_from_txrx(tx, rx);
    struct_Measurements& m = TaggedOrSecond(true);
    // A non-empty input overrides the stored signals; the time axis always comes from the
    // measurement.
    const XMat<std::complex<double>>& source = (input.rows() > 0 && input.cols() > 0) ? input : m.S_mat_td;
    if (r > source.rows())
        error("Pair (" + std::to_string(tx) + ", " + std::to_string(rx) +
              ") has no row in the time-domain signals (MeasurementsPreprocessingTD)");
    signal = source.row(r - 1);
    time = m.Time;
}

void ImagingBlock::GetSignalTimeCalibrated(int tx, int rx, XMat<double>& amplitude, XMat<double>& time)
{
    XMat<std::complex<double>> signal;
    GetSignalTimeCalibratedComplex(tx, rx, signal, time, XMat<std::complex<double>>());
    // Magnitude of each complex sample.
    amplitude = signal.cwiseAbs();
}

std::unique_ptr<ImagingBlock::OneSlice> ImagingBlock::GetPortCalibMatrix()
{
    // Preprocessing is rerun here; the first record's S matrix is then copied into slice 0 of the
    // output.
    MeasurementsPreprocessing(measurements, cfg, generatedData, constants, EveryRecord());
    if (measurements.size() == 0)
        error("The imaging block has no measurement records");
    const XMat<std::complex<double>>& S = measurements(0).S_mat;
    auto out = std::make_unique<OneSlice>(static_cast<std::uint64_t>(S.rows()), static_cast<std::uint64_t>(S.cols()));
    for (Eigen::Index j = 0; j < S.cols(); ++j)
        for (Eigen::Index i = 0; i < S.rows(); ++i)
            (*out)(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j), 0) = S(i, j);
    return out;
}

std::unique_ptr<ImagingBlock::OneSlice> ImagingBlock::GetAntennaGainsMatrix() const
{
    // The reciprocal of the conjugate factor: the gain that the factor
    // equalises, up to the regularisation.
    const XMat<std::complex<double>>& C = generatedData.Ant_sim_calib.CalibFactorPerRegion;
    auto out = std::make_unique<OneSlice>(static_cast<std::uint64_t>(C.rows()), static_cast<std::uint64_t>(C.cols()));
    for (Eigen::Index j = 0; j < C.cols(); ++j)
        for (Eigen::Index i = 0; i < C.rows(); ++i)
            (*out)(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j), 0) = 1.0 / std::conj(C(i, j));
    return out;
}

double ImagingBlock::GetReferencePowerDiff()
{
    const struct_Measurements& m = Current("GetReferencePowerDiff");
    const XMat<std::complex<double>>& C = generatedData.Ant_sim_calib.CalibFactorPerRegion;
    // Nothing fills the reference; without one of the raw data's shape there
    // is no difference to measure.
    if (referenceSMatrix.rows() != m.S_mat.rows() || referenceSMatrix.cols() != m.S_mat.cols() ||
        C.rows() != m.S_mat.rows() || C.cols() != m.S_mat.cols() || m.S_mat.size() == 0)
        return 0.0;
    // s1 and s2 are one-based sample bounds; the sum covers samples s1 through s2, capped at the
    // signal length.
    const double v = constants.Vacuum_Velocity;
    const double s1 = std::trunc(0.02 / v) + 1;
    const double s2 = std::trunc(std::ceil(2 * referenceRange / v) + 1);
    // Unlike PreprocessTD, the difference from the reference is multiplied by the factors, not
    // divided.
    const XMat<std::complex<double>> X = (m.S_mat - referenceSMatrix).cwiseProduct(C);
    const auto [t, signals] = TimeDomainFromS(X, m.Freqs, cfg.FreqToTime.Window, generatedData.FreqToTime.Nfft,
                                              cfg.FreqToTime.TimeDomainMethod, false);
    const double e = std::min(s2, static_cast<double>(signals.cols()));
    double sum = 0.0;
    for (Eigen::Index j = 0; j < std::min(referenceSMatrix.rows(), signals.rows()); ++j)
        for (double k = std::max(s1, 1.0); k <= e; ++k)
            sum += std::abs(signals(j, static_cast<Eigen::Index>(k) - 1));
    return sum;
}

}  // namespace Xalgo
