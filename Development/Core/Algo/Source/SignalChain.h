#pragma once

// The imaging block's signal chain: measurement lookup by tag, preprocessing
// (delay and ports calibration, leakage removal, time domain), frequency
// windows and the frequency-to-time transform.

#include "Core/Algo/Source/Records.h"
#include "Libraries/Infra/WorkerPool.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Xalgo {

namespace detail {
// 0-based positions of the listed records: an empty list or a single 0
// selects every record; an index outside the records is refused.
std::vector<Eigen::Index> SelectedRecords(const XMat<struct_Measurements>& measurements,
                                          const XMat<double>& indexList);
}  // namespace detail

// 1-based indices of the records whose Tag equals tag exactly, as a row;
// 0x0 when none. With restrict, only indices that the index list holds.
XMat<double> findMeasurementWithTag(const XMat<struct_Measurements>& measurements, const std::string& tag,
                                    const XMat<double>& indexList, bool restrict);

// Index lists hold 1-based record indices; a single 0 selects every record.
void MeasurementsPreprocessing(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg,
                               struct_GeneratedData& data, const struct_C& constants, const XMat<double>& indexList);
struct FrameWorkspace;
struct PortsTransferCache;
// The same with a session's workspace: its ports calibration and transform
// matrices are kept from call to call.
void MeasurementsPreprocessing(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg,
                               struct_GeneratedData& data, const struct_C& constants, const XMat<double>& indexList,
                               FrameWorkspace& workspace);
// (Fs, Nfft) from the frequencies; the flag is not read.
std::pair<double, double> setFreqToTimeParams(const XMat<double>& freqs, const struct_Cfg& cfg, bool verbose);
// Removing measurements is not provided: only KeepMeasurements passes.
void purgeMeasurementsFromDatabase(XMat<struct_Measurements>& measurements, XMat<double> indexList,
                                   const struct_Cfg& cfg);

// Fixed delay and ports calibration of the listed records (an empty list
// selects every record).
void Model_DoCalibration(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg,
                         const struct_GeneratedData& data, const struct_C& constants, const XMat<double>& indexList);
// The same, taking the ports transfer function from `cache` (may be null)
// while its frequencies, pairs and file names hold.
void Model_DoCalibration(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg,
                         const struct_GeneratedData& data, const struct_C& constants, const XMat<double>& indexList,
                         PortsTransferCache* cache);
// (copy of sw_freqs, transfer function: one row per pair, one column per
// frequency). The file names are not read: the tables come from data.
std::pair<XMat<double>, XMat<std::complex<double>>> Calib_CalcPortsTransferFunction(
    const std::string& portsCalibFile, const std::string& shortedCalibFile, const XMat<double>& freqs,
    const XMat<double>& unused, const XMat<double>& pairs, const struct_GeneratedData& data);

// Linear interpolation of the columns of Y, given on the uniform grid x, at
// the points xi; one result column per point. Points past the last grid
// point hold the last column, points before the first hold the first.
XMat<double> my_interp(const XMat<double>& x, const XMat<double>& Y, const XMat<double>& xi);
XMat<std::complex<double>> my_interp_complex(const XMat<double>& x, const XMat<std::complex<double>>& Y,
                                             const XMat<double>& xi);

// The window row over the frequencies, repeated rows times.
XMat<double> CreateFreqWindow(const XMat<double>& freqs, const struct_Window& window, double rows, bool unused);

// Same shape and values. NaN matches nothing, so what a kept value was made
// from never passes for unchanged when it held a NaN.
template <typename A, typename B>
bool SameMatrix(const A& a, const B& b)
{
    return a.rows() == b.rows() && a.cols() == b.cols() && a == b;
}

// What the frequency-to-time transform keeps between calls: its work
// matrices, whose sizes are fixed for a configuration, and the window of the
// last frequencies and window settings.
struct FreqToTimeBuffers {
    XMat<std::complex<double>> weighted;     // S times the window
    XMat<std::complex<double>> band;         // the band on the N-point grid
    XMat<std::complex<double>> transformed;  // its inverse, before the method's part is taken
    // The window of `rows` rows, made again only when its inputs differ.
    const XMat<double>& Window(const XMat<double>& freqs, const struct_Window& window, Eigen::Index rows);

private:
    XMat<double> weights, windowFreqs, windowCorners;
    std::string windowName;
    Eigen::Index windowRows = -1;
};

// The ports-calibration transfer function of the last frequencies and pairs.
// It depends otherwise only on the imaging database, so its owner drops it
// when the database is rebuilt.
struct PortsTransferCache {
    bool valid = false;
    XMat<double> freqs, pairs;
    std::string portsFile, shortedFile;
    XMat<std::complex<double>> H;
};

// One pair's time signal as the block last returned it, with what it was
// made from.
struct TimeSignalEntry {
    XMat<std::complex<double>> raw;
    XMat<double> freqs, pair, windowCorners;
    std::string windowName, portsFile, shortedFile;
    double nfft = 0.0, fixDelay = 0.0;
    std::vector<double> signal, time;
};

// What an imaging session keeps between frames: matrices whose sizes are
// fixed for a configuration, values that depend only on the configuration,
// and the delay-and-sum's threads. Reset drops what the configuration gave.
struct FrameWorkspace {
    FreqToTimeBuffers freqToTime;
    PortsTransferCache ports;
    XMat<std::complex<double>> calibrated;   // the measurement times the calibration factors
    XMat<std::complex<double>> timeSignals;  // its time-domain signals
    XMat<double> time;
    std::map<int, TimeSignalEntry> signalsByRow;  // 1-based pair row
    // Sized when the block is made, as the online engine's pool is.
    Korvat::Infra::WorkerPool pool{Korvat::Infra::WorkerPool::usableProcessors()};
    void Reset()
    {
        freqToTime = FreqToTimeBuffers();
        ports = PortsTransferCache();
        signalsByRow.clear();
    }
};

// (time axis in seconds, signals: one row per row of S).
std::pair<XMat<double>, XMat<std::complex<double>>> TimeDomainFromS(const XMat<std::complex<double>>& S,
                                                                     const XMat<double>& freqs,
                                                                     const struct_Window& window, double Nfft,
                                                                     double method, bool normalise);
// The same into t and signals, with the work matrices of `buffers`: a
// caller that keeps all three between frames allocates nothing per frame.
void TimeDomainFromS(const XMat<std::complex<double>>& S, const XMat<double>& freqs, const struct_Window& window,
                     double Nfft, double method, bool normalise, XMat<double>& t, XMat<std::complex<double>>& signals,
                     FreqToTimeBuffers& buffers);
// (frequencies 0 .. N - 1 times df, the band placed on an N-point grid).
std::pair<XMat<double>, XMat<std::complex<double>>> ExtrapolateFrequencyDomain(const XMat<std::complex<double>>& S,
                                                                                const XMat<double>& freqs, double N,
                                                                                double method, double unused);
// Transform of every column (dim 1) or every row (any other dim) at length
// n (0: the input's own), padding with zeros or cutting; the inverse
// divides by n.
void fft(const XMat<std::complex<double>>& input, XMat<std::complex<double>>& output, bool inverse, std::uint64_t n,
         int dim);
// Length NaN: own length; dim -1: along the row of a one-row matrix, else
// along columns.
XMat<std::complex<double>> ifft(const XMat<std::complex<double>>& x, double n, int dim);

}  // namespace Xalgo
