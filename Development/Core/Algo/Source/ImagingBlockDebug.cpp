/*
 * Moves measurement records between the imaging block and MAT files for debugging.
 * SaveMeasurementsToFile writes one record, with its frequencies, S-matrix, pairs and a UTC time
 * stamp, when saving is enabled. The loaders install a "Measurement" record and a "Leakage"
 * record, then rebuild the frequencies and the antenna pair map from them. The saving settings are
 * shared across threads under debugMutex and are changed by copying them out, editing the copy and
 * storing it back.
 */
#include "Core/Algo/Source/ImagingBlock.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "Core/Algo/Source/SignalChain.h"

namespace Xalgo {

namespace {

// Antenna numbers stored as doubles are truncated, as the array numbers
// them; what is not a finite int is refused rather than converted.
int AntennaNumber(double value)
{
    // The negated comparison also refuses NaN and infinities, and keeps the magnitude below
    // INT_MAX so the cast stays defined. Example: 3.9 gives 3 and -2.5 gives -2.
    if (!(std::abs(value) < static_cast<double>(std::numeric_limits<int>::max())))
        error("Antenna number " + std::to_string(value) + " in the measurement file is not a number of an antenna");
    return static_cast<int>(std::trunc(value));
}

std::vector<Korvat::Interface::AntennaPair> PairList(const XMat<double>& pairs)
{
    // Only a non-empty table with fewer than two columns is refused. An empty table gives an empty
    // list, and columns past the second are ignored.
    if (pairs.rows() > 0 && pairs.cols() < 2)
        error("Measurement pairs need a transmit and a receive column");
    std::vector<Korvat::Interface::AntennaPair> list;
    for (Eigen::Index i = 0; i < pairs.rows(); ++i)
        list.push_back({AntennaNumber(pairs(i, 0)), AntennaNumber(pairs(i, 1))});
    return list;
}

std::vector<double> FrequencyList(const XMat<double>& freqs)
{
    // Elements are taken in storage order, so a row or a column of frequencies gives the same
    // list.
    return std::vector<double>(freqs.data(), freqs.data() + freqs.size());
}

}  // namespace

void SaveMeasurementsToFile(const std::string& stage, const ImagingBlock::DebugDataSaving& settings,
                            const struct_Measurements& record)
{
    if (!settings.enabled)
        return;
    // "%FT%TZ" gives a 20-character UTC stamp, date then time, which fits the 32-byte buffer with
    // its terminator.
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%FT%TZ", &utc);

    MatFileHandler file;
    file.container.AddObjValue("timestamp_now", std::string(stamp));
    file.container.AddObjValue("Freqs", record.Freqs);
    file.container.AddObjValue("Smat", record.S_mat);
    file.container.AddObjValue("TxRxPairs", record.Pairs);
    file.container.AddObjValue("Device", record.SourceDir);
    file.container.AddObjValue("PairsFormat", std::string("Antennas"));
    file.container.AddObjValue("ProcessingStage", std::string("Div"));
    // Files are named stage_counter.mat in the configured folder. The counter is not advanced
    // here, so several saves in one run share a number.
    file.Save(settings.path + "/" + stage + "_" + std::to_string(settings.fileCounter) + ".mat");
}

void ImagingBlock::ModifyDebugSaving(void (*change)(DebugDataSaving&, const std::string&), const std::string& argument)
{
    // The lock is held only for the copy and the store, never while change runs.
    DebugDataSaving copy;
    {
        std::lock_guard<std::mutex> lock(debugMutex);
        copy = debugSaving;
    }
    change(copy, argument);
    std::lock_guard<std::mutex> lock(debugMutex);
    debugSaving = copy;
}

void ImagingBlock::ConfigureDebugDataSaving(const std::string& folder)
{
    ModifyDebugSaving([](DebugDataSaving& s, const std::string& path) { s.path = path; }, folder);
}

void ImagingBlock::EnableDebugDataSaving()
{
    ModifyDebugSaving(
        [](DebugDataSaving& s, const std::string&) {
            s.enabled = true;
            // Enabling restarts the file numbering at 0.
            s.fileCounter = 0;
        },
        "");
}

void ImagingBlock::DisableDebugDataSaving()
{
    ModifyDebugSaving([](DebugDataSaving& s, const std::string&) { s.enabled = false; }, "");
}

void ImagingBlock::DebugLoadMeasurementsFromFile(const std::string& path)
{
    MatFileHandler file;
    file.Load(path);
    XMat<struct_Measurements> loaded;
    StructBase::GetStructValue(file.container, "Measurements", loaded);
    // The block images one "Measurement" against one "Leakage"; a file
    // without exactly that leaves the block as it was.
    const XMat<double> m = findMeasurementWithTag(loaded, "Measurement", XMat<double>(), false);
    const XMat<double> l = findMeasurementWithTag(loaded, "Leakage", XMat<double>(), false);
    if (m.size() != 1 || l.size() != 1)
        error("A measurement file needs one record tagged \"Measurement\" and one tagged \"Leakage\": " + path);
    // Pairs and frequencies are read from record 0 before the records are moved into the block.
    const std::vector<Korvat::Interface::AntennaPair> pairs = PairList(loaded(0).Pairs);
    const std::vector<double> freqs = FrequencyList(loaded(0).Freqs);

    InstallMeasurements(std::move(loaded));
    leakage = leakageMeasurement->S_mat;
    // Frequencies are set before the pairs, and SetAntennaPairs then copies the pair table into
    // the records just installed.
    SetFreqs(freqs, false);
    SetAntennaPairs(pairs);
}

void ImagingBlock::DebugLoadMeasurements(XMat<std::complex<double>> S, XMat<std::complex<double>> leakageMatrix,
                                         XMat<double> freqs, XMat<double> pairs)
{
    // Parsed first, so a bad pair table fails before any record is changed.
    const std::vector<Korvat::Interface::AntennaPair> pairList = PairList(pairs);
    // Fewer than two records are widened to two, keeping what was there. A larger set keeps its
    // extra records.
    if (measurements.size() < 2) {
        XMat<struct_Measurements> records(1, 2);
        for (Eigen::Index k = 0; k < measurements.size(); ++k)
            records(k) = measurements(k);
        measurements = std::move(records);
    }
    measurements(0).Tag = "Measurement";
    measurements(0).S_mat = std::move(S);
    measurements(1).Tag = "Leakage";
    // The leakage matrix is copied into record 1 and then moved into leakage, so both hold it.
    measurements(1).S_mat = leakageMatrix;
    leakage = std::move(leakageMatrix);
    SetFreqs(FrequencyList(freqs), false);
    SetAntennaPairs(pairList);
    // The pointers are taken after the widening above, because replacing measurements moves its
    // records.
    currentMeasurement = &measurements(0);
    leakageMeasurement = &measurements(1);
}

}  // namespace Xalgo
