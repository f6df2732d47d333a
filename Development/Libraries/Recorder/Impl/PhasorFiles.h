#pragma once

#include <complex>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "Libraries/KorvatUtils/Impl/AntennaPair.h"

// The phasor file set: an info file "<folder>/Phasors.json" naming the
// frequencies and antenna pairs, and one frame file per frame,
// "<folder>/Phasors_<n>.txt" or ".mat", n counted from 0.
namespace Korvat::Recording {

extern const char* const PHASORS_FILE_NAME;
extern const char* const GENERAL_SECTION;
extern const std::string FREQUENCIES_HZ_KEY;
extern const std::string ANTENNA_PAIRS_KEY;

// Hz with three decimals, joined by one blank.
std::string CreateFrequenciesString(const std::vector<double>& frequencies_Hz);
// "(tx,rx)" joined by one blank.
std::string CreateAntennaPairsString(const std::vector<Korvat::Interface::AntennaPair>& pairs);
// The inverse of CreateFrequenciesString; boost::bad_lexical_cast for a piece
// that is not a number (an empty text included).
std::vector<double> ReadFrequenciesString(const std::string& text);
// The inverse of CreateAntennaPairsString; blanks anywhere are accepted, and
// a pair that is not two numbers raises boost::bad_lexical_cast.
std::vector<Korvat::Interface::AntennaPair> ReadAntennaPairsString(const std::string& text);

// Writes frame files: per frame OpenFile, WritePhasors once per pair in pair
// order, CloseFile. One writer serves every frame of a set.
class IPhasorWriter {
public:
    virtual ~IPhasorWriter() = default;
    // `path` is without extension; each writer adds its own.
    virtual void OpenFile(const std::string& path) = 0;
    virtual void CloseFile() = 0;
    virtual void WritePhasors(const std::vector<std::complex<double>>& phasors) = 0;
};

// One line per pair, one "(re,im)" field per frequency with five decimals,
// each padded to 25 characters. A file that cannot be created, written or
// closed is removed and std::runtime_error "Failed to write phasor file "
// names it and the reason.
class PhasorTextWriter : public IPhasorWriter {
public:
    PhasorTextWriter() = default;
    void OpenFile(const std::string& path) override;
    void CloseFile() override;
    void WritePhasors(const std::vector<std::complex<double>>& phasors) override;

private:
    [[noreturn]] void Fail(bool created);

    std::ofstream stream_;
    std::string path_;  // with extension
};

// Reads frame files: OpenFile, ReadPhasors once per pair in order, CloseFile.
class IPhasorReader {
public:
    virtual ~IPhasorReader() = default;
    virtual void OpenFile(const std::string& path) = 0;
    virtual void CloseFile() = 0;
    virtual std::vector<std::complex<double>> ReadPhasors(std::size_t count) = 0;
};

class PhasorTextReader : public IPhasorReader {
public:
    PhasorTextReader() = default;
    // std::runtime_error "Failed to open phasor file" when the file cannot be
    // opened or an earlier one is still open.
    void OpenFile(const std::string& path) override;
    void CloseFile() override;
    // The next `count` "(re,im)" tokens, wherever the line ends fall;
    // std::runtime_error "Failed to parse phasor file" for a malformed or
    // missing token.
    std::vector<std::complex<double>> ReadPhasors(std::size_t count) override;

private:
    // The whole file is read at OpenFile; `open_` stands for the file
    // being open until CloseFile.
    bool open_ = false;
    std::string text_;
    std::size_t next_ = 0;
};

}  // namespace Korvat::Recording
