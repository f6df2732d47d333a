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
    gmtime_r(&now, &utc);
    char text[32] = {};
    std::strftime(text, sizeof text, "%FT%TZ", &utc);
    return text;
}

}  // namespace

struct PhasorMatWriter::Impl {
    std::string path;
    std::size_t pairs = 0;
    std::size_t frequencies = 0;
    // pairs x frequencies, column-major; kept from frame to frame.
    std::vector<std::complex<double>> smat;
    std::size_t row = 0;
    XMat<double> freqs;
    XMat<double> txRxPairs;
    std::string device;
};

PhasorMatWriter::PhasorMatWriter(const std::vector<double>& frequencies_Hz,
                                 const std::vector<Korvat::Interface::AntennaPair>& pairs,
                                 const std::string& deviceName)
    : impl_(std::make_unique<Impl>())
{
    Impl& s = *impl_;
    s.pairs = pairs.size();
    s.frequencies = frequencies_Hz.size();
    s.smat.resize(s.pairs * s.frequencies);
    s.freqs = XMat<double>(1, static_cast<Eigen::Index>(s.frequencies));
    for (std::size_t f = 0; f < s.frequencies; ++f) s.freqs.data()[f] = frequencies_Hz[f];
    s.txRxPairs = XMat<double>(static_cast<Eigen::Index>(s.pairs), 2);
    for (std::size_t p = 0; p < s.pairs; ++p) {
        s.txRxPairs.data()[p] = pairs[p].tx;
        s.txRxPairs.data()[p + s.pairs] = pairs[p].rx;
    }
    s.device = deviceName;
}

PhasorMatWriter::~PhasorMatWriter() = default;

void PhasorMatWriter::OpenFile(const std::string& path)
{
    impl_->path = path;
    impl_->row = 0;
}

void PhasorMatWriter::WritePhasors(const std::vector<std::complex<double>>& phasors)
{
    Impl& s = *impl_;
    // The saver writes one list of every frequency per pair; anything beyond
    // the frame's shape is not stored.
    if (s.row < s.pairs) {
        const std::size_t count = std::min(phasors.size(), s.frequencies);
        for (std::size_t f = 0; f < count; ++f) s.smat[s.row + s.pairs * f] = phasors[f];
    }
    ++s.row;
}

void PhasorMatWriter::CloseFile()
{
    Impl& s = *impl_;
    MatFileHandler handler;
    DynamicObjContainer& container = handler.container;
    XMat<std::complex<double>> smat(static_cast<Eigen::Index>(s.pairs), static_cast<Eigen::Index>(s.frequencies));
    std::copy(s.smat.begin(), s.smat.end(), smat.data());
    container.AddObjValue("timestamp_now", UtcTimestampNow());
    container.AddObjValue("Freqs", s.freqs);
    container.AddObjValue("Smat", smat);
    container.AddObjValue("TxRxPairs", s.txRxPairs);
    container.AddObjValue("Device", s.device);
    container.AddObjValue("PairsFormat", std::string("Antennas"));
    container.AddObjValue("ProcessingStage", std::string("Div"));
    handler.Save(s.path + ".mat");
}

struct PhasorMatReader::Impl {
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
    const uint64_t row = s.nextRow++;
    if (count == 0) return {};
    const auto rows = static_cast<uint64_t>(s.smat.rows());
    const auto cols = static_cast<uint64_t>(s.smat.cols());
    if (row >= rows || count > cols)
        throw std::runtime_error("Phasor file holds fewer pairs or frequencies than the recording");
    std::vector<std::complex<double>> phasors(count);
    for (std::size_t f = 0; f < count; ++f) phasors[f] = s.smat.data()[row + rows * f];
    return phasors;
}

}  // namespace Korvat::Recording
