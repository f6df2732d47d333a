/*
 * Writes and reads the MAT form of phasor frame files. The writer builds every variable once in
 * its constructor and keeps pointers to Smat and the time stamp inside its handler's container.
 * Each OpenFile, WritePhasors per pair, CloseFile cycle then overwrites Smat and saves the whole
 * container under the path plus ".mat". The reader loads Smat on OpenFile and hands out one pair's
 * row per ReadPhasors call. Both address Smat's buffer as pair + pairs * frequency.
 */
#include "Libraries/Recorder/Impl/PhasorMatFiles.h"

#include <ctime>
#include <stdexcept>

#include "Algorithms/Runtime/DynamicObjContainer.h"
#include "Algorithms/Runtime/MatFileHandler.h"
#include "Algorithms/Runtime/XMat.h"

namespace Korvat::Recording {

namespace {

// "%FT%TZ" in UTC: 20 characters.
std::string UtcTimestampNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the local tm, so concurrent calls share no static buffer.
    gmtime_r(&now, &utc);
    // 32 bytes leave room for the 20 characters and the terminator.
    char text[32] = {};
    std::strftime(text, sizeof text, "%FT%TZ", &utc);
    return text;
}

}  // namespace

// The variables live in one container from frame to frame: a frame only
// fills "Smat" and the time stamp before the container is saved.
struct PhasorMatWriter::Impl {
    // path is set by OpenFile and used by CloseFile; row is the next pair to fill.
    std::string path;
    std::size_t pairs = 0;
    std::size_t frequencies = 0;
    MatFileHandler handler;
    XMat<std::complex<double>>* smat = nullptr;  // in the container
    std::string* timestamp = nullptr;            // in the container
    std::size_t row = 0;
};

PhasorMatWriter::PhasorMatWriter(const std::vector<double>& frequencies_Hz,
                                 const std::vector<Korvat::Interface::AntennaPair>& pairs,
                                 const std::string& deviceName)
    : impl_(std::make_unique<Impl>())
{
    Impl& s = *impl_;
    s.pairs = pairs.size();
    s.frequencies = frequencies_Hz.size();
    // Freqs is a 1 x frequencies row.
    XMat<double> freqs(1, static_cast<Eigen::Index>(s.frequencies));
    for (std::size_t f = 0; f < s.frequencies; ++f) freqs.data()[f] = frequencies_Hz[f];
    // TxRxPairs is pairs x 2, tx in the first column and rx in the second: with 3 pairs, pair 1's
    // rx sits at buffer index 1 + 3 = 4.
    XMat<double> txRxPairs(static_cast<Eigen::Index>(s.pairs), 2);
    for (std::size_t p = 0; p < s.pairs; ++p) {
        txRxPairs.data()[p] = pairs[p].tx;
        txRxPairs.data()[p + s.pairs] = pairs[p].rx;
    }
    DynamicObjContainer& container = s.handler.container;
    container.AddObjValue("timestamp_now", std::string());
    container.AddObjValue("Freqs", freqs);
    container.AddObjValue("Smat", XMat<std::complex<double>>(static_cast<Eigen::Index>(s.pairs),
                                                             static_cast<Eigen::Index>(s.frequencies)));
    container.AddObjValue("TxRxPairs", txRxPairs);
    container.AddObjValue("Device", deviceName);
    container.AddObjValue("PairsFormat", std::string("Antennas"));
    container.AddObjValue("ProcessingStage", std::string("Div"));
    // The pointers are taken after every AddObjValue call, so later additions cannot come between
    // them and the save.
    s.smat = &container.GetObj<XMat<std::complex<double>>>("Smat");
    s.timestamp = &container.GetObj<std::string>("timestamp_now");
}

PhasorMatWriter::~PhasorMatWriter() = default;

void PhasorMatWriter::OpenFile(const std::string& path)
{
    impl_->path = path;
    // Row restarts at 0 so each file fills Smat from the first pair.
    impl_->row = 0;
}

void PhasorMatWriter::WritePhasors(const std::vector<std::complex<double>>& phasors)
{
    Impl& s = *impl_;
    // The saver writes one list of every frequency per pair; anything beyond
    // the frame's shape is not stored.
    if (s.row < s.pairs) {
        // A longer list is cut to the frame's width: 5 phasors with 3 frequencies store only the
        // first 3.
        const std::size_t count = std::min(phasors.size(), s.frequencies);
        std::complex<double>* smat = s.smat->data();
        for (std::size_t f = 0; f < count; ++f) smat[s.row + s.pairs * f] = phasors[f];
    }
    // Row advances even past the last pair, so extra calls fall outside the frame and are ignored.
    ++s.row;
}

void PhasorMatWriter::CloseFile()
{
    Impl& s = *impl_;
    *s.timestamp = UtcTimestampNow();
    s.handler.Save(s.path + ".mat");
}

struct PhasorMatReader::Impl {
    // smat is the loaded copy of the file's variable; nextRow is the pair the next ReadPhasors
    // returns.
    XMat<std::complex<double>> smat;
    uint64_t nextRow = 0;
};

PhasorMatReader::PhasorMatReader() : impl_(std::make_unique<Impl>()) {}

PhasorMatReader::~PhasorMatReader() = default;

void PhasorMatReader::OpenFile(const std::string& path)
{
    MatFileHandler handler;
    handler.Load(path + ".mat");
    DynamicObjContainer& container = handler.container;
    // One pair of one frequency is stored as a 1 x 1 array, which loads as a
    // scalar.
    DynamicObject* entry = container.find("Smat");
    // A complex or real scalar is widened to a 1 x 1 complex matrix, a real value getting a zero
    // imaginary part.
    if (DynamicObjContainer::holds<std::complex<double>>(entry))
        impl_->smat = XMat<std::complex<double>>(1, 1, DynamicObjContainer::exactValue<std::complex<double>>(entry));
    else if (DynamicObjContainer::holds<double>(entry))
        impl_->smat = XMat<std::complex<double>>(1, 1, DynamicObjContainer::exactValue<double>(entry));
    else
        impl_->smat = container.GetObj<XMat<std::complex<double>>>("Smat");
    impl_->nextRow = 0;
}

void PhasorMatReader::CloseFile() {}

std::vector<std::complex<double>> PhasorMatReader::ReadPhasors(std::size_t count)
{
    Impl& s = *impl_;
    // The row advances even when count is 0 or the call throws, so each call stays tied to one
    // pair.
    const uint64_t row = s.nextRow++;
    if (count == 0) return {};
    const auto rows = static_cast<uint64_t>(s.smat.rows());
    const auto cols = static_cast<uint64_t>(s.smat.cols());
    // With a 4 x 10 Smat, the fifth call (row 4) or a count of 11 throws.
    if (row >= rows || count > cols)
        throw std::runtime_error("Phasor file holds fewer pairs or frequencies than the recording");
    std::vector<std::complex<double>> phasors(count);
    // Walks along the pair's row: element f of row r sits at r + rows * f.
    for (std::size_t f = 0; f < count; ++f) phasors[f] = s.smat.data()[row + rows * f];
    return phasors;
}

}  // namespace Korvat::Recording
