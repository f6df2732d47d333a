#include "Libraries/Recorder/Impl/PhasorFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

namespace Korvat::Recording {

const char* const PHASORS_FILE_NAME = "Phasors";
const char* const GENERAL_SECTION = "General";
const std::string FREQUENCIES_HZ_KEY = std::string(GENERAL_SECTION) + ".Frequences_Hz";
const std::string ANTENNA_PAIRS_KEY = std::string(GENERAL_SECTION) + ".AntennaPairs";

namespace {

constexpr int FREQUENCY_DECIMALS = 3;
constexpr int PHASOR_DECIMALS = 5;
constexpr int PHASOR_FIELD_WIDTH = 25;

}  // namespace

std::string CreateFrequenciesString(const std::vector<double>& frequencies_Hz)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(FREQUENCY_DECIMALS);
    for (std::size_t i = 0; i < frequencies_Hz.size(); ++i) {
        if (i) text << ' ';
        text << frequencies_Hz[i];
    }
    return text.str();
}

std::string CreateAntennaPairsString(const std::vector<Korvat::Interface::AntennaPair>& pairs)
{
    std::ostringstream text;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) text << ' ';
        text << '(' << pairs[i].tx << ',' << pairs[i].rx << ')';
    }
    return text.str();
}

std::vector<double> ReadFrequenciesString(const std::string& text)
{
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, text, boost::algorithm::is_any_of(" "), boost::algorithm::token_compress_on);
    std::vector<double> values;
    values.reserve(pieces.size());
    for (const std::string& piece : pieces) values.push_back(boost::lexical_cast<double>(piece));
    return values;
}

std::vector<Korvat::Interface::AntennaPair> ReadAntennaPairsString(const std::string& text)
{
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, text, boost::algorithm::is_any_of("()"), boost::algorithm::token_compress_on);
    std::vector<Korvat::Interface::AntennaPair> pairs;
    const std::locale locale;
    for (const std::string& piece : pieces) {
        if (std::all_of(piece.begin(), piece.end(), [&locale](char c) { return std::isspace(c, locale); }))
            continue;
        std::vector<std::string> parts;
        boost::algorithm::split(parts, piece, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_on);
        // A piece without a second number reads that number as empty.
        parts.resize(std::max<std::size_t>(parts.size(), 2));
        boost::algorithm::trim(parts[0]);
        boost::algorithm::trim(parts[1]);
        pairs.push_back({boost::lexical_cast<int32_t>(parts[0]), boost::lexical_cast<int32_t>(parts[1])});
    }
    return pairs;
}

void PhasorTextWriter::Fail(bool created)
{
    const int error = errno;
    stream_.close();
    stream_.clear();
    // A cut frame must not pass for a whole one.
    if (created) std::remove(path_.c_str());
    std::string text = "Failed to write phasor file " + path_;
    if (error != 0) text += std::string(": ") + std::strerror(error);
    throw std::runtime_error(text);
}

void PhasorTextWriter::OpenFile(const std::string& path)
{
    if (stream_.is_open()) stream_.close();
    stream_.clear();
    path_ = path + ".txt";
    errno = 0;
    stream_.open(path_, std::ios::out | std::ios::trunc);
    if (!stream_.is_open()) Fail(false);
}

void PhasorTextWriter::CloseFile()
{
    if (!stream_.is_open()) return;
    errno = 0;
    stream_.close();
    if (stream_.fail()) Fail(true);
}

void PhasorTextWriter::WritePhasors(const std::vector<std::complex<double>>& phasors)
{
    std::ostringstream field;
    field << std::fixed << std::setprecision(PHASOR_DECIMALS);
    errno = 0;
    for (std::size_t i = 0; i < phasors.size(); ++i) {
        field.str(std::string());
        field << '(' << phasors[i].real() << ',' << phasors[i].imag() << ')';
        if (i) stream_ << ' ';
        stream_ << std::left << std::setw(PHASOR_FIELD_WIDTH) << field.str();
    }
    stream_ << '\n';
    stream_.flush();
    if (!stream_) Fail(stream_.is_open());
}

void PhasorTextReader::OpenFile(const std::string& path)
{
    if (stream_.is_open()) throw std::runtime_error("Failed to open phasor file");
    stream_.clear();
    stream_.open(path + ".txt");
    if (!stream_.is_open()) throw std::runtime_error("Failed to open phasor file");
}

void PhasorTextReader::CloseFile()
{
    stream_.close();
}

namespace {

bool IsPhasorSeparator(char c)
{
    return c == '(' || c == ',' || c == ')';
}

// "(re,im)": a token that splits at runs of "(", "," and ")" into exactly
// an empty piece, the two parts and an empty piece.
bool SplitPhasorToken(const std::string& token, std::string& re, std::string& im)
{
    std::size_t i = 0;
    const std::size_t n = token.size();
    auto skipSeparators = [&] {
        const std::size_t from = i;
        while (i < n && IsPhasorSeparator(token[i])) ++i;
        return i > from;
    };
    auto takePart = [&](std::string& part) {
        const std::size_t from = i;
        while (i < n && !IsPhasorSeparator(token[i])) ++i;
        part.assign(token, from, i - from);
        return i > from;
    };
    return skipSeparators() && takePart(re) && skipSeparators() && takePart(im) && skipSeparators() && i == n;
}

}  // namespace

std::vector<std::complex<double>> PhasorTextReader::ReadPhasors(std::size_t count)
{
    std::vector<std::complex<double>> phasors;
    phasors.reserve(count);
    std::string token;
    std::string re;
    std::string im;
    for (std::size_t i = 0; i < count; ++i) {
        if (!(stream_ >> token) || !SplitPhasorToken(token, re, im))
            throw std::runtime_error("Failed to parse phasor file");
        phasors.emplace_back(boost::lexical_cast<double>(re), boost::lexical_cast<double>(im));
    }
    return phasors;
}

}  // namespace Korvat::Recording
