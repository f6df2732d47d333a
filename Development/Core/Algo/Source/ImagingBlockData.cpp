/*
 * Fills the imaging block's matrices with incoming data. SetAntennaPairs must come first: it
 * copies the tx/rx pairs into every measurement record and builds the map that turns a pair into a
 * one-based row. Each later per-pair call writes its phasors into that row of one of four targets:
 * the raw matrix, the leakage matrix, a per-frame leakage matrix or a running average. Per-frame
 * leakage and the two running averages are kept apart from the leakage, and replace it only when
 * averaged (frame -1) or applied. Lookups of the current measurement record and of antenna
 * positions sit alongside.
 */
#include "Core/Algo/Source/ImagingBlock.h"

#include "Libraries/ProjectUtils/XException.h"

namespace Xalgo {

namespace {

constexpr ErrorsList kPairNotFound = 0x7;
constexpr ErrorsList kOutOfRange = 0xE;

}  // namespace

void ImagingBlock::SetAntennaPairs(const std::vector<Korvat::Interface::AntennaPair>& pairs)
{
    // One row per pair, transmit antenna in column 0 and receive antenna in column 1, stored as
    // doubles.
    XMat<double> rows(pairs.size(), 2);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        rows(static_cast<Eigen::Index>(i), 0) = pairs[i].tx;
        rows(static_cast<Eigen::Index>(i), 1) = pairs[i].rx;
    }
    // Every record gets the same pair table, so measurement and leakage rows line up pair by pair.
    for (Eigen::Index k = 0; k < measurements.size(); ++k)
        measurements(k).Pairs = rows;
    build_tx_rx_pairs_map(pairs);
    // Later readers such as GetCurrentMeasurement call ProcessDirtyState before using the data.
    dirty = true;
}

void ImagingBlock::build_tx_rx_pairs_map(const std::vector<Korvat::Interface::AntennaPair>& pairs)
{
    // Keyed on the two numbers themselves: a key computed from them can be
    // shared by two different pairs. A repeated pair keeps its later row.
    pairsMap.clear();
    // Rows are stored one-based: pairs {(1,2),(3,4)} map to 1 and 2, so 0 never names a row.
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairsMap[{pairs[i].tx, pairs[i].rx}] = static_cast<int>(i + 1);
}

int ImagingBlock::get_pair_index_onebased_from_txrx(int tx, int rx) const
{
    const auto found = pairsMap.find({tx, rx});
    // An unknown pair raises an exception rather than returning a row, so callers never compute
    // row -1.
    if (found == pairsMap.end())
        RAISE_XEXCEPTION(1, kPairNotFound, 0, "");
    return found->second;
}

void ImagingBlock::WriteRow(XMat<std::complex<double>>& target, int tx, int rx, const Phasors& phasors) const
{
    const int r = get_pair_index_onebased_from_txrx(tx, rx);
    // The pair is looked up before the empty case, so an unknown pair fails even when there are no
    // phasors.
    if (phasors.empty())
        return;
    // r is one-based, so r equal to target.rows() is still the last row. Fewer phasors than
    // columns leave the rest of the row as it was.
    if (r > target.rows() || static_cast<Eigen::Index>(phasors.size()) > target.cols())
        error("Phasors of pair (" + std::to_string(tx) + ", " + std::to_string(rx) + "): " +
              std::to_string(phasors.size()) + " values do not fit row " + std::to_string(r) + " of a " +
              std::to_string(target.rows()) + "x" + std::to_string(target.cols()) + " matrix");
    for (std::size_t j = 0; j < phasors.size(); ++j)
        target(r - 1, static_cast<Eigen::Index>(j)) = phasors[j];
}

void ImagingBlock::SetRawDataPair(int tx, int rx, const Phasors& phasors)
{
    WriteRow(Current("SetRawDataPair").S_mat, tx, rx, phasors);
}

void ImagingBlock::SetLeakageDataPair(int tx, int rx, const Phasors& phasors)
{
    WriteRow(leakage, tx, rx, phasors);
}

void ImagingBlock::SetLeakageDataPairAveraging(int tx, int rx, const Phasors& phasors, int frame)
{
    // -1 means average the stored frames; any other negative number is refused before it could be
    // cast to a huge size.
    if (frame < -1)
        error("Leakage frame number " + std::to_string(frame) + " is below -1");
    if (frame == -1) {
        // Only frames of the leakage's shape take part; with none the
        // leakage stays as it was rather than becoming 0/0.
        XMat<std::complex<double>> sum = XMat<std::complex<double>>::Zero(leakage.rows(), leakage.cols());
        double count = 0;
        for (const auto& stored : leakageFrames)
            if (stored.rows() == leakage.rows() && stored.cols() == leakage.cols()) {
                sum += stored;
                ++count;
            }
        if (leakage.size() > 0 && count > 0)
            leakage = sum / count;
        return;
    }
    // Frames are indexed from 0: writing frame 3 into an empty list grows it to four entries, and
    // the earlier ones stay default matrices until written.
    if (leakageFrames.size() < static_cast<std::size_t>(frame) + 1)
        leakageFrames.resize(static_cast<std::size_t>(frame) + 1);
    XMat<std::complex<double>>& entry = leakageFrames[static_cast<std::size_t>(frame)];
    // A new frame, or one of a stale shape, is zeroed to the leakage's current shape before its
    // row is written, so pairs not yet written count as zero in the average.
    if (entry.rows() != leakage.rows() || entry.cols() != leakage.cols())
        entry = XMat<std::complex<double>>::Zero(leakage.rows(), leakage.cols());
    WriteRow(entry, tx, rx, phasors);
}

void ImagingBlock::Lkg_Reset()
{
    // Emptying both averages makes the next Average call restart them from zeros in the leakage's
    // shape.
    leakageAverage.resize(0, 0);
    leakageAverageCorrelating.resize(0, 0);
}

void ImagingBlock::Average(XMat<std::complex<double>>& average, int tx, int rx, const Phasors& phasors,
                           unsigned int count)
{
    if (average.size() == 0)
        average = XMat<std::complex<double>>::Zero(leakage.rows(), leakage.cols());
    const int r = get_pair_index_onebased_from_txrx(tx, rx);
    if (phasors.empty())
        return;
    if (r > average.rows() || static_cast<Eigen::Index>(phasors.size()) > average.cols())
        error("Phasors of pair (" + std::to_string(tx) + ", " + std::to_string(rx) +
              ") do not fit the leakage average");
    // count is the number of this sample, 1 for the first. a + (x - a)/n is the running mean, so
    // the first sample replaces the starting zero. Example: a=2, x=5, n=3 gives 3.
    const double n = static_cast<double>(count);
    for (std::size_t j = 0; j < phasors.size(); ++j) {
        std::complex<double>& a = average(r - 1, static_cast<Eigen::Index>(j));
        a = a + (phasors[j] - a) / n;
    }
}

void ImagingBlock::Lkg_AvgSetDataPair(int tx, int rx, const Phasors& phasors, unsigned int count)
{
    Average(leakageAverage, tx, rx, phasors, count);
}

void ImagingBlock::Lkg_AvgCorrelatingSetDataPair(int tx, int rx, const Phasors& phasors, unsigned int count)
{
    Average(leakageAverageCorrelating, tx, rx, phasors, count);
}

namespace {

// An average of another shape (none yet, or the leakage resized since) is
// not applied.
void ApplyAverage(XMat<std::complex<double>>& leakage, const XMat<std::complex<double>>& average)
{
    if (leakage.size() > 0 && average.rows() == leakage.rows() && average.cols() == leakage.cols())
        leakage = average;
}

}  // namespace

void ImagingBlock::Lkg_ApplyAvg()
{
    ApplyAverage(leakage, leakageAverage);
}

void ImagingBlock::Lkg_ApplyAvgCorrelating()
{
    ApplyAverage(leakage, leakageAverageCorrelating);
}

struct_Measurements* ImagingBlock::GetCurrentMeasurement()
{
    // Pending changes are processed before the record is handed out.
    ProcessDirtyState();
    return &TaggedOrSecond(true);
}

struct_Measurements& ImagingBlock::TaggedOrSecond(bool checkCount)
{
    // With checkCount set, more than two records are refused. Otherwise record 0 is taken if it is
    // tagged "Measurement", else record 1 whatever its tag; with fewer than two records and no
    // such tag the call fails.
    if (checkCount && measurements.size() > 2)
        error("Not implemented for more than 2 Measurements");
    if (measurements.size() > 0 && measurements(0).Tag == "Measurement")
        return measurements(0);
    if (measurements.size() < 2)
        error("The imaging block has no measurement record tagged \"Measurement\"");
    return measurements(1);
}

void ImagingBlock::GetAntennaLocation(int antenna, double* x, double* y, double* z) const
{
    const XMat<double>& locations = generatedData.ants_array.locations;
    // antenna is one-based: 0, a number past the last row, or a table with fewer than three
    // coordinate columns raises an exception.
    if (antenna < 1 || antenna > locations.rows() || locations.cols() < 3)
        RAISE_XEXCEPTION(1, kOutOfRange, 0, "");
    *x = locations(antenna - 1, 0);
    *y = locations(antenna - 1, 1);
    *z = locations(antenna - 1, 2);
}

}  // namespace Xalgo
