#pragma once

// The imaging block's signal chain: measurement lookup by tag, preprocessing
// (delay and ports calibration, leakage removal, time domain), frequency
// windows and the frequency-to-time transform.

#include "Core/Algo/Source/Records.h"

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
// (Fs, Nfft) from the frequencies; the flag is not read.
std::pair<double, double> setFreqToTimeParams(const XMat<double>& freqs, const struct_Cfg& cfg, bool verbose);
// Removing measurements is not provided: only KeepMeasurements passes.
void purgeMeasurementsFromDatabase(XMat<struct_Measurements>& measurements, XMat<double> indexList,
                                   const struct_Cfg& cfg);

// Fixed delay and ports calibration of the listed records (an empty list
// selects every record).
void Model_DoCalibration(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg,
                         const struct_GeneratedData& data, const struct_C& constants, const XMat<double>& indexList);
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

// (time axis in seconds, signals: one row per row of S).
std::pair<XMat<double>, XMat<std::complex<double>>> TimeDomainFromS(const XMat<std::complex<double>>& S,
                                                                     const XMat<double>& freqs,
                                                                     const struct_Window& window, double Nfft,
                                                                     double method, bool normalise);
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
