#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Libraries/KorvatUtils/Impl/AntennaPair.h"
#include "Libraries/Recorder/Impl/PhasorFiles.h"

namespace Korvat::Recording {

// MAT (version 5) frame files: "Smat" (pairs x frequencies, complex),
// "Freqs", "TxRxPairs", "Device", "PairsFormat", "ProcessingStage" and
// "timestamp_now". Saving goes through the MAT-file mapping, whose variable
// buffer is process-wide: no other MAT file may be saved at the same moment.
class PhasorMatWriter : public IPhasorWriter {
public:
    PhasorMatWriter(const std::vector<double>& frequencies_Hz,
                    const std::vector<Korvat::Interface::AntennaPair>& pairs, const std::string& deviceName);
    ~PhasorMatWriter() override;

    void OpenFile(const std::string& path) override;
    // Raises MatlabError when the file cannot be created.
    void CloseFile() override;
    void WritePhasors(const std::vector<std::complex<double>>& phasors) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class PhasorMatReader : public IPhasorReader {
public:
    PhasorMatReader();
    ~PhasorMatReader() override;

    // Loads "Smat" of the file; MatlabError when it cannot be opened or has
    // no such variable.
    void OpenFile(const std::string& path) override;
    void CloseFile() override;
    // The next row's first `count` elements; std::runtime_error when the
    // file holds fewer pairs or frequencies than asked for.
    std::vector<std::complex<double>> ReadPhasors(std::size_t count) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Korvat::Recording
